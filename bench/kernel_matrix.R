# kernel_matrix() on 2,000 strings of 200 to 2,000 characters (slices of R's
# own documentation): the spectrum kernel by each of its routes (the default
# one index over the collection, the k-mer profiles, and row by row, serial
# and on 2 cores), next to the same matrix from stringdist q-gram profiles
# (P %*% t(P)); the constant kernel by its default route serial and on 2
# cores (block pairs).  Every route must give the same matrix: a mismatch
# prints equal=no and the script exits with status 1.  About 6 minutes,
# most of it row by row.
# Run: make -C bench run-kernel-matrix   (or R_LIBS=build/rlib Rscript bench/kernel_matrix.R [n])
suppressPackageStartupMessages({
  library(tolmaric)
  library(stringdist)
})
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "result_checks.R"))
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

# kernel_matrix() on one route: "index" (one index over the collection),
# "profiles" (k-mer profiles) or "rows" (one index per row).
on_route <- function(route, ...) {
  old <- switch(route,
                index = options(tolmaric.matrix_route = "index"),
                profiles = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = TRUE),
                rows = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = FALSE))
  on.exit(options(old))
  kernel_matrix(...)
}

# Loads Matrix and stringdist's code before anything is timed.
invisible(on_route("profiles", strs[1:2], kernel = "spectrum", k = 3, progress = FALSE))
invisible(qgram_matrix(strs[1:2], 3L))
for (q in c(3L, 5L)) {
  idx <- timed(on_route("index", strs, kernel = "spectrum", k = q, progress = FALSE))
  prof <- timed(on_route("profiles", strs, kernel = "spectrum", k = q, progress = FALSE))
  ser <- timed(on_route("rows", strs, kernel = "spectrum", k = q, progress = FALSE))
  par <- timed(on_route("rows", strs, kernel = "spectrum", k = q, cores = 2, progress = FALSE))
  peer <- timed(qgram_matrix(strs, q))
  same <- isTRUE(all.equal(unname(idx$value), unname(peer$value), check.attributes = FALSE)) &&
    identical(idx$value, prof$value) && identical(prof$value, ser$value) &&
    identical(ser$value, par$value)
  cat(sprintf("workload=spectrum%d n=%d index_s=%.2f profiles_s=%.2f rowwise_serial_s=%.2f rowwise_2cores_s=%.2f qgram_s=%.2f ratio_qgram_over_index=%.2f ratio_profiles_over_index=%.2f ratio_rowwise_over_index=%.1f speedup_rowwise_2cores=%.2f equal=%s peak_rss_mb=%.0f\n",
              q, n, idx$time, prof$time, ser$time, par$time, peer$time, peer$time / idx$time,
              prof$time / idx$time, ser$time / idx$time, ser$time / par$time, checked(same),
              peak_mb()))
}
ser <- timed(on_route("index", strs, kernel = "constant", progress = FALSE))
par <- timed(on_route("index", strs, kernel = "constant", cores = 2, progress = FALSE))
cat(sprintf("workload=constant route=index n=%d serial_s=%.2f cores2_s=%.2f speedup_2cores=%.2f equal=%s peak_rss_mb=%.0f\n",
            n, ser$time, par$time, ser$time / par$time,
            checked(identical(ser$value, par$value)), peak_mb()))
exit_on_mismatch()
