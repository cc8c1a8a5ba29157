# kernel_matrix() on 2,000 strings of 200 to 2,000 characters (slices of R's
# own documentation): the spectrum kernel by its default route (k-mer
# profiles) and by the row-wise index route (serial and on 2 cores), next to
# the same matrix from stringdist q-gram profiles (P %*% t(P)); the constant
# kernel serial and on 2 cores.  About 15 minutes.
# Run: make -C bench run-kernel-matrix   (or R_LIBS=build/rlib Rscript bench/kernel_matrix.R [n])
suppressPackageStartupMessages({
  library(tolmaric)
  library(stringdist)
})
args <- commandArgs(TRUE)
n <- if (length(args)) as.integer(args[1]) else 2000L

doc <- paste(unlist(lapply(c("FAQ", "NEWS", "NEWS.0", "NEWS.1"), function(f)
  readLines(file.path(R.home("doc"), f), warn = FALSE))), collapse = "\n")
set.seed(1)
lens <- sample(200:2000, n, replace = TRUE)
starts <- sample.int(nchar(doc) - 2000L, n, replace = TRUE)
strs <- substring(doc, starts, starts + lens - 1L)

peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
}
timed <- function(expr) {
  gc()
  t <- system.time(v <- force(expr))[["elapsed"]]
  list(value = v, time = t)
}

qgram_matrix <- function(strs, q) {
  P <- qgrams(.list = as.list(strs), q = q)
  tcrossprod(P)
}

rowwise <- function(...) {
  op <- options(tolmaric.spectrum_profiles = FALSE)
  on.exit(options(op))
  kernel_matrix(...)
}

# The spectrum kernel: the default route (k-mer count profiles, one sparse
# product) and the row-wise index route, serial and on 2 cores.
for (q in c(3L, 5L)) {
  prof <- timed(kernel_matrix(strs, kernel = "spectrum", param = q, progress = FALSE))
  ser <- timed(rowwise(strs, kernel = "spectrum", param = q, progress = FALSE))
  par <- timed(rowwise(strs, kernel = "spectrum", param = q, cores = 2, progress = FALSE))
  peer <- timed(qgram_matrix(strs, q))
  same <- isTRUE(all.equal(unname(prof$value), unname(peer$value), check.attributes = FALSE)) &&
    identical(prof$value, ser$value) && identical(ser$value, par$value)
  cat(sprintf("workload=spectrum%d n=%d tolmaric_s=%.2f rowwise_serial_s=%.2f rowwise_2cores_s=%.2f qgram_s=%.2f ratio_qgram_over_tolmaric=%.2f ratio_qgram_over_rowwise=%.2f speedup_2cores=%.2f equal=%s peak_rss_mb=%.0f\n",
              q, n, prof$time, ser$time, par$time, peer$time, peer$time / prof$time,
              peer$time / ser$time, ser$time / par$time, if (same) "yes" else "no", peak_mb()))
}
ser <- timed(kernel_matrix(strs, kernel = "constant", progress = FALSE))
par <- timed(kernel_matrix(strs, kernel = "constant", cores = 2, progress = FALSE))
cat(sprintf("workload=constant n=%d tolmaric_serial_s=%.2f tolmaric_2cores_s=%.2f speedup_2cores=%.2f equal=%s peak_rss_mb=%.0f\n",
            n, ser$time, par$time, ser$time / par$time,
            if (identical(ser$value, par$value)) "yes" else "no", peak_mb()))
