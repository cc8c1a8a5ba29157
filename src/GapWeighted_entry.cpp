// TEMPORARY stub of the gapkernel_range entry.
#include "r_entry.h"
extern "C" SEXP gapkernel_range(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP)
{
    Rf_error("gapkernel_range: not built yet");
    return R_NilValue;
}
