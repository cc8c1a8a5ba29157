# Ctrl-C on a PSOCK cluster through real signals.  A master R process of
# its own process group (started under setsid, so that the signal reaches
# nothing else) makes a cluster of 2 local workers, which share its group
# as a terminal's jobs do, and computes kernel matrices on it; each trial
# sends SIGINT after a delay either to the whole group (what Ctrl-C in a
# terminal does) or to the master alone, then times the return of the call
# and checks that the next call on the same cluster computes the right
# matrix.  Both routes of the cluster are tried: the one-index block pairs
# (constant kernel) and the pair chunks (gap-weighted kernel).
#
#   Rscript tools/cluster_interrupt.R [trials per kind, default 3] [library]
#
# Prints one line per trial and a summary; exits with status 1 when a call
# took more than a second to return after the signal, finished instead of
# stopping, or left the cluster unusable.  About 30 s; not part of CI (the
# testthat suite checks the same mechanism with signals sent from inside).
args <- commandArgs(trailingOnly = TRUE)
if (!length(args) || args[1L] != "--master") {
  trials <- if (length(args) >= 1L) args[1L] else "3"
  lib <- normalizePath(if (length(args) >= 2L) args[2L] else "build/rlib")
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (!nzchar(Sys.which("setsid"))) stop("setsid (util-linux) is needed to run the master in its own process group")
  status <- system2("setsid", c("-w", file.path(R.home("bin"), "Rscript"), shQuote(script),
                                "--master", trials, shQuote(lib)))
  quit(status = status)
}
trials <- as.integer(args[2L])
lib <- args[3L]
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(tolmaric))

pgid <- as.integer(strsplit(readLines("/proc/self/stat"), " ")[[1L]][5L])
if (pgid != Sys.getpid()) stop("the master must lead its process group (run without --master)")

set.seed(3)
strings <- function(n, lo, hi) {
  vapply(seq_len(n), function(i) paste(sample(letters[1:8], sample(lo:hi, 1L), TRUE), collapse = ""), "")
}
long <- strings(3000, 200, 1000)     # one-index blocks, about 1.7 s in all
pairs <- strings(250, 150, 400)      # gap-weighted pairs, about 3 s in all
small <- strings(40, 20, 60)
want <- list(constant = kernel_matrix(small, kernel = "constant", progress = FALSE),
             gap = kernel_matrix(small, kernel = "gap", k = 1:2, progress = FALSE))

cl <- parallel::makeCluster(2L)
invisible(parallel::clusterCall(cl, function(l) .libPaths(c(l, .libPaths())), lib))

# Sends SIGINT to `target` (a pid, or minus the group id) after `after`
# seconds from a child shell, noting the time first.
interrupt_after <- function(after, target, expr) {
  stamp <- tempfile()
  system(sprintf("(sleep %g; date +%%s.%%N > %s; kill -s INT -- %d) >/dev/null 2>&1 &", after, stamp, target),
         wait = TRUE)
  got <- tryCatch({
    force(expr)
    "finished"
  }, interrupt = function(e) "interrupted",
     error = function(e) paste("error:", conditionMessage(e)))
  back <- as.numeric(Sys.time())
  # (a call that ended before the signal meets it here)
  tryCatch(for (i in 1:100) if (file.exists(stamp) && length(readLines(stamp))) break else Sys.sleep(0.02),
           interrupt = function(e) NULL)
  sent <- as.numeric(readLines(stamp))
  unlink(stamp)
  list(outcome = got, delay = back - sent)
}

fails <- 0L
delays <- numeric(0)
i <- 0L
for (route in c("constant", "gap")) {
  for (to in rep(c("group", "master"), trials)) {
    i <- i + 1L
    after <- c(0.2, 0.6, 0.4, 0.9)[(i - 1L) %% 4L + 1L]
    target <- if (to == "group") -pgid else Sys.getpid()
    r <- interrupt_after(after, target, {
      if (route == "constant") kernel_matrix(long, kernel = "constant", cl = cl, progress = FALSE)
      else kernel_matrix(pairs, kernel = "gap", k = 1:2, cl = cl, progress = FALSE)
    })
    Sys.sleep(0.1)  # a stray signal of the group would land here, outside the next call
    nxt <- tryCatch({
      m <- if (route == "constant") kernel_matrix(small, kernel = "constant", cl = cl, progress = FALSE)
           else kernel_matrix(small, kernel = "gap", k = 1:2, cl = cl, progress = FALSE)
      if (identical(m, want[[route]])) "usable" else "wrong values"
    }, error = function(e) paste("broken:", conditionMessage(e)),
       interrupt = function(e) "interrupted again")
    ok <- r$outcome == "interrupted" && r$delay < 1 && nxt == "usable"
    if (!ok) fails <- fails + 1L
    delays <- c(delays, r$delay)
    cat(sprintf("trial=%d route=%s signal=%s after_s=%g outcome=%s delay_s=%.3f next_call=%s%s\n",
                i, route, to, after, r$outcome, r$delay, nxt, if (ok) "" else "  FAIL"))
  }
}
cat(sprintf("summary trials=%d failures=%d median_delay_s=%.3f max_delay_s=%.3f\n",
            i, fails, median(delays), max(delays)))
try(parallel::stopCluster(cl), silent = TRUE)
quit(status = if (fails) 1L else 0L)
