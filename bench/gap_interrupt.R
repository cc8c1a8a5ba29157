# Ctrl-C during gap_kernel(): one R session starts a gap_kernel() of two
# 30,000-symbol sequences 20 times; each time a child process sends SIGINT
# to this R process after 1 s.  Prints per repeat the time from the signal
# to the return of the interrupted call, and the process size, then the
# median and the largest delay and the growth of the process size.
# Letters take the sparse route; "dna" (four letters) the dense one.
#   make -C bench run-gap-interrupt, or
#   Rscript bench/gap_interrupt.R [repeats] [letters|dna]
# (gc() before each size, so that only memory still held is counted)
suppressPackageStartupMessages(library(tolmaric))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "interrupt_util.R"))
source(file.path(dirname(script), "result_checks.R"))
args <- commandArgs(trailingOnly = TRUE)
repeats <- if (length(args)) as.integer(args[1]) else 20L
alphabet <- if (length(args) > 1L && args[2] == "dna") c("a", "c", "g", "t") else letters
set.seed(1)
x <- paste(sample(alphabet, 30000, TRUE), collapse = "")
y <- paste(sample(alphabet, 30000, TRUE), collapse = "")

delay <- numeric(repeats)
rss <- numeric(repeats)
for (i in seq_len(repeats)) {
  r <- interrupt_after(1, gap_kernel(x, y, k = 1:5, lambda = 0.5))
  got <- r$outcome
  delay[i] <- r$delay
  invisible(gc())
  rss[i] <- rss_mb()
  cat(sprintf("repeat=%d outcome=%s delay_s=%.3f rss_mb=%.1f\n", i, got, delay[i], rss[i]))
}
# The session still computes.
ok <- checked(identical(gap_kernel("ab", "acb", k = 1:2), c(2, 0.5)), TRUE, FALSE)
cat(sprintf("summary alphabet=%d repeats=%d median_delay_s=%.3f max_delay_s=%.3f rss_first_mb=%.1f rss_last_mb=%.1f usable=%s\n",
            length(alphabet), repeats, median(delay), max(delay), rss[1], rss[repeats], ok))
exit_on_mismatch()
