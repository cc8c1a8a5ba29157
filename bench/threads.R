# Thread scaling of the kernel functions, beside the machine's own scaling
# of two plain CPU loops on the thread pool, each measured just before the
# workload's run on as many threads (on a shared or loaded machine the
# loops show what it delivers; read each workload's speed-up against
# theirs, columns vs_loop and vs_busy).  "loop" is one chain of dependent
# steps, which leaves the core's arithmetic units mostly idle; "busy" keeps
# them full.  Cores that share their units with other work (hyper-threads
# of a host under load) scale the first and not the second, and real work
# lies between the two:
#   gap300   kernel_matrix() of 300 English strings of 100 to 500
#            characters, gap-weighted kernel k = 1..5, lambda = 0.5; beside
#            it gap300_pair, the pair program on one pair of median length
#            repeated on the pool (threads_bench gappair): what the machine
#            delivers to that program, whose speed-up bounds the matrix's
#            (column vs_pair of the line gap300_vs_pair);
#   index    the one-index constant matrix of 8,000 English strings of 300
#            to 1,500 characters (the core alone, through threads_bench,
#            which also times the sort and the LCP pass alone on one
#            thread); index8000_phases, the seconds of each phase inside
#            the call at each count and the share of the steps that stay
#            on the calling thread (the sort, the cut of the interval tree);
#            index8000_coding, the coding of the strings in R and in
#            compiled code, and the whole kernel_matrix() call with each
#            (at the largest count of at most 8);
#   word     word_kernel() of a 1.5 MB text against 60,000 strings of 500
#            characters (the whole call, text coding and index included,
#            and the entry alone on coded inputs); word60000_serial times
#            the steps that stay on one thread (the entry's coding of the
#            strings, the index) and their share of the one-thread call,
#            beside R's coding of the same strings (r_coding_s), which
#            word_kernel() takes only for inputs the entry leaves to it.
# Every result must be identical() to the one-thread result; the script
# exits with status 1 otherwise.  Each line: workload, threads, time,
# speed-up and efficiency against one thread, each loop's speed-up on as
# many threads, and the ratios of the workload's to them.
# Run: make -C bench run-threads  (THREADS_WORKLOADS=gap,word for some)
#      (or R_LIBS=build/rlib Rscript bench/threads.R build/bench/threads_bench 1,2,4,8,15 gap,index,word)
suppressPackageStartupMessages(library(tolmaric))
args <- commandArgs(TRUE)
prog <- if (length(args)) args[1] else "../build/bench/threads_bench"
counts <- if (length(args) > 1L) as.integer(strsplit(args[2], ",")[[1]]) else c(1L, 2L, 4L, 8L, 15L)
if (counts[1] != 1L) counts <- c(1L, counts)
# Every workload runs on these counts in this order: one thread first and
# once more at the end, and the faster of the two one-thread runs is the
# reference (on this machine one run alone can be a third slower than the
# next one, which would flatter every speed-up).
runs <- c(counts, 1L)
workloads <- if (length(args) > 2L) strsplit(args[3], ",")[[1]] else c("gap", "index", "word")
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

# Seconds of the two plain loops (threads_bench loop): "loop", one chain of
# dependent steps, and "busy", sixteen independent chains that keep the
# core's arithmetic units full; from lines "loop threads=.. time_s=..".
loop_lines <- function(lines) {
  pick <- function(key) as.numeric(sub(".*time_s=([0-9.]+).*", "\\1", grep(sprintf("^%s ", key), lines, value = TRUE)))
  cbind(loop = pick("loop"), busy = pick("busy"))
}
loops_at <- function(t) loop_lines(system2(prog, c("loop", t), stdout = TRUE))

# One line per count: the workload's speed-up against one thread beside
# the loops' on as many threads, each loop run just before the workload's
# run on that count (loops: a matrix, one row per count).
report <- function(workload, times, same, loops) {
  last <- length(runs)
  cat(sprintf("workload=%s one_thread_runs_s=%.3f,%.3f\n", workload, times[1], times[last]))
  times <- c(min(times[1], times[last]), times[2:(last - 1L)])
  same <- c(same[1] && same[last], same[2:(last - 1L)])
  loops <- rbind(pmin(loops[1, ], loops[last, ]), loops[2:(last - 1L), , drop = FALSE])
  report_times <<- times
  for (k in seq_along(counts)) {
    s <- times[1] / times[k]
    ls <- loops[1, "loop"] / loops[k, "loop"]
    bs <- loops[1, "busy"] / loops[k, "busy"]
    cat(sprintf("workload=%s threads=%d time_s=%.3f speedup=%.2f efficiency=%.2f loop_speedup=%.2f vs_loop=%.2f busy_speedup=%.2f vs_busy=%.2f identical=%s\n",
                workload, counts[k], times[k], s, s / counts[k], ls, s / ls, bs, s / bs, same[k]))
  }
  if (!all(same)) failed <<- TRUE
}

