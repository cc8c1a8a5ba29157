# Result checks of the R benchmarks.  A line shows its check (equal=yes or
# no, usable=TRUE or FALSE, ...); a failed check makes the script exit with
# status 1 once every line is printed, as the C++ benchmarks do, so that a
# run of `make bench` stops on a wrong result instead of timing it.
failed_checks <- 0L

# Counts a failed check; returns `yes` or `no` for the line.
checked <- function(ok, yes = "yes", no = "no") {
  ok <- isTRUE(ok)
  if (!ok) failed_checks <<- failed_checks + 1L
  if (ok) yes else no
}

# Exits with status 1 when a check failed (called last).
exit_on_mismatch <- function() {
  if (failed_checks > 0L) {
    message(sprintf("%d result check(s) failed", failed_checks))
    quit(save = "no", status = 1L)
  }
  invisible()
}
