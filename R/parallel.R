# A generic task runner: evaluates FUN(task, data) for every task, serially,
# on forked local workers or on the workers of a cluster, and returns the
# results in task order.
#
# Tasks are grouped into chunks of about equal work (by `weights`), many
# more chunks than workers, handed out one at a time as workers free up:
# the heavy chunks of a triangle's first rows and the light ones of its last
# rows then even out, and no worker waits for a wave to finish.  The data
# every task needs (the sequences, the kernel definition) reaches each worker
# once per call: forked workers inherit it, cluster workers get it in one
# message before the first chunk.  Progress is reported by work done.

# Chunks per worker: enough that the last chunks are short against the
# whole run and that progress moves finely, few enough that the cost of one
# hand-out (a fork, a message) stays small beside a chunk's work.
.chunks_per_worker <- 12L

# The number of workers `cl` or `cores` give (forked workers only where the
# platform forks).
.worker_count <- function(cl, cores) {
  if (!is.null(cl)) return(length(cl))
  if (.Platform$OS.type == "unix") cores else 1L
}

# The work one chunk should hold when `total` is shared by `workers`.
.chunk_work <- function(total, workers) {
  if (workers <= 1L) return(total / 100)
  total / (workers * .chunks_per_worker)
}

# Groups consecutive tasks into chunks of about `target` work each; returns
# a list of index vectors.
.group_tasks <- function(weights, target) {
  n <- length(weights)
  if (n == 0L) return(list())
  if (!(target > 0)) return(list(seq_len(n)))
  # Chunk c holds the tasks whose work ends in (c - 1) * target, c * target].
  ends <- cumsum(weights)
  id <- pmax(ceiling(ends / target), 1)
  unname(split(seq_len(n), match(id, unique(id))))
}

.run_tasks <- function(tasks, FUN, data, cores = 1L, cl = NULL, weights = NULL,
                       progress = FALSE, counts = NULL, what = "tasks") {
  n <- length(tasks)
  if (n == 0L) return(list())
  if (is.null(weights)) weights <- rep(1, n)
  if (is.null(counts)) counts <- rep(1, n)
  weights <- as.double(weights)
  workers <- .worker_count(cl, cores)
  bar <- .progress_start(progress, sum(weights), sum(counts), what)
  on.exit(.progress_end(bar), add = TRUE)
  if (workers <= 1L && is.null(cl)) {
    out <- vector("list", n)
    for (i in seq_len(n)) {
      out[[i]] <- FUN(tasks[[i]], data)
      .progress_add(bar, weights[i], counts[i])
    }
    return(out)
  }
  chunks <- .group_tasks(weights, .chunk_work(sum(weights), workers))
  done <- function(c) .progress_add(bar, sum(weights[chunks[[c]]]), sum(counts[chunks[[c]]]))
  res <- if (!is.null(cl)) {
    .run_cluster(chunks, tasks, FUN, data, cl, done)
  } else {
    .run_forked(chunks, tasks, FUN, data, min(workers, length(chunks)), done)
  }
  unlist(res, recursive = FALSE, use.names = FALSE)
}

# Forked workers (parallel::mcparallel), one per chunk, at most `workers`
# at a time; a new one starts as soon as one returns.  Children still
# running when the call ends early (an error, an interrupt) are stopped and
# reaped.
.run_forked <- function(chunks, tasks, FUN, data, workers, done) {
  out <- vector("list", length(chunks))
  jobs <- list()
  chunk_of <- integer(0)
  on.exit({
    for (j in jobs) tools::pskill(j$pid, tools::SIGKILL)
    if (length(jobs)) parallel::mccollect(jobs, wait = TRUE)
  }, add = TRUE)
  nxt <- 1L
  while (nxt <= length(chunks) || length(jobs)) {
    while (length(jobs) < workers && nxt <= length(chunks)) {
      idx <- chunks[[nxt]]
      job <- parallel::mcparallel(lapply(tasks[idx], FUN, data), silent = TRUE)
      key <- as.character(job$pid)
      jobs[[key]] <- job
      chunk_of[[key]] <- nxt
      nxt <- nxt + 1L
    }
    res <- parallel::mccollect(jobs, wait = FALSE, timeout = 0.1)
    for (key in names(res)) {
      c <- chunk_of[[key]]
      jobs[[key]] <- NULL
      r <- res[[key]]
      if (is.null(r)) {
        stop("a forked worker ended without returning its results (killed, or out of memory?); the computation is abandoned",
             call. = FALSE)
      }
      if (inherits(r, "try-error")) {
        stop(sprintf("a forked worker failed: %s", conditionMessage(attr(r, "condition"))),
             call. = FALSE)
      }
      out[[c]] <- r
      done(c)
    }
  }
  out
}

# Storage for call data on cluster workers, so that it is sent once per call.
.job_store <- new.env(parent = emptyenv())

.store_job <- function(key, data, FUN) {
  assign(key, list(data = data, FUN = FUN), envir = .job_store)
  invisible(NULL)
}

.drop_job <- function(key) {
  if (exists(key, envir = .job_store, inherits = FALSE)) rm(list = key, envir = .job_store)
  invisible(NULL)
}

.stored_chunk <- function(key, tasks) {
  job <- get(key, envir = .job_store, inherits = FALSE)
  lapply(tasks, job$FUN, job$data)
}

# Answers the marker call with which the master finds the end of a worker's
# replies.
.sync_reply <- function(token) token