timed <- function(f) {
  gc()
  t <- system.time(v <- f())[["elapsed"]]
  list(value = v, time = t)
}

run <- function(workload, f) {
  # One untimed call first: the first call of a session pays for fresh
  # memory (page faults, the R heap's growth), which would flatter the
  # speed-ups by slowing the one-thread run.
  invisible(f(max(counts)))
  ref <- NULL
  times <- same <- numeric(0)
  loops <- NULL
  for (t in runs) {
    loops <- rbind(loops, loops_at(t))
    r <- timed(function() f(t))
    if (is.null(ref)) ref <- r$value
    times <- c(times, r$time)
    same <- c(same, identical(r$value, ref))
  }
  report(workload, times, as.logical(same), loops)
}
# The times of the last report, one per count (the one-thread time the
# faster of its two runs).
report_times <- NULL

# Writes coded sequences for threads_bench: n, the n lengths, the symbols.
write_codes <- function(codes, file) {
  con <- file(file, "wb")
  writeBin(c(length(codes), lengths(codes)), con, size = 4L)
  writeBin(unlist(codes, use.names = FALSE), con, size = 4L)
  close(con)
}

# Times and identical flags of threads_bench's lines.
bench_lines <- function(lines) {
  list(times = as.numeric(sub(".*time_s=([0-9.]+).*", "\\1", lines)),
       same = grepl("identical=TRUE", lines))
}

if ("gap" %in% workloads) {
  x <- slices(300, 100, 500, 1)
  kern <- gap_weighted_kernel(k = 1:5, lambda = 0.5)
  run("gap300", function(t) kernel_matrix(x, kernel = kern, threads = t))
  gap_times <- report_times
  coded <- tolmaric:::.dense_codes(tolmaric:::.sequence_collection(x, "x"))
  file <- tempfile(fileext = ".bin")
  write_codes(unname(coded$seqs), file)
  out <- system2(prog, c("gappair", file, coded$size, runs), stdout = TRUE)
  unlink(file)
  pair <- bench_lines(grep("^gappair ", out, value = TRUE))
  report("gap300_pair", pair$times, pair$same, loop_lines(out))
  ps <- report_times[1] / report_times
  ms <- gap_times[1] / gap_times
  cat(sprintf("workload=gap300_vs_pair threads=%d speedup=%.2f pair_speedup=%.2f vs_pair=%.2f\n",
              counts, ms, ps, ms / ps), sep = "")
}

