# The task runner's route over a cluster given by the user (see .run_tasks()
# in parallel.R).
#
# On socket clusters (parallel::makeCluster(), PSOCK or FORK) every message
# of a call passes through one exchange that the master drives itself,
# speaking the workers' own protocol (an EXEC message, a VALUE reply) on
# their connections: a greeting (does the package load, does the worker see
# the master's temporary directory, its process id and host), the call's
# data stored on each worker, the chunks handed out one at a time as workers
# free up, and the data dropped at the end.  The exchange is written so that
# Ctrl-C cannot break the cluster, whether it reaches the master alone or,
# as a terminal sends it, the master and every local worker:
#
#  - the master writes each message in one write and reads each reply
#    whole, with interrupts held off for the length of that write or read,
#    so no connection is left holding a part of a message;
#  - a worker only ever receives small messages: the call's data reaches it
#    as a file of the shared temporary directory, which it reads inside the
#    call (an interrupt there only drops that call), and the chunks are
#    index vectors into that data;
#  - when the call ends early (an error, an interrupt), every worker with a
#    request out is sent a marker call, and its replies are read and
#    dropped up to the marker's.  A local worker still computing its chunk
#    after a short grace is sent SIGINT, so it drops the chunk at once (the
#    kernels look at the interrupt flag every few milliseconds).  The grace
#    matters: a SIGINT that lands while a worker reads or writes a message
#    breaks its connection or kills it, and within the grace the workers
#    that got the terminal's own Ctrl-C, or that were between short chunks,
#    answer without a signal.  A marker that the interrupt of the worker
#    swallowed is sent again.  The workers are then idle with empty
#    connections, and the job's data is gone from them.
#
# Workers on other machines cannot be signalled: an interrupt there waits
# for the chunks they hold (a fraction of the call each).  Clusters of
# other kinds (MPI, ...) go through parallel::clusterApplyLB().

.run_cluster <- function(chunks, tasks, FUN, data, cl, key, done) {
  socket <- all(vapply(cl, function(node) inherits(node, "SOCKnode") || inherits(node, "SOCK0node"), NA))
  if (!socket) return(.run_cluster_generic(chunks, tasks, FUN, data, cl, key, done))
  shared <- tempfile("tolmaric")
  dir.create(shared)
  on.exit(unlink(shared, recursive = TRUE), add = TRUE)
  link <- .cluster_link(cl, key)
  on.exit(.cluster_release(link), add = TRUE, after = FALSE)

  # The greeting: the package, the shared directory, who the workers are.
  token <- paste(sample(c(letters, 0:9), 16L, TRUE), collapse = "")
  probe <- file.path(shared, "probe.rds")
  saveRDS(token, probe)
  hello <- .cluster_round(link, .worker_hello, function(w) list(probe))
  have <- vapply(hello, function(h) isTRUE(h$pkg), NA)
  if (!all(have)) .no_package_error(which(!have))
  by_file <- all(vapply(hello, function(h) identical(h$seen, token), NA))
  here <- Sys.info()[["nodename"]]
  link$pid <- vapply(hello, function(h) as.integer(h$pid), 1L)
  link$local <- by_file & vapply(hello, function(h) identical(h$host, here), NA)

  # The call's data, once per worker.
  link$stored <- TRUE
  if (by_file) {
    job_file <- file.path(shared, "job.rds")
    saveRDS(list(data = data, FUN = FUN), job_file, compress = FALSE)
    .cluster_round(link, .store_job_file, function(w) list(key, job_file))
  } else {
    .cluster_round(link, .store_job, function(w) list(key, data, FUN))
  }

  # The chunks, each to the next worker that frees up.
  out <- vector("list", length(chunks))
  nxt <- 1L
  send_chunk <- function(w) {
    result_file <- if (by_file) file.path(shared, sprintf("%d.rds", nxt))
    .cluster_send(link, w, .stored_chunk, list(key, tasks[chunks[[nxt]]], result_file), tag = nxt)
    nxt <<- nxt + 1L
  }
  for (w in seq_len(min(length(cl), length(chunks)))) send_chunk(w)
  while (any(link$busy)) {
    for (w in .cluster_ready(link, 0.2)) {
      msg <- .cluster_receive(link, w)
      chunk <- msg$tag
      val <- .cluster_value(msg, w)
      if (inherits(val, "tolmaric_result_file")) {
        file <- unclass(val)
        val <- readRDS(file)
        unlink(file)
      }
      out[[chunk]] <- val
      done(chunk)
      if (nxt <= length(chunks)) send_chunk(w)
    }
  }

  .cluster_round(link, .drop_job, function(w) list(key))
  link$stored <- FALSE
  out
}

# The state of one call's exchange with the workers of `cl`: which workers
# owe a reply, which are local (and their process ids, for SIGINT), whether
# the job's data is stored on them.
.cluster_link <- function(cl, key) {
  link <- new.env(parent = emptyenv())
  link$cl <- cl
  link$key <- key
  link$busy <- rep(FALSE, length(cl))
  link$local <- rep(FALSE, length(cl))
  link$pid <- rep(NA_integer_, length(cl))
  link$stored <- FALSE
  link
}

