// The .Call entry `code_strings`: character vectors into the symbol codes of
// the kernels, in one pass of compiled code over their bytes.
//
//   code_strings(x, y, form)
//     x     character vector of UTF-8 strings (ASCII strings of any
//           declared encoding)
//     y     NULL or a character vector like x, coded with x under one
//           symbol map (the columns of a matrix whose rows are x)
//     form  integer, first element: 1 dense codes 0 .. size - 1, 2 the
//           substring kernel's symbols (rank r -> r + 1 + (r >= 9))
//   returns list(seqs, size, alphabet): seqs the integer code vectors of the
//   strings of x, then those of y (no names); size the number of distinct
//   characters; alphabet their code points, sorted.  These are the codes
//   R's coding gives (the code points ranked among the distinct ones of all
//   strings).  NULL when the strings are not coded here, so that R codes
//   them and its checks name the fault: NA, a string declared as bytes or
//   as latin1, a string that is not well-formed UTF-8, more than 65534
//   distinct characters for form 2, more characters in all than an int
//   counts.
//
// The decoding and ranking (CodeUtf8Strings, utf8_codes.h) run inside
// tolmaric::run_core on memory collected here, with a tolmaric::RPoll for
// Ctrl-C; R's vectors are made before and after it.
#include <climits>
#include <cstddef>
#include <cstring>

#include "r_entry.h"
#include "utf8_codes.h"

namespace {

const char* const kEntry = "code_strings";

// Whether the strings of v can be read here: character vectors without NA
// whose strings are UTF-8 (or ASCII, which every encoding shares).
bool Readable(SEXP v)
{
    const R_xlen_t n = XLENGTH(v);
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP s = STRING_ELT(v, k);
        if (s == NA_STRING) return false;
        const cetype_t ce = Rf_getCharCE(s);
        if (ce == CE_BYTES || ce == CE_LATIN1 || ce == CE_SYMBOL) return false;
    }
    return true;
}

}  // namespace

extern "C" SEXP code_strings(SEXP x, SEXP y, SEXP form)
{
    using namespace tolmaric;
    need_type(kEntry, x, STRSXP, "x");
    if (y != R_NilValue) need_type(kEntry, y, STRSXP, "y");
    const int f = int_scalar(kEntry, form, "form");
    need_between(kEntry, f, 1, 2, "form");
    if (!Readable(x) || (y != R_NilValue && !Readable(y))) return R_NilValue;

    // The strings' bytes, read here (CHAR() outside the core); R memory
    // throughout, so that an R error leaves nothing to release.
    StringBytes sb;
    string_bytes(kEntry, x, y, "x", sb);
    const R_xlen_t m = sb.m;
    const char** ptr = sb.ptr;
    std::size_t* bytes = sb.bytes;
    // The characters of each string, then its R vector, which the core
    // fills with the codes.
    SEXP lens = Rf_protect(Rf_allocVector(INTSXP, m));
    int* len = INTEGER(lens);
    double total = 0;
    RPoll poll;
    run_core(kEntry, [&]() { total = CountUtf8Strings(ptr, bytes, static_cast<std::size_t>(m), len, &poll); });
    if (total > INT_MAX || m > INT_MAX) {
        Rf_unprotect(2);
        return R_NilValue;
    }
    SEXP seqs = Rf_protect(Rf_allocVector(VECSXP, m));
    SEXP dests = Rf_protect(Rf_allocVector(RAWSXP, (m ? m : 1) * static_cast<R_xlen_t>(sizeof(int*))));
    int** dest = reinterpret_cast<int**>(RAW(dests));
    for (R_xlen_t k = 0; k < m; ++k) {
        SEXP s = Rf_allocVector(INTSXP, len[k]);
        SET_VECTOR_ELT(seqs, k, s);
        dest[k] = INTEGER(s);
    }
    const R_xlen_t room = static_cast<R_xlen_t>(total);
    SEXP alphabet = Rf_protect(
        Rf_allocVector(INTSXP, room < static_cast<R_xlen_t>(kCodePoints) ? room : static_cast<R_xlen_t>(kCodePoints)));
    long distinct = -1;
    run_core(kEntry, [&]() {
        distinct = CodeUtf8Strings(ptr, bytes, len, static_cast<std::size_t>(m), dest,
                                   f == 2 ? CodeForm::kWord : CodeForm::kDense, INTEGER(alphabet), &poll);
    });
    if (distinct < 0) {
        Rf_unprotect(5);
        return R_NilValue;
    }
    SEXP alpha = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(distinct)));
    if (distinct) std::memcpy(INTEGER(alpha), INTEGER(alphabet), static_cast<std::size_t>(distinct) * sizeof(int));
    SEXP out = Rf_protect(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, seqs);
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(static_cast<int>(distinct)));
    SET_VECTOR_ELT(out, 2, alpha);
    SEXP nm = Rf_protect(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(nm, 0, Rf_mkChar("seqs"));
    SET_STRING_ELT(nm, 1, Rf_mkChar("size"));
    SET_STRING_ELT(nm, 2, Rf_mkChar("alphabet"));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    Rf_unprotect(8);
    return out;
}
