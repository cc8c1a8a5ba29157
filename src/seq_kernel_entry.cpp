// The .Call entries of the sequence kernels: weighted degree (with shifts),
// k-spectrum with reverse complements, (k, m)-mismatch and gappy pair.
//
//   seqkernel_matrix(seqs, nx, kind, p1, p2, alphabet, revcomp, self_only,
//                    threads, progress)
//     seqs       list of integer vectors, codes in 0 .. alphabet - 1
//     nx         integer: NA for the square matrix of all sequences, else
//                0 .. length(seqs): the first nx sequences are the rows,
//                the others the columns
//     kind       integer: 1 weighted degree (p1 = degree, p2 = shifts),
//                2 k-spectrum (p1 = k), 3 mismatch (p1 = k, p2 = m),
//                4 gappy pair (p1 = k, p2 = m)
//     p1, p2     integers, see kind
//     alphabet   integer >= 1: the number of codes
//     revcomp    logical: count every k-mer feature with its reverse
//                complement (kinds 2..4; alphabet 4, codes A C G T = 0..3)
//     self_only  logical: return the self-kernels of all sequences only
//     threads    integer >= 1: threads of the matrix (the result does not
//                depend on it)
//     progress   logical: draw a progress line on stderr when the job runs
//                longer than a second (kind 1, whose work is its pairs; the
//                k-mer kinds, whose work shows only batch by batch, are
//                interruptible without a line)
//   returns the double matrix (a rectangular one carries the self-kernels of
//   all sequences, rows first, in its attribute "self"), or the vector of
//   self-kernels.
//
//   seqkernel_features(seqs, kind, p1, p2, alphabet, revcomp)
//     kinds 2..4 as above; returns list(p, i, x, label, gap): the columns
//     of the sparse features in compressed-column form (p column starts,
//     i 0-based rows, x counts), label the integer matrix of the symbols of
//     each feature (k, or 2k for gappy pairs, rows) and gap its gap.
//
// Arguments are checked first with R errors naming them; the core then runs
// inside run_core and writes into the R result directly.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gappy_pair.h"
#include "memory_check.h"
#include "mismatch.h"
#include "r_entry.h"
#include "seq_features.h"
#include "weighted_degree.h"

namespace {

const char* const kMatrixEntry = "seqkernel_matrix";
const char* const kFeatureEntry = "seqkernel_features";

struct Params {
    int kind, p1, p2;
    std::uint32_t alphabet;
    bool revcomp;
};

Params CheckParams(const char* entry, SEXP kind, SEXP p1, SEXP p2, SEXP alphabet, SEXP revcomp,
                   int first_kind)
{
    using namespace tolmaric;
    Params p;
    p.kind = int_scalar(entry, kind, "kind");
    need_between(entry, p.kind, first_kind, 4, "kind");
    p.p1 = int_scalar(entry, p1, "p1");
    p.p2 = int_scalar(entry, p2, "p2");
    need_between(entry, p.p1, 1, 1000000, "p1");
    need_between(entry, p.p2, 0, 1000000, "p2");
    const int a = int_scalar(entry, alphabet, "alphabet");
    need_at_least(entry, a, 1, "alphabet");
    p.alphabet = static_cast<std::uint32_t>(a);
    p.revcomp = bool_scalar(entry, revcomp, "revcomp");
    if (p.revcomp && p.kind == 1) arg_fail(entry, "argument 'revcomp' must be FALSE for kind 1");
    if (p.revcomp && a != 4) {
        arg_fail(entry, "argument 'revcomp' needs the DNA alphabet of 4 codes, not %d", a);
    }
    return p;
}

// The sequences' data pointers and lengths, each sequence checked.  The
// two arrays are R vectors (protected on the stack, two objects), so that
// an R error leaves nothing behind.
struct Codes {
    const int** ptrs;
    std::size_t* lens;
};

Codes CollectCodes(const char* entry, SEXP seqs, std::uint32_t alphabet)
{
    using namespace tolmaric;
    const R_xlen_t n = XLENGTH(seqs);
    const R_xlen_t slots = n ? n : 1;
    SEXP pv = Rf_protect(Rf_allocVector(RAWSXP, slots * static_cast<R_xlen_t>(sizeof(int*))));
    SEXP lv = Rf_protect(Rf_allocVector(RAWSXP, slots * static_cast<R_xlen_t>(sizeof(std::size_t))));
    Codes c{reinterpret_cast<const int**>(RAW(pv)), reinterpret_cast<std::size_t*>(RAW(lv))};
    const int** ptrs = c.ptrs;
    std::size_t* lens = c.lens;
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP s = VECTOR_ELT(seqs, k);
        const Arg elt(static_cast<long long>(k + 1), "seqs");
        need_type(entry, s, INTSXP, elt);
        const R_xlen_t len = XLENGTH(s);
        if (len > INT_MAX) arg_fail(entry, "%s has more than %d symbols", elt.text, INT_MAX);
        const int* p = INTEGER(s);
        for (R_xlen_t i = 0; i < len; ++i) {
            if (p[i] == NA_INTEGER || p[i] < 0 || static_cast<std::uint32_t>(p[i]) >= alphabet) {
                arg_fail(entry, "%s holds %s at position %lld; codes must lie in 0..%u", elt.text,
                         Shown(p[i]).text, static_cast<long long>(i + 1), alphabet - 1);
            }
        }
        ptrs[k] = p;
        lens[k] = static_cast<std::size_t>(len);
    }
    return c;
}

