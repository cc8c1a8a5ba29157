// The .Call entry `wordkernel`: the substring-weighted kernel between one
// text and a list of sequences.
//
//   wordkernel(text, seqs, N, textlen, seqlens, type, param)
//     text     integer vector; text[0..textlen-1] are the symbols, the last
//              one the sentinel 10, all others in 1..65535
//     seqs     list; elements 0..N-1 are integer vectors (the sequences),
//              their first seqlens[k] symbols in 1..65535 other than 10
//     N        integer, first element: the number of sequences
//     textlen  integer, first element: text length, sentinel included
//     seqlens  integer vector, elements 0..N-1: the sequence lengths
//     type     integer, first element: 1 constant, 2 exponential decay,
//              3 k-spectrum, 4 bounded range
//     param    double, first element: lambda (finite, > 0), k or n (finite,
//              >= 1); ignored by type 1
//   returns a double vector of N kernel values.
//
// Every host precondition is checked first, the weighting before anything
// else, with R errors naming the argument and its value, while no C++
// object exists.  The engine then runs
// inside tolmaric::run_core, which releases it before any error reaches R;
// it reports its progress to a tolmaric::RPoll, so Ctrl-C stops it.  The
// core reads only memory collected here (the text and sequence data
// pointers), so no R call can jump out of it.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "esa.h"
#include "r_entry.h"
#include "stringkernel.h"
#include "utf8_codes.h"
#include "wmsufsort.h"

