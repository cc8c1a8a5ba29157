// TEMPORARY stub of the wordkernel entry.
#include "r_entry.h"
extern "C" SEXP wordkernel(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP)
{
    Rf_error("wordkernel: not built yet");
    return R_NilValue;
}
