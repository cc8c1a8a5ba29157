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
    tolmaric::need_type(entry, nx, REALSXP, "nx");
    tolmaric::need_type(entry, ny, REALSXP, "ny");
    tolmaric::need_type(entry, need, REALSXP, "need");
    tolmaric::need_elements(entry, nx, 1, "nx", "1");
    tolmaric::need_elements(entry, ny, 1, "ny", "1");
    tolmaric::need_elements(entry, need, 1, "need", "1");
    const tolmaric::MemoryRoom room =
        tolmaric::need_memory(nullptr, REAL(nx)[0], REAL(ny)[0], REAL(need)[0]);
    SEXP out = Rf_protect(Rf_ScalarReal(room.bytes));
    SEXP source = Rf_protect(Rf_mkString(room.source));
    Rf_setAttrib(out, Rf_install("source"), source);
    Rf_unprotect(2);
    return out;
}