namespace {

const char* const kEntry = "wordkernel";

// The arguments as the core reads them.
struct WordArgs {
    int n = 0;                 // number of sequences
    const int* lens = nullptr; // their lengths [0..n-1]
    int tlen = 0;              // text length, sentinel included
    const int* text = nullptr; // [0..tlen-1]
    int code = 0;              // weight code 1..4
    double param = 0.0;
};

// 1. The weight code and the parameter its weighting can take.
void ReadWeighting(SEXP type, SEXP param, WordArgs& a)
{
    using namespace tolmaric;
    a.code = int_scalar(kEntry, type, "type", true);
    need_weight_code(kEntry, a.code, "type");
    a.param = double_scalar(kEntry, param, "param");
    need_weight_param(kEntry, a.code, a.param, "param");
}

// 2. The types, the number of sequences and their lengths.
void ReadSequences(SEXP seqs, SEXP N, SEXP seqlens, WordArgs& a)
{
    using namespace tolmaric;
    need_type(kEntry, seqs, VECSXP, "seqs");
    a.n = int_scalar(kEntry, N, "N");
    need_at_least(kEntry, a.n, 0, "N");
    need_int_vector_list(kEntry, seqs, a.n, seqlens, "seqs", "seqlens");
    a.lens = INTEGER(seqlens);
}

// 3. The text length, before the text is read (a deferred vector beyond the
//    sorter's limit is refused without expanding it), then the text contract.
void ReadText(SEXP text, SEXP textlen, WordArgs& a)
{
    using namespace tolmaric;
    need_type(kEntry, text, INTSXP, "text");
    a.tlen = int_scalar(kEntry, textlen, "textlen");
    need_between(kEntry, a.tlen, 1, static_cast<long long>(XLENGTH(text)), "textlen",
                 "the length of 'text'");
    if (static_cast<unsigned>(a.tlen) > kMaxSortLength)
        arg_fail(kEntry, "argument 'textlen' must be at most %u, not %d", kMaxSortLength, a.tlen);
    a.text = INTEGER(text);
    const TextFault f =
        CheckTextContract(reinterpret_cast<const unsigned*>(a.text), static_cast<unsigned>(a.tlen));
    const int c = static_cast<int>(f.symbol);  // as R holds it: NA, negative, ...
    switch (f.kind) {
    case TextFault::kNone: break;
    case TextFault::kNoSentinel:
        arg_fail(kEntry, "argument 'text' must end with the sentinel %u, but its symbol %d (the last of "
                 "'textlen') is %s", SENTINEL, a.tlen, Shown(c).text);
    case TextFault::kBadSymbol:
        arg_fail(kEntry, "argument 'text' holds %s at position %u; symbols must lie in 1..%u",
                 Shown(c).text, f.pos + 1, kMaxTextSymbol);
    case TextFault::kSentinelsOnly:
        arg_fail(kEntry, "argument 'text' consists of the sentinel %u alone (%d times); a text of two "
                 "or more symbols needs a symbol other than %u", SENTINEL, a.tlen, SENTINEL);
    default:  // size faults, tested above
        arg_fail(kEntry, "argument 'textlen' is %d, which the index cannot take", a.tlen);
    }
}

// 4. The sequences' data pointers, into ptrs[0..n-1], and their symbols as
//    the one-index matrix entry checks them: a sequence holding the
//    sentinel would match the text's end.  INTEGER() is called here,
//    outside the core, so any deferred (ALTREP) vector is expanded before
//    the engine reads it.
void CollectSequences(SEXP seqs, const WordArgs& a, unsigned** ptrs)
{
    for (int k = 0; k < a.n; ++k) {
        int* s = INTEGER(VECTOR_ELT(seqs, k));
        tolmaric::need_sequence_symbols(kEntry, s, a.lens[k], tolmaric::Arg(k + 1, "seqs"));
        ptrs[k] = reinterpret_cast<unsigned*>(s);
    }
}

// 5. The engine over the text, every sequence into out[0..n-1].
void RunEngine(const WordArgs& a, unsigned* const* seqs, double* out, unsigned threads)
{
    tolmaric::RPoll poll;
    tolmaric::run_core(kEntry, [&]() {
        std::vector<unsigned> seqlen(a.lens, a.lens + a.n);  // scratch copy
        unsigned* tp = reinterpret_cast<unsigned*>(const_cast<int*>(a.text));
        StringKernel sk(static_cast<unsigned>(a.tlen), tp, a.code - 1, a.param, 0, &poll);
        sk.Set_Lvs();
        sk.PrecomputeVal();
        if (threads <= 1) {
            for (int k = 0; k < a.n; ++k) sk.Compute_K(seqs[k], seqlen[k], out[k]);
            return;
        }
        ComputeKOnThreads(sk, seqs, seqlen.data(), static_cast<unsigned>(a.n), out, threads, &poll);
    });
}


SEXP WordKernel(SEXP text, SEXP seqs, SEXP N, SEXP textlen, SEXP seqlens, SEXP type, SEXP param,
                unsigned threads)
{
    WordArgs a;
    ReadWeighting(type, param, a);
    ReadSequences(seqs, N, seqlens, a);
    ReadText(text, textlen, a);

    SEXP ptrs = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(a.n) * sizeof(unsigned*)));
    unsigned** seqptr = reinterpret_cast<unsigned**>(RAW(ptrs));
    CollectSequences(seqs, a, seqptr);
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, a.n));
    // On an exception run_core raises the R error after the engine is
    // destroyed; R then drops this call's protections.
    RunEngine(a, seqptr, REAL(result), threads);
    Rf_unprotect(2);
    return result;
}

}  // namespace

extern "C" SEXP wordkernel(SEXP text, SEXP seqs, SEXP N, SEXP textlen, SEXP seqlens, SEXP type,
                           SEXP param)
{
    return WordKernel(text, seqs, N, textlen, seqlens, type, param, 1);
}

// wordkernel_threads(text, seqs, N, textlen, seqlens, type, param, threads):
// the same values, the sequences spread over `threads` threads (integer
// 1..1024) once the text is indexed (the index is built on one thread).
extern "C" SEXP wordkernel_threads(SEXP text, SEXP seqs, SEXP N, SEXP textlen, SEXP seqlens,
                                   SEXP type, SEXP param, SEXP threads)
{
    const int t = tolmaric::int_scalar(kEntry, threads, "threads");
    tolmaric::need_between(kEntry, t, 1, 1024, "threads");
    return WordKernel(text, seqs, N, textlen, seqlens, type, param, static_cast<unsigned>(t));
}

