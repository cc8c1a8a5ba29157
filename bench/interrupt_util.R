# Ctrl-C from outside, for the interrupt benchmarks (gap_interrupt.R,
# index_interrupt.R): evaluates `expr` while a child process sends SIGINT
# to this R process after `after` seconds, noting the time of the signal
# first.  Returns the outcome ("finished" or "interrupted") and the delay
# from the signal to the return of the interrupted call.
interrupt_after <- function(after, expr) {
  stamp <- tempfile()
  system(sprintf("(sleep %g; date +%%s.%%N > %s; kill -INT %d)", after, stamp, Sys.getpid()),
         wait = FALSE)
  got <- tryCatch({
    force(expr)
    "finished"
  }, interrupt = function(e) "interrupted")
  back <- as.numeric(Sys.time())
  Sys.sleep(0.05)  # the stamp is written before the signal
  sent <- as.numeric(readLines(stamp))
  unlink(stamp)
  list(outcome = got, delay = back - sent)
}

# The resident size of this process in MB.
rss_mb <- function() {
  st <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", st, value = TRUE))) / 1024
}
