# How fast a long wordkernel call stops on Ctrl-C.
#
#   R_LIBS=build/rlib Rscript bench/word_interrupt.R [N] [DELAYS]
#
# Runs .Call("wordkernel") on a text of N random symbols (default 5e7) and
# one sequence of N/5 symbols, once uninterrupted, then once per delay in
# DELAYS (seconds, comma-separated; default: spread over the uninterrupted
# run) with a forked child that sends SIGINT to this process after that
# delay.  Prints one key=value line per run: the delay, when the interrupt
# arrived in R and the latency between them.  A latency well below a second
# means the step that was running reports its progress.
suppressPackageStartupMessages(library(tolmaric))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[1L]) else 5e7
delays <- if (length(args) >= 2L) as.numeric(strsplit(args[2L], ",")[[1L]]) else NULL

set.seed(1)
text <- c(sample.int(4L, n, replace = TRUE) + 10L, 10L)
seqs <- list(sample.int(4L, n / 5, replace = TRUE) + 10L)
run <- function() {
  .Call("wordkernel", text, seqs, 1L, length(text), lengths(seqs), 2L, 2, PACKAGE = "tolmaric")
}

t0 <- proc.time()[["elapsed"]]
invisible(run())
total <- proc.time()[["elapsed"]] - t0
cat(sprintf("workload=wordkernel_interrupt n=%g run_s=%.2f\n", n, total))
if (is.null(delays)) delays <- round(total * c(0.1, 0.3, 0.5, 0.7, 0.85, 0.95), 1)

pid <- Sys.getpid()
for (d in delays) {
  invisible(gc())
  t0 <- proc.time()[["elapsed"]]
  child <- parallel::mcparallel({ Sys.sleep(d); tools::pskill(pid, tools::SIGINT); 0 },
                                detached = TRUE)
  got <- tryCatch({ run(); NA_real_ }, interrupt = function(e) proc.time()[["elapsed"]] - t0)
  if (is.na(got)) {
    cat(sprintf("workload=wordkernel_interrupt delay_s=%.1f finished_before_signal=1\n", d))
    Sys.sleep(max(0, d - (proc.time()[["elapsed"]] - t0)) + 0.5)
  } else {
    cat(sprintf("workload=wordkernel_interrupt delay_s=%.1f stopped_at_s=%.2f latency_s=%.2f\n",
                d, got, got - d))
  }
}
