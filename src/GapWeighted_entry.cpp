// .Call entry of the gap-weighted subsequence kernel:
//   gapkernel_range(seq1, seq2, len1, len2, alphabetsize, seqlen, minseqlen,
//                   lambda)
// returns a double vector with K_k(seq1, seq2) for k = kmin .. seqlen
// (kmin = minseqlen, or seqlen when minseqlen is -1), ascending.
//
// Every argument is checked here with an R error that names it and the value
// received, before any C++ object exists; then the core runs inside
// run_core(), which turns a C++ exception into an R error (and a Ctrl-C
// seen by the poll into R's interrupt) only after the core's objects are
// destroyed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "GapWeighted.h"
#include "gap_matrix.h"
#include "memory_check.h"
#include "r_entry.h"

namespace {

const char* kEntry = "gapkernel_range";

// The argument checks go through the entries' common kit (r_entry.h), so
// the same fault reads the same as in wordkernel.

// Every symbol of seq[0..len-1] in 0..alphabetsize-1 (NA is INT_MIN, so
// negative).  Positions are reported 1-based.
void need_symbols(const int* seq, int len, int alphabetsize, const char* arg,
                  const char* entry = kEntry)
{
    for (int i = 0; i < len; ++i) {
        const int s = seq[i];
        if (s >= 0 && s < alphabetsize) continue;
        const tolmaric::Shown shown(s);
        if (alphabetsize == 0)
            tolmaric::arg_fail(entry, "symbol %s at position %d of %s is outside the empty alphabet "
                               "(alphabetsize 0)", shown.text, i + 1, arg);
        tolmaric::arg_fail(entry, "symbol %s at position %d of %s is outside 0..%d (alphabetsize %d)",
                           shown.text, i + 1, arg, alphabetsize - 1, alphabetsize);
    }
}

// Upper bound of the nodes in the range paths of one column block: the core
// keeps a path of at most ceil(log2(n + 1)) nodes for each of n =
// min(B2 + 1, len2) offsets and counts them in int.  B2 is the column block
// size the core picks for lambda (len2 itself for lambda >= 1).
long long path_nodes_bound(int len1, int len2, double lambda)
{
    int b1 = 0, b2 = 0;
    gw_blocksizes(lambda, len1, len2, b1, b2);
    const long long n = std::min(static_cast<long long>(b2) + 1, static_cast<long long>(len2));
    long long levels = 0;
    while ((1LL << levels) < n + 1) ++levels;
    return n * levels;
}

// len in 0 .. the length of its vector.
void need_length(int len, SEXP seq, const char* arg, const char* seqarg)
{
    char why[64];
    std::snprintf(why, sizeof why, "the length of '%s'", seqarg);
    tolmaric::need_between(kEntry, len, 0, static_cast<long long>(XLENGTH(seq)), arg, why);
}

// The scalars both entries take: the alphabet size (>= 0), the range of
// lengths kmin..kmax (minseqlen -1 means kmax alone) and lambda (finite,
// > 0), each checked with an R error naming it.
struct GapScalars {
    int asize, kmax, kmin, kmin_arg;
    double lam;
};

GapScalars ReadGapScalars(const char* entry, SEXP alphabetsize, SEXP seqlen, SEXP minseqlen,
                          SEXP lambda)
{
    using namespace tolmaric;
    GapScalars g;
    g.asize = int_scalar(entry, alphabetsize, "alphabetsize");
    g.kmax = int_scalar(entry, seqlen, "seqlen");
    g.kmin_arg = int_scalar(entry, minseqlen, "minseqlen");
    g.lam = double_scalar(entry, lambda, "lambda");
    need_at_least(entry, g.asize, 0, "alphabetsize");
    need_at_least(entry, g.kmax, 1, "seqlen");
    g.kmin = g.kmin_arg == -1 ? g.kmax : g.kmin_arg;
    if (g.kmin < 1 || g.kmin > g.kmax)
        arg_fail(entry, "argument 'minseqlen' is %d, outside 1..%d (seqlen %d); -1 means seqlen "
                 "alone", g.kmin_arg, g.kmax, g.kmax);
    need_number(entry, g.lam, std::isfinite(g.lam) && g.lam > 0 ? nullptr : "a finite number > 0",
                "lambda");
    return g;
}

}  // namespace

