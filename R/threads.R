#' Threads of the compiled core
#'
#' The number of threads the kernel functions compute with when their
#' \code{threads} argument is left at its default, or what a given count
#' becomes once the limits of the session are applied.
#'
#' The default is the option \code{tolmaric.threads} when it is set (or the
#' older option \code{tolmaric.cores}), else
#' half of the logical cores that \code{parallel::detectCores()} reports (at
#' least one): on a desktop the other half is left to the rest of the
#' session, and on a shared server several such jobs can run side by side.
#' Set \code{options(tolmaric.threads = parallel::detectCores())} to use
#' every core. Whatever the request, the count is capped by the environment
#' variable \env{OMP_THREAD_LIMIT} when it is set and at 2 when
#' \env{_R_CHECK_LIMIT_CORES_} is set (as \command{R CMD check --as-cran}
#' does).
#'
#' Threads share one copy of the sequences and of any index; only the
#' calling thread talks to R, so Ctrl-C and the progress line work as on one
#' thread. Every result is the same, to the last bit (\code{identical()}),
#' whatever the number of threads: each value is computed by one thread in
#' the order a single thread uses.
#' @param threads \code{NULL} for the default described here, or a whole
#'   number from 1 to 1024.
#' @return The number of threads, an integer.
#' @examples
#' tolmaric_threads()
#' tolmaric_threads(64)
#' @export
tolmaric_threads <- function(threads = NULL) .threads(threads)

.max_threads <- 1024L

# The one place where a thread count is decided: the argument, else the
# option tolmaric.threads (or the older tolmaric.cores), else half the
# logical cores; then the session's caps.  `arg` names the argument in messages.
.threads <- function(threads = NULL, arg = "threads") {
  if (is.null(threads)) threads <- getOption("tolmaric.threads", getOption("tolmaric.cores"))
  if (is.null(threads)) threads <- .default_threads()
  ok <- is.numeric(threads) && length(threads) == 1L && !is.na(threads) &&
    threads >= 1 && threads <= .max_threads && threads == trunc(threads)
  if (!ok) {
    stop(sprintf("'%s' must be a whole number from 1 to %d, not %s", arg, .max_threads,
                 if (is.numeric(threads) && length(threads) == 1L) format(threads)
                 else .describe(threads)),
         call. = FALSE)
  }
  min(as.integer(threads), .thread_limit())
}

.default_threads <- function() {
  n <- suppressWarnings(parallel::detectCores(logical = TRUE))
  if (is.na(n) || n < 2L) return(1L)
  as.integer(n %/% 2L)
}

# The cap of the session: OMP_THREAD_LIMIT when it holds a positive whole
# number, 2 under R CMD check (_R_CHECK_LIMIT_CORES_ set to anything but
# "false"), else none.
.thread_limit <- function() {
  cap <- .max_threads
  omp <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT")))
  if (!is.na(omp) && omp >= 1L) cap <- min(cap, omp)
  check <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
  if (nzchar(check) && !identical(tolower(check), "false")) cap <- min(cap, 2L)
  cap
}

# The threads of a kernel_matrix() or self_kernel() call from its `threads`
# argument and `cores`, the older name of the same count (kept so that old
# calls work; forked workers are no longer used for local work).  `cl` is
# checked here too: a cluster brings its own workers, so it is an error
# together with `cores` > 1 as before.
.call_threads <- function(cl, threads, cores) {
  if (!is.null(cl) && !inherits(cl, "cluster")) {
    stop("'cl' must be a cluster made by parallel::makeCluster(), or NULL", call. = FALSE)
  }
  if (!is.null(cores)) {
    .threads(cores, "cores")
    if (!is.null(cl) && cores > 1) {
      stop("give 'cl' or 'cores', not both: 'cl' brings its own workers", call. = FALSE)
    }
    # (compared as asked, before the session's caps)
    if (!is.null(threads) && .threads(threads) > 0L && threads != cores) {
      stop("give 'threads' or 'cores', not both: 'cores' is the older name of 'threads'",
           call. = FALSE)
    }
    threads <- cores
  }
  if (!is.null(cl) && length(cl) == 0L) {
    stop("'cl' is a cluster without workers", call. = FALSE)
  }
  .threads(threads)
}
