// The .Call entry `wordkernel`: the substring-weighted kernel between one
// text and a list of sequences.
//
//   wordkernel(text, seqs, N, textlen, seqlens, type, param)
//     text     integer vector; text[0..textlen-1] are the symbols, the last
//              one the sentinel 10, all others in 1..65535
//     seqs     list; elements 0..N-1 are integer vectors (the sequences)
//     N        integer, first element: the number of sequences
//     textlen  integer, first element: text length, sentinel included
//     seqlens  integer vector, elements 0..N-1: the sequence lengths
//     type     integer, first element: 1 constant, 2 exponential decay,
//              3 k-spectrum, 4 bounded range
//     param    double, first element: lambda, k or n (ignored by type 1)
//   returns a double vector of N kernel values.
//
// Every host precondition is checked first, with R errors naming the
// argument and its value, while no C++ object exists.  The engine then runs
// inside tolmaric::run_core, which releases it before any error reaches R.
// The core reads only memory collected here (the text and sequence data
// pointers), so no R call can jump out of it.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "esa.h"
#include "r_entry.h"
#include "stringkernel.h"

namespace {

const int kMaxSymbol = 65535;
const int kMaxTextLength = 1073741822;  // limit of the suffix sorter

// Integer vector with at least one element, or an R error naming `arg`.
void check_int_scalar(SEXP x, const char* arg)
{
    if (TYPEOF(x) != INTSXP) {
        Rf_error("wordkernel: argument '%s' must be an integer vector, not of type %s", arg,
                 Rf_type2char(TYPEOF(x)));
    }
    if (XLENGTH(x) < 1) {
        Rf_error("wordkernel: argument '%s' must have at least one element, not 0", arg);
    }
}

// Writes an integer value or "NA" for messages.
const char* show_int(int v, char* buf, std::size_t n)
{
    if (v == NA_INTEGER) {
        std::snprintf(buf, n, "NA");
    } else {
        std::snprintf(buf, n, "%d", v);
    }
    return buf;
}

}  // namespace