extern "C" SEXP gapkernel_range(SEXP seq1, SEXP seq2, SEXP len1, SEXP len2, SEXP alphabetsize,
                                SEXP seqlen, SEXP minseqlen, SEXP lambda)
{
    using namespace tolmaric;
    // Types.
    need_type(kEntry, seq1, INTSXP, "seq1");
    need_type(kEntry, seq2, INTSXP, "seq2");
    const int n1 = int_scalar(kEntry, len1, "len1");
    const int n2 = int_scalar(kEntry, len2, "len2");

    // Scalars.
    const GapScalars g = ReadGapScalars(kEntry, alphabetsize, seqlen, minseqlen, lambda);
    const int asize = g.asize, kmax = g.kmax, kmin = g.kmin, kmin_arg = g.kmin_arg;
    const double lam = g.lam;

    // Lengths against the vectors.
    need_length(n1, seq1, "len1", "seq1");
    need_length(n2, seq2, "len2", "seq2");

    // Working-memory limit, checked before any data pointer is taken (which
    // may expand a deferred vector) and before anything is allocated.
    const long long nodes = path_nodes_bound(n1, n2, lam);
    if (nodes > INT_MAX)
        arg_fail(kEntry, "seq2 is too long for lambda %g: its %d symbols would need up to %lld "
                 "range-path nodes, more than %d; shorten seq2 or use a lambda below 1",
                 lam, n2, nodes, INT_MAX);

    // Symbols (the data pointers are taken here, outside any C++ scope).
    const int* s = INTEGER(seq1);
    const int* t = INTEGER(seq2);
    need_symbols(s, n1, asize, "seq1");
    need_symbols(t, n2, asize, "seq2");

    // 1 <= kmin <= kmax <= INT_MAX, so the length fits an R vector index.
    const R_xlen_t nres = static_cast<R_xlen_t>(kmax) - kmin + 1;
    SEXP res = Rf_protect(Rf_allocVector(REALSXP, nres));
    double* out = REAL(res);
    run_core(kEntry, [&]() {
        RPoll poll;  // Ctrl-C stops the program within a few ms
        GapWeightedSubsequences_Sparse(out, reinterpret_cast<const unsigned*>(s),
                                       reinterpret_cast<const unsigned*>(t), n1, n2, kmax, asize,
                                       lam, kmin_arg, &poll);
    });
    Rf_unprotect(1);
    return res;
}

// ---- gapkernel_matrix ---------------------------------------------------
//
//   gapkernel_matrix(x, y, alphabetsize, seqlen, minseqlen, lambda, mode,
//                    threads, progress)
//     x, y          lists of integer vectors (symbol codes 0..alphabetsize-1);
//                   y is read only by mode 0
//     alphabetsize, seqlen, minseqlen, lambda   as for gapkernel_range
//     mode          integer: 0 the matrix of x (rows) against y (columns),
//                   1 the symmetric matrix of x, 2 the self-kernels of x
//     threads       integer >= 1: the threads of the core
//     progress      logical: draw a progress line on stderr when the job
//                   runs longer than a second
//   returns a list of one element per length seqlen - kmin + 1 .. seqlen,
//   ascending: a double matrix (modes 0 and 1) or vector (mode 2).  Every
//   value is the one gapkernel_range gives for (x[i], y[j]) (mode 0),
//   (x[i], x[j]) with i <= j (mode 1, mirrored) or (x[i], x[i]).

namespace {

const char* const kMatrixEntry = "gapkernel_matrix";

// Checks a list argument of sequences (types, lengths, symbols); returns
// the longest length.  R errors only, before any C++ object exists.
int CheckGapSequences(SEXP list, const char* name, int alphabetsize)
{
    using namespace tolmaric;
    need_type(kMatrixEntry, list, VECSXP, name);
    const R_xlen_t n = XLENGTH(list);
    if (n > INT_MAX) arg_fail(kMatrixEntry, "argument '%s' has more than %d elements", name, INT_MAX);
    int longest = 0;
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP e = VECTOR_ELT(list, k);
        const Arg elt(static_cast<long long>(k + 1), name);
        need_type(kMatrixEntry, e, INTSXP, elt);
        if (XLENGTH(e) > INT_MAX)
            arg_fail(kMatrixEntry, "%s has more than %d symbols", elt.text, INT_MAX);
        const int len = static_cast<int>(XLENGTH(e));
        need_symbols(INTEGER(e), len, alphabetsize, elt.text, kMatrixEntry);
        if (len > longest) longest = len;
    }
    return longest;
}

