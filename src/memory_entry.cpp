// The .Call entry `memory_check`: the memory check of the R functions,
// made before any work on every route of a kernel matrix.
//
//   memory_check(nx, ny, need)
//     nx, ny  double, first element: the matrix's dimensions (for the message)
//     need    double, first element: the bytes its job needs at its peak
//   raises the shared refusal (memory_check.h) when `need` exceeds what the
//   process can still allocate; else returns that room in bytes (0 when
//   unknown), with the bound that sets it as the attribute "source".
#include "memory_check.h"

extern "C" SEXP memory_check(SEXP nx, SEXP ny, SEXP need)
{
    const char* const entry = "memory_check";
    const double rows = tolmaric::double_scalar(entry, nx, "nx");
    const double cols = tolmaric::double_scalar(entry, ny, "ny");
    const double bytes = tolmaric::double_scalar(entry, need, "need");
    tolmaric::need_number(entry, bytes, ISNAN(bytes) ? "a number of bytes" : nullptr, "need");
    const tolmaric::MemoryRoom room =
        tolmaric::need_memory(nullptr, rows, cols, bytes);
    SEXP out = Rf_protect(Rf_ScalarReal(room.bytes));
    SEXP source = Rf_protect(Rf_mkString(room.source));
    Rf_setAttrib(out, Rf_install("source"), source);
    Rf_unprotect(2);
    return out;
}