# The workers of a cluster, fed one chunk at a time as they free up.  For
# socket clusters (parallel::makeCluster(), PSOCK or FORK) the master talks
# the workers' own protocol (an EXEC message per chunk, a VALUE reply) on
# their connections and waits on all of them at once with socketSelect(), so
# each finished chunk is taken at once and the worker gets the next one.
# Other cluster types get all chunks through parallel::clusterApplyLB().
#
# When the call ends early (an error, Ctrl-C), replies of chunks still being
# computed would wait in the connections and be read as the answers of the
# next call.  So each worker with a chunk out is sent a marker call, and its
# replies are read and dropped up to the marker's: the worker is then idle
# and its connection empty, whether its chunk finished or was interrupted
# (an interrupted worker sends no reply for it).
.run_cluster <- function(chunks, tasks, FUN, data, cl, done) {
  .check_cluster_package(cl)
  key <- paste0("job", paste(sample(c(letters, 0:9), 16L, TRUE), collapse = ""))
  .cluster_call(cl, .store_job, key, data, FUN)
  on.exit(try(.cluster_call(cl, .drop_job, key), silent = TRUE), add = TRUE)
  socket <- all(vapply(cl, function(node) inherits(node, "SOCKnode") || inherits(node, "SOCK0node"), NA))
  if (!socket) {
    res <- parallel::clusterApplyLB(cl, lapply(chunks, function(idx) tasks[idx]),
                                    .stored_chunk, key = key)
    for (c in seq_along(chunks)) done(c)
    return(res)
  }
  out <- vector("list", length(chunks))
  busy <- rep(NA_integer_, length(cl))  # the chunk each worker computes
  finished <- FALSE
  on.exit(if (!finished) .drain_workers(cl, which(!is.na(busy))), add = TRUE, after = FALSE)
  send <- function(w, c) {
    .node_io(w, serialize(list(type = "EXEC",
                                data = list(fun = .stored_chunk, args = list(key, tasks[chunks[[c]]]),
                                            return = TRUE, tag = c)),
                           cl[[w]]$con))
    busy[w] <<- c
  }
  nxt <- 1L
  for (w in seq_len(min(length(cl), length(chunks)))) {
    send(w, nxt)
    nxt <- nxt + 1L
  }
  while (any(!is.na(busy))) {
    on <- which(!is.na(busy))
    ready <- socketSelect(lapply(cl[on], `[[`, "con"), timeout = 0.2)
    for (w in on[ready]) {
      msg <- .node_io(w, unserialize(cl[[w]]$con))
      c <- busy[w]
      busy[w] <- NA_integer_
      if (!isTRUE(msg$success)) {
        stop(sprintf("worker %d of 'cl' failed: %s", w, paste(as.character(msg$value), collapse = "")),
             call. = FALSE)
      }
      out[[c]] <- msg$value
      done(c)
      if (nxt <= length(chunks)) {
        send(w, nxt)
        nxt <- nxt + 1L
      }
    }
  }
  finished <- TRUE
  out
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

.check_cluster_package <- function(cl) {
  have <- unlist(.cluster_call(cl, requireNamespace, "tolmaric", quietly = TRUE))
  if (!all(have)) {
    stop(sprintf("package 'tolmaric' cannot be loaded on worker(s) %s of 'cl'; install it there or set the workers' library paths, e.g. parallel::clusterCall(cl, .libPaths, %s)",
                 paste(which(!have), collapse = ", "),
                 paste(deparse(.libPaths()[1L]), collapse = "")), call. = FALSE)
  }
  invisible()
}

# Brings the given workers back to idle with empty connections: sends each a
# marker call and drops every reply up to the marker's.
.drain_workers <- function(cl, nodes) {
  for (w in nodes) {
    token <- paste0("sync", w, "-", paste(sample(c(letters, 0:9), 12L, TRUE), collapse = ""))
    ok <- tryCatch({
      serialize(list(type = "EXEC", data = list(fun = .sync_reply, args = list(token),
                                                return = TRUE, tag = NULL)),
                cl[[w]]$con)
      TRUE
    }, error = function(e) FALSE)
    while (ok) {
      msg <- tryCatch(unserialize(cl[[w]]$con), error = function(e) NULL)
      if (is.null(msg) || identical(msg$value, token)) break
    }
  }
  invisible()
}

# ---- Progress ----------------------------------------------------------------
#
# A cli progress bar by work done, with the count of finished pairs (or
# other units), the elapsed time and the estimated time left.  cli shows it
# only once the job has run for a couple of seconds (its option
# cli.progress_show_after), so short calls stay quiet.

# Whether to show progress by default: the option tolmaric.progress when
# set, otherwise in interactive sessions outside R CMD check.
.progress_default <- function() {
  opt <- getOption("tolmaric.progress")
  if (!is.null(opt)) return(isTRUE(opt))
  interactive() && !nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))
}

.progress_start <- function(show, total, count_total, what) {
  if (!isTRUE(show) || !(total > 0)) return(NULL)
  bar <- new.env(parent = emptyenv())
  bar$done <- 0
  bar$count <- 0
  bar$id <- cli::cli_progress_bar(
    total = total, clear = TRUE, .auto_close = FALSE,
    extra = list(count = 0, count_total = count_total, what = what),
    format = paste("{cli::pb_bar} {cli::pb_percent} |",
                   "{cli::pb_extra$count}/{cli::pb_extra$count_total} {cli::pb_extra$what} |",
                   "{cli::pb_elapsed} elapsed | ETA {cli::pb_eta}"))
  bar
}

.progress_add <- function(bar, work, count) {
  if (is.null(bar)) return(invisible())
  bar$done <- bar$done + work
  bar$count <- bar$count + count
  cli::cli_progress_update(id = bar$id, set = bar$done,
                           extra = list(count = bar$count))
  invisible()
}

.progress_end <- function(bar) {
  if (!is.null(bar)) cli::cli_progress_done(id = bar$id)
  invisible()
}
