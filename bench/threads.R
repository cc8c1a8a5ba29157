# Thread scaling of the kernel functions, beside the machine's own scaling
# of a plain CPU loop on the thread pool, measured just before each
# workload (on a shared or loaded machine the loop shows what it delivers;
# read each workload's speed-up against the loop's, column vs_loop):
#   gap300   kernel_matrix() of 300 English strings of 100 to 500
#            characters, gap-weighted kernel k = 1..5, lambda = 0.5;
#   index    the one-index constant matrix of 8,000 English strings of 300
#            to 1,500 characters (the core alone, through threads_bench,
#            which also times the sort and the LCP pass: they stay serial);
#   word     word_kernel() of a 1.5 MB text against 60,000 strings of 500
#            characters (the whole call, text coding and index included,
#            and the entry alone on coded inputs).
# Every result must be identical() to the one-thread result; the script
# exits with status 1 otherwise.  Each line: workload, threads, time,
# speed-up and efficiency against one thread, the loop's speed-up on as many
# threads, and the ratio of the two.
# Run: make -C bench run-threads
#      (or R_LIBS=build/rlib Rscript bench/threads.R build/bench/threads_bench 1,2,4,8,15)
suppressPackageStartupMessages(library(tolmaric))
args <- commandArgs(TRUE)
prog <- if (length(args)) args[1] else "../build/bench/threads_bench"
counts <- if (length(args) > 1L) as.integer(strsplit(args[2], ",")[[1]]) else c(1L, 2L, 4L, 8L, 15L)
if (counts[1] != 1L) counts <- c(1L, counts)
failed <- FALSE

doc <- paste(unlist(lapply(c("FAQ", "NEWS", "NEWS.0", "NEWS.1"), function(f)
  readLines(file.path(R.home("doc"), f), warn = FALSE))), collapse = " ")
# ASCII, so that substring() does not walk a multibyte string every time.
doc <- iconv(doc, to = "ASCII", sub = " ")
slices <- function(n, lo, hi, seed) {
  set.seed(seed)
  lens <- sample(lo:hi, n, replace = TRUE)
  starts <- sample.int(nchar(doc) - hi, n, replace = TRUE)
  substring(doc, starts, starts + lens - 1L)
}

loop_times <- function() {
  out <- system2(prog, c("loop", counts), stdout = TRUE)
  as.numeric(sub(".*time_s=", "", out))
}

report <- function(workload, times, same) {
  loop <- loop_times()
  for (k in seq_along(counts)) {
    s <- times[1] / times[k]
    ls <- loop[1] / loop[k]
    cat(sprintf("workload=%s threads=%d time_s=%.3f speedup=%.2f efficiency=%.2f loop_speedup=%.2f vs_loop=%.2f identical=%s\n",
                workload, counts[k], times[k], s, s / counts[k], ls, s / ls, same[k]))
  }
  if (!all(same)) failed <<- TRUE
}

timed <- function(f) {
  gc()
  t <- system.time(v <- f())[["elapsed"]]
  list(value = v, time = t)
}

run <- function(workload, f) {
  ref <- NULL
  times <- same <- numeric(0)
  for (t in counts) {
    r <- timed(function() f(t))
    if (is.null(ref)) ref <- r$value
    times <- c(times, r$time)
    same <- c(same, identical(r$value, ref))
  }
  report(workload, times, as.logical(same))
}

# gap300
x <- slices(300, 100, 500, 1)
kern <- gap_weighted_kernel(k = 1:5, lambda = 0.5)
run("gap300", function(t) kernel_matrix(x, kernel = kern, threads = t))

# index: the coded collection to a file, the core's times from threads_bench
x <- slices(8000, 300, 1500, 2)
codes <- unname(tolmaric:::.word_codes(tolmaric:::.sequence_collection(x, "x")))
file <- tempfile(fileext = ".bin")
con <- file(file, "wb")
writeBin(c(length(codes), lengths(codes)), con, size = 4L)
writeBin(unlist(codes, use.names = FALSE), con, size = 4L)
close(con)
out <- system2(prog, c("index", file, counts), stdout = TRUE)
unlink(file)
serial <- out[1]
lines <- out[-1]
times <- as.numeric(sub(".*time_s=([0-9.]+).*", "\\1", lines))
same <- grepl("identical=TRUE", lines)
report("index8000", times, same)
sort_s <- as.numeric(sub(".*sort_s=([0-9.]+).*", "\\1", serial))
lcp_s <- as.numeric(sub(".*lcp_s=([0-9.]+).*", "\\1", serial))
k <- length(counts)
# The serial share by Amdahl's law from the largest count, against the
# loop's own shortfall there.
amdahl <- (counts[k] * times[k] / times[1] - 1) / (counts[k] - 1)
cat(sprintf("workload=index8000_serial sort_s=%.3f lcp_s=%.3f sort_lcp_share=%.3f amdahl_serial_share_at_%d=%.3f\n",
            sort_s, lcp_s, (sort_s + lcp_s) / times[1], counts[k], amdahl))
rm(codes)

# word: the whole call, then the entry alone on coded inputs
text <- substring(doc, 1, 1.5e6)
x <- slices(60000, 500, 500, 3)
run("word60000", function(t) word_kernel(text, x, "exponential", lambda = 0.9, threads = t))
coded <- tolmaric:::.word_codes(c(list(tolmaric:::.single_sequence(text, "text")),
                                  tolmaric:::.sequence_collection(x, "x")))
tc <- c(coded[[1L]], 10L)
seqs <- unname(coded[-1L])
lens <- lengths(seqs)
run("word60000_entry", function(t) {
  .Call("wordkernel_threads", tc, seqs, length(seqs), length(tc), lens, 2L, 0.9, as.integer(t),
        PACKAGE = "tolmaric")
})
if (failed) {
  cat("MISMATCH: a threaded result differs from the one-thread result\n")
  quit(status = 1)
}
