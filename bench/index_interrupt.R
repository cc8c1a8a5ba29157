# Ctrl-C during a one-index kernel_matrix(): one R session starts the
# constant-weight matrix of 8,000 English slices (about 30 s uninterrupted)
# several times; each time a child process sends SIGINT to this R process
# after a delay chosen to land in another phase (the sort, the LCP pass,
# the walk, the dense products).  Prints per repeat the time from the signal
# to the return of the interrupted call and the process size after gc(),
# then the median and the largest delay, the growth of the process size,
# and whether the session still computes a matrix.
#   make -C bench run-index-interrupt, or
#   Rscript bench/index_interrupt.R [delays in seconds, comma-separated]
suppressPackageStartupMessages(library(tolmaric))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "collections.R"))
source(file.path(dirname(script), "interrupt_util.R"))
source(file.path(dirname(script), "result_checks.R"))
args <- commandArgs(trailingOnly = TRUE)
delays <- if (length(args)) as.numeric(strsplit(args[1], ",")[[1]]) else c(0.5, 1.5, 3, 6, 10, 15, 20)
x <- english(8000)
options(tolmaric.matrix_route = "index")

invisible(gc())
rss0 <- rss_mb()
delay <- rss <- numeric(length(delays))
for (i in seq_along(delays)) {
  r <- interrupt_after(delays[i], kernel_matrix(x, kernel = "constant", progress = FALSE))
  got <- r$outcome
  delay[i] <- r$delay
  invisible(gc())
  rss[i] <- rss_mb()
  cat(sprintf("after_s=%g outcome=%s delay_s=%.3f rss_mb=%.1f\n", delays[i], got, delay[i], rss[i]))
}
# The session still computes, and gets the row route's values.
y <- english(60, seed = 9)
ok <- checked(identical(kernel_matrix(y, kernel = "constant", progress = FALSE),
                        {
                          options(tolmaric.matrix_route = "rows")
                          kernel_matrix(y, kernel = "constant", progress = FALSE)
                        }), TRUE, FALSE)
cat(sprintf("summary n=8000 repeats=%d median_delay_s=%.3f max_delay_s=%.3f rss_start_mb=%.1f rss_last_mb=%.1f usable=%s\n",
            length(delays), median(delay), max(delay), rss0, rss[length(rss)], ok))
exit_on_mismatch()
