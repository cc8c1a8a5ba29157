# kernel_matrix() speed-up per core count: the gap-weighted matrix of 300
# English strings (lines of R's own documentation, 60 to 80 characters, or
# with TOLMARIC_BENCH_LONG=1 slices of 150 to 250 characters),
# k = 1..5, lambda = 0.5, on one thread and on 2, 4, 8, 15 threads and on PSOCK
# clusters of 2 and 15 workers, each the median of `reps` runs; every result
# must equal the serial one.  Beside it, the same core counts running a
# fixed CPU-bound R loop per worker (no scheduling at all), which shows how
# far the machine itself scales at that moment: on a shared machine the
# ratio of the two speed-ups is the scheduler's own efficiency.  About two
# minutes.
# Run: make -C bench run-kernel-matrix-parallel
#      (or R_LIBS=build/rlib Rscript bench/kernel_matrix_parallel.R [reps] [cores...])
suppressPackageStartupMessages(library(tolmaric))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "result_checks.R"))
args <- commandArgs(TRUE)
reps <- if (length(args)) as.integer(args[1]) else 3L
counts <- if (length(args) > 1L) as.integer(args[-1]) else c(2L, 4L, 8L, 15L)

doc <- unlist(lapply(c("FAQ", "NEWS"), function(f)
  readLines(file.path(R.home("doc"), f), warn = FALSE)))
set.seed(1)
if (nzchar(Sys.getenv("TOLMARIC_BENCH_LONG"))) {
  text <- paste(trimws(doc), collapse = " ")
  lens <- sample(150:250, 300, replace = TRUE)
  starts <- sample.int(nchar(text) - 250L, 300)
  strs <- substring(text, starts, starts + lens - 1L)
} else {
  doc <- unique(trimws(doc))
  doc <- doc[nchar(doc) >= 60 & nchar(doc) <= 80]
  strs <- sample(doc, 300)
}
kern <- gap_weighted_kernel(k = 1:5, lambda = 0.5)

median_time <- function(f) {
  times <- numeric(reps)
  for (r in seq_len(reps)) {
    gc()
    times[r] <- system.time(v <- f())[["elapsed"]]
  }
  list(value = v, time = stats::median(times))
}

# The machine's own scaling: each of w workers runs the same fixed loop.
spin <- function(i) {
  s <- 0
  for (j in 1:2e7) s <- s + j
  s
}
machine_time <- function(w) {
  median_time(function() parallel::mclapply(seq_len(w), spin, mc.cores = w))$time
}
load_avg <- function() strsplit(readLines("/proc/loadavg"), " ")[[1]][1]

serial <- median_time(function() kernel_matrix(strs, kernel = kern, threads = 1, progress = FALSE))
cat(sprintf("workload=gap_matrix n=%d mean_chars=%.0f k=1:5 serial_s=%.2f\n", length(strs),
            mean(nchar(strs)), serial$time))
for (w in counts) {
  thr <- median_time(function() kernel_matrix(strs, kernel = kern, threads = w, progress = FALSE))
  # Ideal speed-up w, scaled by how much slower each worker runs when w run
  # at once (measured right after, one worker and then w).
  machine <- w * machine_time(1L) / machine_time(w)
  cat(sprintf("workload=gap_matrix route=threads threads=%d time_s=%.2f speedup=%.2f machine_speedup=%.2f efficiency_vs_machine=%.2f equal=%s load=%s\n",
              w, thr$time, serial$time / thr$time, machine, serial$time / thr$time / machine,
              checked(identical(thr$value, serial$value)), load_avg()))
}
for (w in intersect(c(2L, 15L), c(2L, counts))) {
  cl <- parallel::makeCluster(w)
  invisible(parallel::clusterCall(cl, function(lib) .libPaths(lib), .libPaths()))
  psock <- median_time(function() kernel_matrix(strs, kernel = kern, cl = cl, progress = FALSE))
  parallel::stopCluster(cl)
  cat(sprintf("workload=gap_matrix route=psock workers=%d time_s=%.2f speedup=%.2f equal=%s\n",
              w, psock$time, serial$time / psock$time,
              checked(identical(psock$value, serial$value))))
}
exit_on_mismatch()