# Sends worker `w` the call fun(args) in one write, with interrupts held off
# so that the message goes out whole or not at all.
.cluster_send <- function(link, w, fun, args, tag = NULL) {
  msg <- serialize(list(type = "EXEC",
                        data = list(fun = fun, args = args, return = TRUE, tag = tag)), NULL)
  suspendInterrupts(.node_io(w, writeBin(msg, link$cl[[w]]$con)))
  link$busy[w] <- TRUE
  invisible()
}

# The busy workers with a reply to read, after waiting up to `timeout`
# seconds for one.
.cluster_ready <- function(link, timeout) {
  on <- which(link$busy)
  if (!length(on)) return(integer(0))
  ready <- socketSelect(lapply(link$cl[on], `[[`, "con"), timeout = timeout)
  on[ready]
}

# Reads one whole reply of worker `w`, with interrupts held off.
.cluster_receive <- function(link, w) {
  msg <- suspendInterrupts(.node_io(w, unserialize(link$cl[[w]]$con)))
  link$busy[w] <- FALSE
  msg
}

# The value of a reply, or the error of a failed call.
.cluster_value <- function(msg, w) {
  if (!isTRUE(msg$success)) {
    stop(sprintf("worker %d of 'cl' failed: %s", w,
                 paste(as.character(msg$value), collapse = "")), call. = FALSE)
  }
  msg$value
}

# One call on every worker at once (fun with args_of(w)); returns the values.
.cluster_round <- function(link, fun, args_of) {
  n <- length(link$cl)
  for (w in seq_len(n)) .cluster_send(link, w, fun, args_of(w))
  out <- vector("list", n)
  while (any(link$busy)) {
    for (w in .cluster_ready(link, 0.2)) out[w] <- list(.cluster_value(.cluster_receive(link, w), w))
  }
  out
}

# After an early end: every worker that owes a reply is brought back to
# idle (see the top of this file), local workers that have not answered
# within `grace` seconds are interrupted, and the job's data is dropped.  A
# worker that does not come back within `patience` seconds (a remote one
# still computing, or a hung one) is reported.
.cluster_release <- function(link, patience = 30, grace = 0.5) {
  owed <- which(link$busy)
  if (!length(owed) && !link$stored) return(invisible())
  nodes <- if (link$stored) seq_along(link$cl) else owed
  # The local workers that may still be computing a chunk: signalled after
  # the grace unless a reply of theirs has come by then (a worker that
  # replied is past its chunk, reading or running the marker, where a
  # SIGINT would do harm).
  to_signal <- owed[link$local[owed]]
  # The marker of each worker and when it was sent; a marker unanswered for
  # a while may have been swallowed by the worker's interrupt, and is sent
  # again under a new token (the worker answers in order, so the reply to
  # the latest marker comes after every other).
  token <- character(length(link$cl))
  sent <- numeric(length(link$cl))
  wait <- rep(0.25, length(link$cl))
  wait[to_signal] <- grace + 0.25  # their markers wait in the queue until then
  mark <- function(w) {
    token[w] <<- paste0("sync", w, "-", paste(sample(c(letters, 0:9), 12L, TRUE), collapse = ""))
    ok <- tryCatch({
      if (link$stored) .cluster_send(link, w, .sync_drop, list(token[w], link$key))
      else .cluster_send(link, w, .sync_reply, list(token[w]))
      TRUE
    }, error = function(e) FALSE)
    if (!ok) link$busy[w] <- FALSE  # a dead worker: nothing to wait for
    sent[w] <<- proc.time()[["elapsed"]]
  }
  for (w in nodes) mark(w)
  start <- proc.time()[["elapsed"]]
  pending <- nodes[link$busy[nodes]]
  while (length(pending)) {
    ready <- tryCatch(.cluster_ready(link, 0.05), error = function(e) integer(0))
    for (w in intersect(ready, pending)) {
      to_signal <- setdiff(to_signal, w)
      msg <- tryCatch(.cluster_receive(link, w), error = function(e) NULL)
      if (is.null(msg)) {
        pending <- setdiff(pending, w)
        link$busy[w] <- FALSE
        next
      }
      if (identical(msg$value, token[w])) {
        pending <- setdiff(pending, w)
      } else {
        link$busy[w] <- TRUE  # still owes the marker's reply
        if (inherits(msg$value, "tolmaric_result_file")) unlink(unclass(msg$value))
      }
    }
    now <- proc.time()[["elapsed"]]
    if (length(to_signal) && now - start > grace) {
      for (w in intersect(to_signal, pending)) tools::pskill(link$pid[w], tools::SIGINT)
      to_signal <- integer(0)
    }
    for (w in pending) {
      if (now - sent[w] > wait[w]) {
        wait[w] <- min(2 * wait[w], 4)
        mark(w)
      }
    }
    if (now - start > patience && length(pending)) {
      warning(sprintf("worker(s) %s of 'cl' did not come back to idle within %g s; if the cluster misbehaves, stop it with parallel::stopCluster() and make a new one",
                      paste(pending, collapse = ", "), patience), call. = FALSE)
      break
    }
  }
  link$busy[] <- FALSE
  link$stored <- FALSE
  invisible()
}