void FreeStore(SEXP ptr)
{
    delete static_cast<tolmaric::FeatureStore*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

// The features of a k-mer kind into `sink`.
void KmerFeatures(const Params& p, const tolmaric::SeqSet& set, tolmaric::FeatureSink& sink,
                  tolmaric::Ticker& tick)
{
    using namespace tolmaric;
    if (p.kind == 2) {
        KmerSpectrumFeatures(set, p.p1, p.revcomp, sink, tick);
    } else if (p.kind == 3) {
        MismatchFeatures(set, p.p1, p.p2, p.revcomp, sink, tick);
    } else {
        GappyPairFeatures(set, p.p1, p.p2, p.revcomp, sink, tick);
    }
}

}  // namespace

extern "C" SEXP seqkernel_matrix(SEXP seqs, SEXP nx_arg, SEXP kind, SEXP p1, SEXP p2,
                                 SEXP alphabet, SEXP revcomp, SEXP self_only, SEXP threads_arg,
                                 SEXP progress)
{
    using namespace tolmaric;
    const char* entry = kMatrixEntry;

    // 1. The scalars.
    need_type(entry, seqs, VECSXP, "seqs");
    const R_xlen_t nseq = XLENGTH(seqs);
    if (nseq > INT_MAX) arg_fail(entry, "argument 'seqs' has more than %d elements", INT_MAX);
    const std::size_t n = static_cast<std::size_t>(nseq);
    const int nxv = int_scalar(entry, nx_arg, "nx", true);
    const bool square = (nxv == NA_INTEGER);
    if (!square) need_between(entry, nxv, 0, static_cast<long long>(nseq), "nx", "the length of 'seqs'");
    const std::size_t nx = square ? n : static_cast<std::size_t>(nxv);
    const std::size_t ny = square ? n : n - nx;
    const Params p = CheckParams(entry, kind, p1, p2, alphabet, revcomp, 1);
    const bool selfs = bool_scalar(entry, self_only, "self_only");
    const int threads = int_scalar(entry, threads_arg, "threads");
    need_between(entry, threads, 1, 1024, "threads");
    const bool show = bool_scalar(entry, progress, "progress");

    // 2. The sequences.
    const Codes codes = CollectCodes(entry, seqs, p.alphabet);
    const std::size_t* lens = codes.lens;
    int protects = 2;
    if (p.kind == 1) {
        for (std::size_t i = 1; i < n; ++i) {
            if (lens[i] != lens[0]) {
                arg_fail(entry, "the weighted degree kernel needs sequences of one length: "
                         "element %lld of 'seqs' has %lld symbols, element 1 has %lld",
                         static_cast<long long>(i + 1), static_cast<long long>(lens[i]),
                         static_cast<long long>(lens[0]));
            }
        }
    }

    // 3. The result.
    SEXP result;
    double* out = nullptr;
    double* self = nullptr;
    if (selfs) {
        result = Rf_protect(Rf_allocVector(REALSXP, nseq));
        ++protects;
        self = REAL(result);
    } else {
        const double entries = static_cast<double>(nx) * static_cast<double>(ny);
        if (entries > static_cast<double>(R_XLEN_T_MAX)) {
            arg_fail(entry, "a %lld x %lld matrix has more entries than R supports",
                     static_cast<long long>(nx), static_cast<long long>(ny));
        }
        need_memory(entry, static_cast<double>(nx), static_cast<double>(ny), 8 * entries);
        result = Rf_protect(Rf_allocMatrix(REALSXP, static_cast<int>(nx), static_cast<int>(ny)));
        ++protects;
        out = REAL(result);
    }
    SEXP selfv = R_NilValue;
    if (!selfs && !square) {
        selfv = Rf_protect(Rf_allocVector(REALSXP, nseq));
        ++protects;
        self = REAL(selfv);
    }

    // 4. The core.
    SeqSet set;
    set.n = n;
    set.seqs = codes.ptrs;
    set.lens = codes.lens;
    set.alphabet = p.alphabet;
    run_core(entry, [&]() {
        ProgressPoll poll(show && p.kind == 1);
        Ticker tick(&poll);
        if (p.kind == 1) {
            WeightedDegree wd(set, p.p1, p.p2);
            if (selfs) {
                for (std::size_t i = 0; i < n; ++i) {
                    self[i] = wd.Pair(i, i);
                    tick.Add(64);
                }
            } else if (square) {
                wd.Square(out, static_cast<unsigned>(threads), &poll);
            } else {
                wd.Cross(nx, out, self, static_cast<unsigned>(threads), &poll);
            }
            return;
        }
        GramSink gram(n, nx, square || selfs, out, self, static_cast<unsigned>(threads), &poll);
        KmerFeatures(p, set, gram, tick);
        gram.Finish();
    });

    if (!selfs && !square) Rf_setAttrib(result, Rf_install("self"), selfv);
    Rf_unprotect(protects);
    return result;
}

