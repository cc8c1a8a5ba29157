# kernel_matrix() by the one-index route against the row route, in the same
# run: English n = 500, 1,000, 2,000 (slices of R's own documentation of
# 200 to 2,000 characters), DNA n = 1,000 of 1,000, and a near-duplicate
# collection (500 overlapping slices of one 5,000-character text), for the
# constant, exponential (lambda = 2) and bounded-range (k = 5) kernels; then
# n = 8,000 English by the one-index route alone, and the k-spectrum matrix
# by the one index against the k-mer profiles (the one-index and profile
# times are medians of three runs); last, 500 test strings against the
# 2,000 training strings beside the square training matrix.  Each case runs in a process
# of its own, so that its peak memory is its own; one line per case.
# The row route takes about 100 s per matrix at n = 2,000: about 25 minutes
# in all serially; ROW_CORES=4 runs the row route on 4 forked cores (the
# line says so and the ratio is then against that time).
# Run: make -C bench run-index-matrix
#      (or R_LIBS=build/rlib Rscript bench/index_matrix.R [case type])
suppressPackageStartupMessages(library(tolmaric))
args <- commandArgs(TRUE)

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "collections.R"))
source(file.path(dirname(script), "result_checks.R"))
kernels <- list(constant = substring_kernel("constant"),
                exponential = substring_kernel("exponential", 2),
                boundrange = substring_kernel("boundrange", 5),
                spectrum3 = substring_kernel("spectrum", 3),
                spectrum5 = substring_kernel("spectrum", 5))

peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
}
timed <- function(expr) {
  t <- system.time(v <- force(expr))[["elapsed"]]
  list(value = v, time = t)
}
# `expr` on one route of kernel_matrix(): "index" (one index over the
# collection), "profiles" (the k-spectrum kernel from k-mer profiles) or
# "rows" (one index per row).
with_route <- function(route, expr) {
  old <- switch(route,
                index = options(tolmaric.matrix_route = "index"),
                profiles = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = TRUE),
                rows = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = FALSE))
  on.exit(options(old))
  expr
}
# "identical", or the largest relative difference for a weighting that is
# not whole-number.  Non-finite entries in other places, a whole-number
# matrix that is not identical, or a relative difference above 1e-12 is a
# failed check ("no").
compare <- function(a, b, whole) {
  if (identical(a, b)) return("identical")
  ok <- is.finite(b)
  diff <- if (identical(is.finite(a), ok)) max(0, abs(a[ok] - b[ok]) / pmax(abs(b[ok]), 1e-300)) else Inf
  checked(!whole && diff <= 1e-12, sprintf("max_rel_diff=%.1e", diff))
}
whole_weights <- function(type) type != "exponential"

# The elapsed times of `times` calls of f().
run_times <- function(f, times) vapply(seq_len(times), function(i) timed(f())$time, numeric(1))

one_case <- function(name, type) {
  strs <- collection(name)
  k <- kernels[[type]]
  symbols <- sum(nchar(strs))
  invisible(gc())
  base <- peak_mb()
  idx <- timed(with_route("index", kernel_matrix(strs, kernel = k, progress = FALSE)))
  peak <- peak_mb()
  # A run of a second or less is at the mercy of the machine's other
  # work: the median of three is reported (the row route, minutes long,
  # runs once).
  runs <- idx$time
  if (name != "english8000") {
    runs <- c(runs, run_times(function() with_route("index", kernel_matrix(strs, kernel = k, progress = FALSE)), 2))
    idx$time <- stats::median(runs)
  }
  line <- sprintf("workload=%s type=%s n=%d symbols=%d index_s=%.2f index_runs=%s peak_rss_mb=%.0f above_start_mb=%.0f result_mb=%.0f",
                  name, type, length(strs), symbols, idx$time, paste(sprintf("%.2f", runs), collapse = "/"),
                  peak, peak - base, 8 * length(strs)^2 / 2^20)
  if (name == "english8000") return(cat(line, "\n", sep = ""))
  if (startsWith(type, "spectrum")) {
    # The profiles' first call loads Matrix (about a second): loaded before
    # the timed calls, which are medians of three as the index's.
    loadNamespace("Matrix")
    prof_run <- function() with_route("profiles", kernel_matrix(strs, kernel = k, progress = FALSE))
    prof <- timed(prof_run())
    prof$time <- stats::median(c(prof$time, run_times(prof_run, 2)))
    return(cat(sprintf("%s profiles_s=%.2f ratio_profiles_over_index=%.2f equal=%s\n", line,
                       prof$time, prof$time / idx$time, compare(idx$value, prof$value, TRUE))))
  }
  cores <- as.integer(Sys.getenv("ROW_CORES", "1"))
  rows <- timed(with_route("rows", kernel_matrix(strs, kernel = k, cores = cores, progress = FALSE)))
  cat(sprintf("%s rows_s=%.2f row_cores=%d ratio_rows_over_index=%.1f equal=%s\n", line,
              rows$time, cores, rows$time / idx$time,
              compare(idx$value, rows$value, whole_weights(type))))
}

# A test set scored against a training set: 500 strings against the 2,000
# of english2000, one index over both, against the square training matrix
# (medians of three), and the rectangle's equality with the row route.
cross_case <- function(type) {
  train <- english(2000)
  test <- english(500, seed = 7)
  k <- kernels[[type]]
  med <- function(f) stats::median(run_times(f, 3))
  sq <- med(function() with_route("index", kernel_matrix(train, kernel = k, progress = FALSE)))
  rc <- med(function() with_route("index", kernel_matrix(test, train, kernel = k, progress = FALSE)))
  a <- with_route("index", kernel_matrix(test[1:50], train, kernel = k, progress = FALSE))
  b <- with_route("rows", kernel_matrix(test[1:50], train, kernel = k, progress = FALSE))
  cat(sprintf("workload=cross500x2000 type=%s square2000_s=%.2f cross_s=%.2f ratio_cross_over_square=%.2f equal_first50=%s\n",
              type, sq, rc, rc / sq, compare(a, b, whole_weights(type))))
}

if (length(args) >= 2L && args[1] == "cross") {
  cross_case(args[2])
} else if (length(args) >= 2L) {
  one_case(args[1], args[2])
} else {
  cases <- c(
    outer(c("english500", "english1000", "english2000", "dna1000", "neardup500"),
          c("constant", "exponential", "boundrange"), paste),
    "english8000 constant",
    outer(c("english500", "english2000"), c("spectrum3", "spectrum5"), paste),
    paste("cross", c("constant", "exponential", "spectrum5")))
  for (cs in cases) {
    status <- system2(file.path(R.home("bin"), "Rscript"), c(script, strsplit(cs, " ")[[1]]))
    checked(identical(as.integer(status), 0L))
  }
}
exit_on_mismatch()