# index: the coded collection to a file, the core's times from threads_bench
if ("index" %in% workloads) {
  x <- slices(8000, 300, 1500, 2)
  # The coding of the strings, in R and in compiled code (what
  # kernel_matrix() takes for a character vector), and the whole call at
  # the largest count of at most 8 with each.
  r_coding <- timed(function() unname(tolmaric:::.word_codes(tolmaric:::.sequence_collection(x, "x"))))
  c_coding <- timed(function() tolmaric:::.strings_codes(x, form = "word")$seqs)
  codes <- r_coding$value
  tc <- max(counts[counts <= 8L])
  km <- function() kernel_matrix(x, kernel = substring_kernel("constant"), threads = tc)
  invisible(km())
  c_call <- timed(km)
  old <- options(tolmaric.r_coding = TRUE)
  r_call <- timed(km)
  options(old)
  same <- identical(c_coding$value, codes) && identical(c_call$value, r_call$value)
  cat(sprintf("workload=index8000_coding threads=%d r_coding_s=%.3f c_coding_s=%.3f coding_ratio=%.1f r_coded_call_s=%.3f c_coded_call_s=%.3f call_ratio=%.3f identical=%s\n",
              tc, r_coding$time, c_coding$time, r_coding$time / c_coding$time, r_call$time,
              c_call$time, r_call$time / c_call$time, same))
  if (!same) failed <- TRUE
  rm(c_coding, c_call, r_call)
  file <- tempfile(fileext = ".bin")
  con <- file(file, "wb")
  writeBin(c(length(codes), lengths(codes)), con, size = 4L)
  writeBin(unlist(codes, use.names = FALSE), con, size = 4L)
  close(con)
  out <- system2(prog, c("index", file, runs), stdout = TRUE)
  unlink(file)
  serial <- grep("^index_serial ", out, value = TRUE)
  lines <- grep("^index ", out, value = TRUE)
  times <- as.numeric(sub(".*time_s=([0-9.]+).*", "\\1", lines))
  same <- grepl("identical=TRUE", lines)
  report("index8000", times, same, loop_lines(out))
  times <- report_times
  lines <- lines[seq_along(counts)]
  # Each phase at each count (threads_bench's seconds inside the call):
  # the sort, the serial steps (the substrings that occur once, the choice
  # of the walk, the cut of the interval tree) and the filling of the dense
  # block's columns stay on the calling thread; the LCP pass, the walk by
  # subtrees and the products run on the threads.
  phase <- function(key) as.numeric(sub(sprintf(".*[ ]%s=([0-9.]+).*", key), "\\1", lines))
  keys <- c("sort_s", "lcp_s", "serial_s", "walk_s", "products_s", "dense_s", "mirror_s")
  ph <- sapply(keys, phase)
  if (!is.matrix(ph)) ph <- matrix(ph, nrow = 1L, dimnames = list(NULL, keys))
  one <- ph[, "sort_s"] + ph[, "serial_s"]
  for (i in seq_along(counts)) {
    cat(sprintf("workload=index8000_phases threads=%d %s on_one_thread_s=%.3f share=%.3f\n", counts[i],
                paste(sprintf("%s=%.3f", keys, ph[i, ]), collapse = " "), one[i], one[i] / times[i]))
  }
  sort_s <- as.numeric(sub(".*sort_s=([0-9.]+).*", "\\1", serial))
  lcp_s <- as.numeric(sub(".*lcp_s=([0-9.]+).*", "\\1", serial))
  k <- length(counts)
  # The serial share by Amdahl's law from the largest count, against the
  # loop's own shortfall there.
  amdahl <- (counts[k] * times[k] / times[1] - 1) / (counts[k] - 1)
  cat(sprintf("workload=index8000_serial sort_s=%.3f lcp_1thread_s=%.3f on_one_thread_share_at_1=%.3f on_one_thread_share_at_%d=%.3f amdahl_serial_share_at_%d=%.3f\n",
              sort_s, lcp_s, one[1] / times[1], counts[k], one[k] / times[k], counts[k], amdahl))
  rm(codes)
}

# word: the whole call, then the entry alone on coded inputs
if ("word" %in% workloads) {
  text <- substring(doc, 1, 1.5e6)
  x <- slices(60000, 500, 500, 3)
  run("word60000", function(t) word_kernel(text, x, "exponential", lambda = 0.9, threads = t))
  whole1 <- report_times[1]
  coding <- timed(function() {
    tolmaric:::.word_codes(c(list(tolmaric:::.single_sequence(text, "text")),
                             tolmaric:::.sequence_collection(x, "x")))
  })
  coded <- coding$value
  tc <- c(coded[[1L]], 10L)
  seqs <- unname(coded[-1L])
  lens <- lengths(seqs)
  run("word60000_entry", function(t) {
    .Call("wordkernel_threads", tc, seqs, length(seqs), length(tc), lens, 2L, 0.9, as.integer(t),
          PACKAGE = "tolmaric")
  })
  # The index alone: the text against one empty sequence.
  index <- timed(function() {
    .Call("wordkernel", tc, list(integer(0)), 1L, length(tc), 0L, 2L, 0.9, PACKAGE = "tolmaric")
  })
  # The entry's coding alone: every string against an empty text.
  strings <- timed(function() {
    .Call("wordkernel_strings", c("", x), 2L, 0.9, 1L, PACKAGE = "tolmaric")
  })
  serial <- strings$time + index$time
  k <- length(counts)
  cat(sprintf("workload=word60000_serial coding_s=%.3f index_s=%.3f serial_share=%.3f amdahl_bound_at_%d=%.2f r_coding_s=%.3f\n",
              strings$time, index$time, serial / whole1, counts[k],
              1 / (serial / whole1 + (1 - serial / whole1) / counts[k]), coding$time))
}
if (failed) {
  cat("MISMATCH: a threaded result differs from the one-thread result, or the coding in compiled code from R's\n")
  quit(status = 1)
}
