#' tolmaric: exact and fast string kernels
#'
#' String kernels for kernel methods, computed by a C++ core:
#' \itemize{
#'   \item \code{\link{word_kernel}}: substring-weighted kernels (constant,
#'     exponential decay, k-spectrum, bounded range) between one text and many
#'     sequences, over an enhanced suffix array of the text;
#'   \item \code{\link{gap_kernel}}: the gap-weighted subsequence kernel for a
#'     whole range of subsequence lengths in one pass;
#'   \item \code{\link{kernel_matrix}}: kernel matrices (optionally normalised,
#'     optionally in parallel) for use with any kernel method;
#'     \code{\link{self_kernel}} and \code{\link{normalize_kernel}} for
#'     train/test matrices and sums of kernels;
#'   \item \code{\link{spectrum_features}}: the explicit k-mer count features
#'     of the spectrum and bounded-range kernels, as a sparse matrix;
#'   \item \code{\link{substring_kernel}}, \code{\link{gap_weighted_kernel}}:
#'     kernel function objects.
#' }
#' Sequences can be character strings, integer codes or token vectors.
#' \code{\link{tolmaric_recipes}} fits kernel methods to the matrices with
#' base R (ridge regression, kernel PCA, clustering, nearest neighbours);
#' \code{vignette("motifs", package = "tolmaric")} is a worked classification.
#'
#' @section Options:
#' \describe{
#'   \item{\code{tolmaric.cores}}{default number of local cores used by
#'     \code{kernel_matrix} and \code{self_kernel} (1); a \code{cl} given to
#'     them takes precedence.}
#'   \item{\code{tolmaric.progress}}{whether \code{kernel_matrix} and
#'     \code{self_kernel} show a progress bar (default: in interactive
#'     sessions outside \command{R CMD check}); the bar itself appears once a
#'     job has run for two seconds (\code{cli.progress_show_after}).}
#'   \item{\code{tolmaric.matrix_route}}{the route of \code{kernel_matrix}
#'     for the substring-weighted kernels: \code{"auto"} (the default) and
#'     \code{"index"} both take the one-index route for every one of them
#'     (constant, exponential, bounded range, k-spectrum), serial or in block
#'     pairs over \code{cores} or \code{cl}; \code{"index"} names that route,
#'     so that a script keeps it should \code{"auto"} ever choose otherwise.
#'     \code{"rows"} takes the row route (one index per row). The
#'     gap-weighted kernel has no index route and goes pair by pair under
#'     every value; \code{self_kernel} does not depend on this option.}
#'   \item{\code{tolmaric.spectrum_profiles}}{on the row route, whether the
#'     k-spectrum matrix is computed from k-mer profiles (\code{TRUE}, the
#'     default) or row by row; \code{self_kernel} computes the k-spectrum
#'     self-kernels from k-mer profiles unless it is \code{FALSE}.}
#'   \item{\code{tolmaric.memory_limit}}{a number of bytes: a kernel matrix
#'     whose computation needs more is refused before any work (as is one
#'     that needs more than the process can still allocate: the memory
#'     available on the machine, or less under a process limit such as
#'     \command{ulimit -v} or a cgroup's \code{memory.max}).}
#' }
#' @keywords internal
#' @useDynLib tolmaric, .registration = TRUE
"_PACKAGE"