extern "C" SEXP wordkernel(SEXP text, SEXP seqs, SEXP N, SEXP textlen, SEXP seqlens, SEXP type,
                           SEXP param)
{
    char v1[32], v2[32];

    // 1. Argument types.
    if (TYPEOF(text) != INTSXP) {
        Rf_error("wordkernel: argument 'text' must be an integer vector, not of type %s",
                 Rf_type2char(TYPEOF(text)));
    }
    if (TYPEOF(seqs) != VECSXP) {
        Rf_error("wordkernel: argument 'seqs' must be a list, not of type %s",
                 Rf_type2char(TYPEOF(seqs)));
    }
    check_int_scalar(N, "N");
    check_int_scalar(textlen, "textlen");
    if (TYPEOF(seqlens) != INTSXP) {
        Rf_error("wordkernel: argument 'seqlens' must be an integer vector, not of type %s",
                 Rf_type2char(TYPEOF(seqlens)));
    }
    check_int_scalar(type, "type");
    if (TYPEOF(param) != REALSXP) {
        Rf_error("wordkernel: argument 'param' must be a double vector, not of type %s",
                 Rf_type2char(TYPEOF(param)));
    }
    if (XLENGTH(param) < 1) {
        Rf_error("wordkernel: argument 'param' must have at least one element, not 0");
    }

    // 2. The number of sequences and their lengths.
    const int n = INTEGER(N)[0];
    if (n == NA_INTEGER || n < 0) {
        Rf_error("wordkernel: argument 'N' must be a count >= 0, not %s", show_int(n, v1, sizeof v1));
    }
    if (XLENGTH(seqs) < n) {
        Rf_error("wordkernel: argument 'seqs' has %lld elements, fewer than N = %d",
                 static_cast<long long>(XLENGTH(seqs)), n);
    }
    if (XLENGTH(seqlens) < n) {
        Rf_error("wordkernel: argument 'seqlens' has %lld elements, fewer than N = %d",
                 static_cast<long long>(XLENGTH(seqlens)), n);
    }
    const int* lens = INTEGER(seqlens);
    for (int k = 0; k < n; ++k) {
        SEXP s = VECTOR_ELT(seqs, k);
        if (TYPEOF(s) != INTSXP) {
            Rf_error("wordkernel: element %d of argument 'seqs' must be an integer vector, not of type %s",
                     k + 1, Rf_type2char(TYPEOF(s)));
        }
        const int len = lens[k];
        if (len == NA_INTEGER || len < 0 || static_cast<R_xlen_t>(len) > XLENGTH(s)) {
            Rf_error("wordkernel: element %d of argument 'seqlens' must lie between 0 and %lld "
                     "(the length of element %d of 'seqs'), not %s",
                     k + 1, static_cast<long long>(XLENGTH(s)), k + 1, show_int(len, v1, sizeof v1));
        }
    }

    // 3. The text length and the text contract.
    const int tlen = INTEGER(textlen)[0];
    if (tlen == NA_INTEGER || tlen < 1 || static_cast<R_xlen_t>(tlen) > XLENGTH(text)) {
        Rf_error("wordkernel: argument 'textlen' must lie between 1 and %lld (the length of 'text'), not %s",
                 static_cast<long long>(XLENGTH(text)), show_int(tlen, v1, sizeof v1));
    }
    if (tlen > kMaxTextLength) {
        Rf_error("wordkernel: argument 'textlen' must be at most %d, not %d", kMaxTextLength, tlen);
    }
    const int* t = INTEGER(text);
    if (t[tlen - 1] != static_cast<int>(SENTINEL)) {
        Rf_error("wordkernel: argument 'text' must end with the sentinel %u, but its symbol %d "
                 "(the last of 'textlen') is %s",
                 SENTINEL, tlen, show_int(t[tlen - 1], v1, sizeof v1));
    }
    bool inner_sentinel = false;
    for (int i = 0; i < tlen - 1; ++i) {
        const int c = t[i];
        if (c == NA_INTEGER || c < 1 || c > kMaxSymbol) {
            Rf_error("wordkernel: argument 'text' holds %s at position %d; symbols must lie in 1..%d",
                     show_int(c, v1, sizeof v1), i + 1, kMaxSymbol);
        }
        if (c == static_cast<int>(SENTINEL)) inner_sentinel = true;
    }
    if (tlen >= 2 && inner_sentinel) {
        bool all_sentinel = true;
        for (int i = 0; i < tlen - 1 && all_sentinel; ++i) {
            all_sentinel = (t[i] == static_cast<int>(SENTINEL));
        }
        if (all_sentinel) {
            Rf_error("wordkernel: argument 'text' consists of the sentinel %u alone (%d times); "
                     "a text of two or more symbols needs a symbol other than %u",
                     SENTINEL, tlen, SENTINEL);
        }
    }

    // 4. Sequence data; no sentinel symbol in them when the text holds it
    //    before its end.  INTEGER() is called here, outside the core, so any
    //    deferred (ALTREP) vector is expanded before the engine reads it.
    SEXP ptrs = Rf_protect(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(n) * sizeof(unsigned*)));
    unsigned** seqptr = reinterpret_cast<unsigned**>(RAW(ptrs));
    for (int k = 0; k < n; ++k) {
        int* s = INTEGER(VECTOR_ELT(seqs, k));
        seqptr[k] = reinterpret_cast<unsigned*>(s);
        if (!inner_sentinel) continue;
        for (int p = 0; p < lens[k]; ++p) {
            if (s[p] == static_cast<int>(SENTINEL)) {
                Rf_unprotect(1);
                Rf_error("wordkernel: element %d of argument 'seqs' holds the symbol %u at position %d, "
                         "which the text also holds before its end",
                         k + 1, SENTINEL, p + 1);
            }
        }
    }

    // 5. The weight code is checked last: for an invalid code the engine is
    //    still built, prints its message and has no weighting object, and
    //    the R error follows once it is gone.
    const int code = INTEGER(type)[0];
    const bool valid_code = (code != NA_INTEGER && code >= 1 && code <= 4);
    const int engine_type = (code == NA_INTEGER) ? -1 : code - 1;
    const double lambda = REAL(param)[0];
    unsigned* tp = reinterpret_cast<unsigned*>(const_cast<int*>(t));
    const unsigned size = static_cast<unsigned>(tlen);

    SEXP result = Rf_protect(Rf_allocVector(REALSXP, n));
    double* out = REAL(result);
    bool no_weigher = false;

    // 6. The core.  On an exception run_core raises the R error after the
    //    engine is destroyed; R then drops this call's protections.
    tolmaric::run_core("wordkernel", [&]() {
        std::vector<unsigned> seqlen(lens, lens + n);  // scratch copy
        StringKernel sk(size, tp, engine_type, lambda, 0);
        if (!sk.weigher) {
            no_weigher = true;
            return;
        }
        sk.Set_Lvs();
        sk.PrecomputeVal();
        for (int k = 0; k < n; ++k) {
            sk.Compute_K(seqptr[k], seqlen[k], out[k]);
        }
    });

    Rf_unprotect(2);
    if (no_weigher || !valid_code) {
        Rf_error("wordkernel: argument 'type' must be a weight code 1..4 "
                 "(1 constant, 2 exponential, 3 spectrum, 4 bounded range), not %s",
                 show_int(code, v2, sizeof v2));
    }
    return result;
}