// ---- wordkernel_strings ----------------------------------------------------
//
//   wordkernel_strings(strings, type, param, threads)
//     strings  character vector of UTF-8 strings, no NA: element 1 the text,
//              the others the sequences
//     type, param  as for wordkernel; threads integer 1..1024
//   returns the N = length(strings) - 1 kernel values, the same as wordkernel
//   on the codes R's coding gives (the characters' code points ranked among
//   the distinct ones of all strings, r -> r + 1 + (r >= 9)), or NULL when
//   the strings are not coded here: a string that is not well-formed UTF-8,
//   more than 65534 distinct characters, a text beyond the sorter's limit,
//   more symbols than an R vector of int lengths holds.  The caller then
//   codes them in R, whose checks name the fault.  The coding
//   (CodeUtf8Strings of utf8_codes.h, as for the entry code_strings: decoding,
//   ranking, one int per character into one R vector) costs a few
//   nanoseconds per byte, against several times that for R's coding of
//   many short strings, which is the part of a threaded call that stays on
//   one thread.

extern "C" SEXP wordkernel_strings(SEXP strings, SEXP type, SEXP param, SEXP threads)
{
    using namespace tolmaric;
    const char* const entry = "wordkernel_strings";
    WordArgs a;
    ReadWeighting(type, param, a);
    const int t = int_scalar(entry, threads, "threads");
    need_between(entry, t, 1, 1024, "threads");
    need_type(entry, strings, STRSXP, "strings");
    const R_xlen_t m = XLENGTH(strings);
    if (m < 1) arg_fail(entry, "argument 'strings' must hold the text first, not be empty");
    if (m - 1 > INT_MAX) return R_NilValue;

    // The strings' bytes, read here (CHAR() outside the core); R memory
    // throughout, so that an R error leaves nothing to release.
    StringBytes sb;
    string_bytes(entry, strings, R_NilValue, "strings", sb);
    const char** ptr = sb.ptr;
    std::size_t* bytes = sb.bytes;
    // The characters of each string, so that the codes are laid out as the
    // engine reads them: the text, the sentinel, the sequences end to end.
    SEXP lens = Rf_protect(Rf_allocVector(INTSXP, m));
    int* len = INTEGER(lens);
    double total = 0;
    RPoll poll;
    run_core(entry, [&]() { total = 1 + CountUtf8Strings(ptr, bytes, static_cast<std::size_t>(m), len, &poll); });
    if (total > INT_MAX || static_cast<unsigned>(len[0]) + 1 > kMaxSortLength) {
        Rf_unprotect(2);
        return R_NilValue;
    }
    SEXP codes = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total)));
    SEXP dests = Rf_protect(Rf_allocVector(RAWSXP, m * static_cast<R_xlen_t>(sizeof(int*))));
    int** dest = reinterpret_cast<int**>(RAW(dests));
    int* at = INTEGER(codes);
    for (R_xlen_t k = 0; k < m; ++k) {
        dest[k] = at;
        at += len[k] + (k == 0 ? 1 : 0);
    }
    SEXP alphabet = Rf_protect(Rf_allocVector(INTSXP, std::min<R_xlen_t>(static_cast<R_xlen_t>(total), static_cast<R_xlen_t>(kCodePoints))));
    long distinct = -1;
    run_core(entry, [&]() {
        distinct = CodeUtf8Strings(ptr, bytes, len, static_cast<std::size_t>(m), dest, CodeForm::kWord,
                                   INTEGER(alphabet), &poll);
    });
    if (distinct < 0) {
        Rf_unprotect(5);
        return R_NilValue;
    }
    INTEGER(codes)[len[0]] = static_cast<int>(SENTINEL);
    a.n = static_cast<int>(m - 1);
    a.lens = len + 1;
    a.tlen = len[0] + 1;
    a.text = INTEGER(codes);
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, a.n));
    double* out = REAL(result);
    if (len[0] == 0) {
        // An empty text shares nothing with any sequence.
        for (int k = 0; k < a.n; ++k) out[k] = 0.0;
        Rf_unprotect(6);
        return result;
    }
    SEXP ptrs = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(a.n) * sizeof(unsigned*)));
    unsigned** seqptr = reinterpret_cast<unsigned**>(RAW(ptrs));
    unsigned* next = reinterpret_cast<unsigned*>(INTEGER(codes)) + a.tlen;
    for (int k = 0; k < a.n; ++k) {
        seqptr[k] = next;
        next += a.lens[k];
    }
    RunEngine(a, seqptr, out, static_cast<unsigned>(t));
    Rf_unprotect(7);
    return result;
}