extern "C" SEXP seqkernel_features(SEXP seqs, SEXP kind, SEXP p1, SEXP p2, SEXP alphabet,
                                   SEXP revcomp)
{
    using namespace tolmaric;
    const char* entry = kFeatureEntry;
    need_type(entry, seqs, VECSXP, "seqs");
    if (XLENGTH(seqs) > INT_MAX) arg_fail(entry, "argument 'seqs' has more than %d elements", INT_MAX);
    const Params p = CheckParams(entry, kind, p1, p2, alphabet, revcomp, 2);
    const Codes codes = CollectCodes(entry, seqs, p.alphabet);

    SeqSet set;
    set.n = static_cast<std::size_t>(XLENGTH(seqs));
    set.seqs = codes.ptrs;
    set.lens = codes.lens;
    set.alphabet = p.alphabet;
    // The columns are kept by an external pointer whose finalizer frees
    // them, so that an R error while the results are allocated leaks
    // nothing.
    SEXP holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(holder, FreeStore, TRUE);
    run_core(entry, [&]() {
        FeatureStore* store = new FeatureStore;
        R_SetExternalPtrAddr(holder, store);
        RPoll poll;
        Ticker tick(&poll);
        KmerFeatures(p, set, *store, tick);
    });
    const FeatureBatch& f = static_cast<FeatureStore*>(R_ExternalPtrAddr(holder))->all;
    const std::size_t cols = f.columns();
    const std::size_t nnz = f.entries();
    if (nnz > static_cast<std::size_t>(INT_MAX) || cols > static_cast<std::size_t>(INT_MAX)) {
        arg_fail(entry, "the features have more than %d entries", INT_MAX);
    }
    const int width = static_cast<int>(f.label_width);
    SEXP res = Rf_protect(Rf_allocVector(VECSXP, 5));
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, 5));
    const char* nm[] = {"p", "i", "x", "label", "gap"};
    for (int e = 0; e < 5; ++e) SET_STRING_ELT(names, e, Rf_mkChar(nm[e]));
    Rf_setAttrib(res, R_NamesSymbol, names);
    SEXP ps = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cols + 1));
    SET_VECTOR_ELT(res, 0, ps);
    for (std::size_t c = 0; c <= cols; ++c) INTEGER(ps)[c] = static_cast<int>(f.start[c]);
    SEXP is = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(nnz));
    SET_VECTOR_ELT(res, 1, is);
    for (std::size_t e = 0; e < nnz; ++e) INTEGER(is)[e] = static_cast<int>(f.row[e]);
    SEXP xs = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(nnz));
    SET_VECTOR_ELT(res, 2, xs);
    for (std::size_t e = 0; e < nnz; ++e) REAL(xs)[e] = f.value[e];
    SEXP ls = Rf_allocMatrix(INTSXP, width, static_cast<int>(cols));
    SET_VECTOR_ELT(res, 3, ls);
    for (std::size_t e = 0; e < f.label.size(); ++e) INTEGER(ls)[e] = static_cast<int>(f.label[e]);
    SEXP gs = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cols));
    SET_VECTOR_ELT(res, 4, gs);
    for (std::size_t c = 0; c < cols; ++c) INTEGER(gs)[c] = static_cast<int>(f.gap[c]);
    FreeStore(holder);
    Rf_unprotect(5);
    return res;
}