// The data pointers and lengths of a checked list, in R memory (a raw
// vector, protected by the caller: nothing to release on an R error).
struct GapSequences {
    const unsigned** ptrs = nullptr;
    int* lens = nullptr;
    int n = 0;
};

GapSequences CollectGapSequences(SEXP list)
{
    GapSequences g;
    g.n = static_cast<int>(XLENGTH(list));
    const std::size_t bytes = static_cast<std::size_t>(g.n) * (sizeof(const unsigned*) + sizeof(int));
    SEXP store = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(bytes)));
    g.ptrs = reinterpret_cast<const unsigned**>(RAW(store));
    g.lens = reinterpret_cast<int*>(RAW(store) + static_cast<std::size_t>(g.n) * sizeof(const unsigned*));
    for (int k = 0; k < g.n; ++k) {
        SEXP e = VECTOR_ELT(list, k);
        g.ptrs[k] = reinterpret_cast<const unsigned*>(INTEGER(e));
        g.lens[k] = static_cast<int>(XLENGTH(e));
    }
    return g;  // `store` stays protected; the entry unprotects it
}

}  // namespace

extern "C" SEXP gapkernel_matrix(SEXP x, SEXP y, SEXP alphabetsize, SEXP seqlen, SEXP minseqlen,
                                 SEXP lambda, SEXP mode, SEXP threads, SEXP progress)
{
    using namespace tolmaric;
    const char* entry = kMatrixEntry;
    const GapScalars g = ReadGapScalars(entry, alphabetsize, seqlen, minseqlen, lambda);
    const int asize = g.asize, kmax = g.kmax, kmin = g.kmin, kmin_arg = g.kmin_arg;
    const double lam = g.lam;
    const int m = int_scalar(entry, mode, "mode");
    const int nthreads = int_scalar(entry, threads, "threads");
    const bool show = bool_scalar(entry, progress, "progress");
    need_between(entry, m, 0, 2, "mode");
    need_between(entry, nthreads, 1, 1024, "threads");

    const int xlong = CheckGapSequences(x, "x", asize);
    const int ylong = m == 0 ? CheckGapSequences(y, "y", asize) : xlong;
    // The column sequence sets the range paths' size (see gapkernel_range);
    // the bound grows with its length, so the longest column decides.
    const long long nodes = path_nodes_bound(xlong, ylong, lam);
    if (nodes > INT_MAX)
        arg_fail(entry, "a column sequence is too long for lambda %g: its %d symbols would need up "
                 "to %lld range-path nodes, more than %d; shorten it or use a lambda below 1",
                 lam, ylong, nodes, INT_MAX);

    const GapSequences xs = CollectGapSequences(x);
    const GapSequences ys = m == 0 ? CollectGapSequences(y) : xs;
    const int nx = xs.n;
    const int ny = ys.n;
    const int nlen = kmax - kmin + 1;
    // The matrices, refused before they are allocated when the process
    // cannot have them (the check of every matrix route).  Each length
    // costs a vector of its own besides its cells (header, list slot and
    // output pointer, about 64 bytes), which decides for a long range of
    // lengths over few or no sequences.
    const double cols = m == 2 ? 1.0 : static_cast<double>(ny);
    need_memory(entry, static_cast<double>(nx), m == 2 ? 1.0 : static_cast<double>(ny),
                nlen * (8.0 * static_cast<double>(nx) * cols + 64.0));
    SEXP res = Rf_protect(Rf_allocVector(VECSXP, nlen));
    SEXP out_store = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(nlen * sizeof(double*))));
    double** out = reinterpret_cast<double**>(RAW(out_store));
    for (int e = 0; e < nlen; ++e) {
        SEXP v = m == 2 ? Rf_allocVector(REALSXP, nx) : Rf_allocMatrix(REALSXP, nx, ny);
        SET_VECTOR_ELT(res, e, v);
        out[e] = REAL(v);
    }
    const GapPairs pairs = m == 0 ? GapPairs::cross : m == 1 ? GapPairs::square : GapPairs::self;
    run_core(entry, [&]() {
        ProgressPoll poll(show);
        GapMatrix(xs.ptrs, xs.lens, nx, ys.ptrs, ys.lens, ny, pairs, kmax, asize, lam, kmin_arg,
                  out, static_cast<unsigned>(nthreads), &poll);
    });
    Rf_unprotect(m == 0 ? 4 : 3);
    return res;
}
