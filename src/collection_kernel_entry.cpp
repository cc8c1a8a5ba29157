// The .Call entry `collection_kernel`: the substring-weighted kernel matrix
// of a collection from one index over all its sequences.
//
//   collection_kernel(seqs, nx, type, param, normalize, progress)
//     seqs       list of integer vectors, the sequences; symbols in 1..65535
//                other than the separator 10
//     nx         integer, first element: NA for the square matrix of all
//                sequences, else 0..length(seqs): the first nx sequences
//                are the rows, the others the columns
//     type       integer, first element: 1 constant, 2 exponential decay,
//                3 k-spectrum, 4 bounded range
//     param      double, first element: lambda (finite, > 0), k or n (finite,
//                >= 1); ignored by type 1
//     normalize  logical, first element: divide by the roots of the
//                self-kernels (0 where a self-kernel is 0)
//     progress   logical, first element: draw a progress line on stderr
//                when the job runs longer than a second
//   returns the double matrix; a rectangular one carries the self-kernels
//   of all sequences (rows first) in its attribute "self".
//
// Every host precondition is checked first, with R errors naming the
// argument, while no C++ object exists; a result that the process can no
// longer allocate is refused before it is allocated (memory_check.h).  The
// core then runs inside tolmaric::run_core and writes into the R result
// directly.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "collection_kernel.h"
#include "esa.h"
#include "memory_check.h"
#include "r_entry.h"
#include "wmsufsort.h"

namespace {

const char* const kEntry = "collection_kernel";

// The sequences' data pointers and lengths, into ptrs[0..n-1] and
// lens[0..n-1], each sequence checked; returns the symbols of the joined
// text (one separator per sequence).  INTEGER() is called here, outside the
// core, so any deferred (ALTREP) vector is expanded before the core reads it.
double CollectSequences(SEXP seqs, std::size_t n, const unsigned** ptrs, unsigned* lens)
{
    using namespace tolmaric;
    double symbols = static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
        SEXP s = VECTOR_ELT(seqs, static_cast<R_xlen_t>(k));
        const Arg elt(static_cast<long long>(k + 1), "seqs");
        need_type(kEntry, s, INTSXP, elt);
        const R_xlen_t len = XLENGTH(s);
        if (len > static_cast<R_xlen_t>(kMaxSortLength)) {
            arg_fail(kEntry, "%s has %lld symbols; at most %u are supported", elt.text,
                     static_cast<long long>(len), kMaxSortLength);
        }
        const int* p = INTEGER(s);
        need_sequence_symbols(kEntry, p, len, elt);
        ptrs[k] = reinterpret_cast<const unsigned*>(p);
        lens[k] = static_cast<unsigned>(len);
        symbols += static_cast<double>(len);
    }
    if (symbols > static_cast<double>(kMaxSortLength)) {
        arg_fail(kEntry, "argument 'seqs' holds %.0f symbols with one separator per sequence; "
                 "at most %u are supported",
                 symbols, kMaxSortLength);
    }
    return symbols;
}

SEXP CollectionKernel(SEXP seqs, SEXP nx_arg, SEXP type, SEXP param, SEXP normalize, SEXP progress,
                      unsigned threads)
{
    using namespace tolmaric;

    // 1. The scalars, each checked through and through before the next.
    need_type(kEntry, seqs, VECSXP, "seqs");
    const R_xlen_t nseq = XLENGTH(seqs);
    if (nseq > INT_MAX) {
        arg_fail(kEntry, "argument 'seqs' has %lld elements; at most %d are supported",
                 static_cast<long long>(nseq), INT_MAX);
    }
    const std::size_t n = static_cast<std::size_t>(nseq);
    const int nxv = int_scalar(kEntry, nx_arg, "nx", true);
    const bool square = (nxv == NA_INTEGER);
    if (!square) need_between(kEntry, nxv, 0, static_cast<long long>(nseq), "nx", "the length of 'seqs'");
    const std::size_t nx = square ? n : static_cast<std::size_t>(nxv);
    const std::size_t ny = square ? n : n - nx;

    const int code = int_scalar(kEntry, type, "type", true);
    need_weight_code(kEntry, code, "type");
    const double lambda = double_scalar(kEntry, param, "param");
    need_weight_param(kEntry, code, lambda, "param");
    const bool norm = bool_scalar(kEntry, normalize, "normalize");
    const bool show = bool_scalar(kEntry, progress, "progress");

    // 2. The sequences.
    SEXP ptrs = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>((n ? n : 1) * sizeof(unsigned*))));
    SEXP lensv = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n ? n : 1)));
    const unsigned** seqptr = reinterpret_cast<const unsigned**>(RAW(ptrs));
    unsigned* lens = reinterpret_cast<unsigned*>(INTEGER(lensv));
    const double symbols = CollectSequences(seqs, n, seqptr, lens);

    // 3. Memory: the result, about 25 bytes per symbol for the index and
    //    the dense block of the accumulation.
    const double entries = static_cast<double>(nx) * static_cast<double>(ny);
    if (entries > static_cast<double>(R_XLEN_T_MAX)) {
        arg_fail(kEntry, "a %lld x %lld matrix has more entries than R supports",
                 static_cast<long long>(nx), static_cast<long long>(ny));
    }
    const double need = 8 * entries + 25 * symbols + 2 * 8 * 256 * static_cast<double>(n);
    need_memory(kEntry, static_cast<double>(nx), static_cast<double>(ny), need);

    SEXP result = Rf_protect(Rf_allocMatrix(REALSXP, static_cast<int>(nx), static_cast<int>(ny)));
    double* out = REAL(result);
    double* self = nullptr;
    SEXP selfv = R_NilValue;
    if (!square) {
        selfv = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
        self = REAL(selfv);
    }

    // 4. The core.
    Collection coll;
    coll.n = n;
    coll.seqs = seqptr;
    coll.lens = lens;
    CollectionTuning tune;
    tune.threads = threads;
    run_core(kEntry, [&]() {
        tolmaric::ProgressPoll poll(show);
        auto w = MakeWeight(code - 1, lambda);
        if (square) {
            CollectionKernelSquare(coll, *w, out, &poll, tune);
            if (norm) {
                std::vector<double> d(n);
                for (std::size_t i = 0; i < n; ++i) d[i] = out[i + i * n];
                NormalizeKernel(out, n, n, d.data(), d.data(), &poll);
            }
        } else {
            CollectionKernelCross(coll, nx, *w, out, self, &poll, tune);
            if (norm) NormalizeKernel(out, nx, ny, self, self + nx, &poll);
        }
    });

    if (!square) Rf_setAttrib(result, Rf_install("self"), selfv);
    Rf_unprotect(square ? 3 : 4);
    return result;
}

}  // namespace

extern "C" SEXP collection_kernel(SEXP seqs, SEXP nx_arg, SEXP type, SEXP param, SEXP normalize,
                                  SEXP progress)
{
    return CollectionKernel(seqs, nx_arg, type, param, normalize, progress, 1);
}

// collection_kernel_threads(seqs, nx, type, param, normalize, progress,
// threads): the same matrix, identical for any thread count, with the
// batched products on `threads` threads (integer 1..1024).
extern "C" SEXP collection_kernel_threads(SEXP seqs, SEXP nx_arg, SEXP type, SEXP param,
                                          SEXP normalize, SEXP progress, SEXP threads)
{
    const int t = tolmaric::int_scalar(kEntry, threads, "threads");
    tolmaric::need_between(kEntry, t, 1, 1024, "threads");
    return CollectionKernel(seqs, nx_arg, type, param, normalize, progress, static_cast<unsigned>(t));
}
