/* Registration of the .Call entries with their argument counts.
 * Symbols are registered but not forced, so R finds them by name:
 * .Call("wordkernel", ..., PACKAGE = "tolmaric"). */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

/* Makes the package's C entry points callable from R. Each entry is declared here, listed in a
   table with its argument count, and handed to R when the library loads. An entry's declaration,
   its table row and its definition have to agree, and a definition in C++ needs C linkage to match
   these plain names. */
extern SEXP code_strings(SEXP, SEXP, SEXP);
extern SEXP collection_kernel(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP collection_kernel_threads(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP gapkernel_matrix(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP gapkernel_range(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP memory_check(SEXP, SEXP, SEXP);
extern SEXP model_index_build(SEXP, SEXP, SEXP, SEXP);
extern SEXP model_index_intervals(SEXP, SEXP);
extern SEXP model_index_live(SEXP);
extern SEXP model_index_score(SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP self_kernels(SEXP, SEXP, SEXP, SEXP);
extern SEXP seqkernel_features(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP seqkernel_matrix(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP wordkernel(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP wordkernel_threads(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern SEXP wordkernel_strings(SEXP, SEXP, SEXP, SEXP);

/* R checks the number of arguments of a .Call against the count given here, so it must equal the
   number of SEXP parameters declared above: 7 for wordkernel, 8 for wordkernel_threads. The NULL
   row ends the table. */
static const R_CallMethodDef call_methods[] = {
    {"code_strings", (DL_FUNC) &code_strings, 3},
    {"collection_kernel", (DL_FUNC) &collection_kernel, 6},
    {"collection_kernel_threads", (DL_FUNC) &collection_kernel_threads, 7},
    {"gapkernel_matrix", (DL_FUNC) &gapkernel_matrix, 9},
    {"gapkernel_range", (DL_FUNC) &gapkernel_range, 8},
    {"memory_check", (DL_FUNC) &memory_check, 3},
    {"model_index_build", (DL_FUNC) &model_index_build, 4},
    {"model_index_intervals", (DL_FUNC) &model_index_intervals, 2},
    {"model_index_live", (DL_FUNC) &model_index_live, 1},
    {"model_index_score", (DL_FUNC) &model_index_score, 5},
    {"self_kernels", (DL_FUNC) &self_kernels, 4},
    {"seqkernel_features", (DL_FUNC) &seqkernel_features, 6},
    {"seqkernel_matrix", (DL_FUNC) &seqkernel_matrix, 10},
    {"wordkernel", (DL_FUNC) &wordkernel, 7},
    {"wordkernel_threads", (DL_FUNC) &wordkernel_threads, 8},
    {"wordkernel_strings", (DL_FUNC) &wordkernel_strings, 4},
    {NULL, NULL, 0}
};

/* R finds this function by its name, R_init_ plus the library's name, so the two must change
   together. */
void R_init_tolmaric(DllInfo *dll)
{
    /* The table sits in the .Call slot; the NULLs stand for .C, .Fortran and .External. */
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    /* FALSE limits lookup to the registered names, so an entry left out of the table is not found. */
    R_useDynamicSymbols(dll, FALSE);
}
