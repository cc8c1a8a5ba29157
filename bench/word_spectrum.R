# k-spectrum kernel (k = 3, 5) of 1,000 slices of R's documentation against
# R's own NEWS.1..3: word_kernel() (the whole call, symbol coding in R
# included) next to the q-gram route an R user would write with stringdist
# (the text's profile once in a hashed environment, then per sequence its
# profile and hashed look-ups).  Results are checked to agree first; the
# routes then run in turn for `reps` rounds, and the ratio is the median of
# the rounds' ratios.
# Run: make -C bench run-word-spectrum  (or R_LIBS=build/rlib Rscript bench/word_spectrum.R [reps])
suppressPackageStartupMessages({
  library(tolmaric)
  library(stringdist)
})
args <- commandArgs(TRUE)
reps <- if (length(args)) as.integer(args[1]) else 5L

read_joined <- function(files) {
  paste(unlist(lapply(files, function(f) readLines(file.path(R.home("doc"), f), warn = FALSE))),
        collapse = "\n")
}
text <- read_joined(c("NEWS.1", "NEWS.2", "NEWS.3"))
pool <- read_joined(c("FAQ", "NEWS", "NEWS.0"))
n_seq <- 1000L
len <- 1000L
starts <- round(seq(1, nchar(pool) - len + 1, length.out = n_seq))
x <- substring(pool, starts, starts + len - 1L)

# The symbols as the entry sees them (one dense map into 1..65535 without
# 10, sentinel appended), to time the entry apart from the R-side coding.
precode <- function(text, x) {
  keys <- c(list(utf8ToInt(text)), lapply(x, utf8ToInt))
  alphabet <- sort(unique(unlist(keys)))
  codes <- lapply(keys, function(k) { m <- match(k, alphabet); m + (m >= 10L) })
  list(text = c(codes[[1L]], 10L), seqs = codes[-1L])
}
entry_call <- function(pc, k) {
  .Call("wordkernel", pc$text, pc$seqs, length(pc$seqs), length(pc$text), lengths(pc$seqs),
        3L, as.double(k), PACKAGE = "tolmaric")
}

qgram_route <- function(text, x, q) {
  prof <- qgrams(text, q = q)
  env <- list2env(setNames(as.list(as.numeric(prof[1L, ])), colnames(prof)),
                  envir = new.env(hash = TRUE, size = ncol(prof)))
  vapply(x, function(s) {
    p <- qgrams(s, q = q)
    if (!length(p)) return(0)
    hits <- unlist(mget(colnames(p), envir = env, ifnotfound = list(0)), use.names = FALSE)
    sum(as.numeric(p[1L, ]) * hits)
  }, 0, USE.NAMES = FALSE)
}

# Peak resident memory of the process since the last reset (Linux).
reset_peak <- function() try(writeLines("5", "/proc/self/clear_refs"), silent = TRUE)
peak_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", st, value = TRUE))) / 1024
}
# One timed run of f with its peak RSS.
timed <- function(f) {
  invisible(gc())
  reset_peak()
  t <- system.time(v <- f())[["elapsed"]]
  list(value = v, time = t, peak = peak_mb())
}
# The routes are run in turn, `reps` rounds, so that all of them see the same
# machine conditions; each round gives a ratio, and the medians are reported.
measure_rounds <- function(routes) {
  runs <- replicate(reps, lapply(routes, timed), simplify = FALSE)
  lapply(setNames(names(routes), names(routes)), function(r) {
    list(times = vapply(runs, function(x) x[[r]]$time, 0),
         peak = max(vapply(runs, function(x) x[[r]]$peak, 0)))
  })
}

invisible(gc())
base_mb <- { reset_peak(); peak_mb() }
for (k in c(3L, 5L)) {
  ours <- word_kernel(text, x, type = "spectrum", param = k)
  peer <- qgram_route(text, x, k)
  agree <- isTRUE(all.equal(ours, peer, tolerance = 1e-12))
  pc <- precode(text, x)
  agree <- agree && isTRUE(all.equal(entry_call(pc, k), ours, tolerance = 0))
  if (!agree) stop(sprintf("spectrum k=%d: word_kernel, the entry and the q-gram route disagree", k))
  m <- measure_rounds(list(
    ours = function() word_kernel(text, x, type = "spectrum", param = k),
    entry = function() entry_call(pc, k),
    peer = function() qgram_route(text, x, k)))
  a <- list(time = median(m$ours$times), peak = m$ours$peak)
  e <- list(time = median(m$entry$times))
  b <- list(time = median(m$peer$times), peak = m$peer$peak)
  ratio <- median(m$peer$times / m$ours$times)
  if (nzchar(Sys.getenv("TOLMARIC_BENCH_ROUNDS"))) print(rbind(ours = m$ours$times, entry = m$entry$times, peer = m$peer$times))
  cat(sprintf(paste0("workload=word_spectrum k=%d text_chars=%d seqs=%d seq_chars=%d reps=%d ",
                     "word_kernel_s=%.3f entry_only_s=%.3f r_coding_s=%.3f qgram_s=%.3f ",
                     "ratio_qgram_over_word_kernel=%.2f target=%d ",
                     "agree=%s base_rss_mb=%.0f word_kernel_peak_rss_mb=%.0f qgram_peak_rss_mb=%.0f\n"),
              k, nchar(text), n_seq, len, reps, a$time, e$time, a$time - e$time, b$time, ratio,
              if (k == 3L) 3L else 6L, if (agree) "yes" else "no", base_mb, a$peak, b$peak))
}