# Evaluates a read or write on a worker's connection; a worker that has gone
# away gives an error that says so (rather than "error reading from
# connection" or "ignoring SIGPIPE signal").
.node_io <- function(w, expr) {
  tryCatch(expr, error = function(e) {
    stop(sprintf("worker %d of 'cl' does not answer (%s); it may have died: stop the cluster with parallel::stopCluster() and make a new one",
                 w, conditionMessage(e)), call. = FALSE)
  })
}

.no_package_error <- function(workers) {
  lib <- dirname(find.package("tolmaric"))
  stop(sprintf("package 'tolmaric' cannot be loaded on worker(s) %s of 'cl'; install it there or set the workers' library paths, e.g. parallel::clusterCall(cl, function(lib) .libPaths(c(lib, .libPaths())), %s)",
               paste(workers, collapse = ", "), paste(deparse(lib), collapse = "")), call. = FALSE)
}

# ---- What runs on the workers ------------------------------------------------

# The greeting, a function of base R only (it must unserialize on a worker
# that lacks the package): whether the package loads, the content of the
# master's probe file when the worker sees it, and who the worker is.
.worker_hello <- function(probe) {
  list(pkg = requireNamespace("tolmaric", quietly = TRUE),
       seen = if (file.exists(probe)) readRDS(probe) else "",
       pid = Sys.getpid(), host = Sys.info()[["nodename"]])
}
environment(.worker_hello) <- baseenv()

# Storage for call data on cluster workers, so that it is sent once per call.
.job_store <- new.env(parent = emptyenv())

.store_job <- function(key, data, FUN) {
  assign(key, list(data = data, FUN = FUN), envir = .job_store)
  invisible(NULL)
}

.store_job_file <- function(key, file) {
  assign(key, readRDS(file), envir = .job_store)
  invisible(NULL)
}

.drop_job <- function(key) {
  if (exists(key, envir = .job_store, inherits = FALSE)) rm(list = key, envir = .job_store)
  invisible(NULL)
}

# The marker calls of .cluster_release(): answers the token (a function of
# base R, for workers that may lack the package), or drops the job first.
.sync_reply <- function(token) token
environment(.sync_reply) <- baseenv()

.sync_drop <- function(token, key) {
  .drop_job(key)
  token
}

# Runs a chunk (tasks: index vectors into the stored data) on a worker.
# With `result_file` the results go into that file (written under another
# name and renamed, so that it is never read half written) and only its
# name is returned: a reply of more than a few kilobytes can wait 40 ms in
# the worker's TCP stack (Nagle's algorithm against the master's delayed
# acknowledgement), more than most chunks compute.
.stored_chunk <- function(key, tasks, result_file = NULL) {
  job <- get(key, envir = .job_store, inherits = FALSE)
  res <- lapply(tasks, job$FUN, job$data)
  if (is.null(result_file)) return(res)
  part <- paste0(result_file, ".part")
  saveRDS(res, part, compress = FALSE)
  file.rename(part, result_file)
  structure(result_file, class = "tolmaric_result_file")
}

# .stored_chunk() with the arguments in the order of clusterApplyLB().
.stored_chunk_lb <- function(tasks, key) .stored_chunk(key, tasks)

# ---- Clusters of other kinds -------------------------------------------------

.run_cluster_generic <- function(chunks, tasks, FUN, data, cl, key, done) {
  have <- unlist(.cluster_call(cl, requireNamespace, "tolmaric", quietly = TRUE))
  if (!all(have)) .no_package_error(which(!have))
  .cluster_call(cl, .store_job, key, data, FUN)
  on.exit(try(.cluster_call(cl, .drop_job, key), silent = TRUE), add = TRUE)
  res <- parallel::clusterApplyLB(cl, lapply(chunks, function(idx) tasks[idx]),
                                  .stored_chunk_lb, key = key)
  for (chunk in seq_along(chunks)) done(chunk)
  res
}

# parallel::clusterCall() with the error of a dead worker made clear.
.cluster_call <- function(cl, fun, ...) {
  tryCatch(parallel::clusterCall(cl, fun, ...), error = function(e) {
    msg <- conditionMessage(e)
    if (grepl("connection|SIGPIPE", msg)) {
      stop(sprintf("a worker of 'cl' does not answer (%s); it may have died: stop the cluster with parallel::stopCluster() and make a new one",
                   msg), call. = FALSE)
    }
    stop(e)
  })
}
