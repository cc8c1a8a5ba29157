# A generic task runner: evaluates FUN(task, data) for every task, serially
# or on the workers of a cluster, and returns the results in task order.
# (Local work runs on the core's threads instead: see R/threads.R.)
#
# Tasks are grouped into chunks of about equal work (by `weights`), many
# more chunks than workers, taken one at a time by each worker as it frees
# up: the heavy chunks of a triangle's first rows and the light ones of its
# last rows then even out, and no worker waits for a wave to finish.  The
# data every task needs (the sequences, the kernel definition) and FUN reach
# each worker once per call, in one message before the first chunk.
# Progress is reported by work done, as chunks come back from socket clusters;
# other clusters (e.g. MPI) run through parallel::clusterApplyLB(), which
# returns all chunks at once, so their progress comes at the end.

# Chunks per worker: enough that the last chunks are short against the
# whole run and that progress moves finely, few enough that the cost of one
# hand-out (a message and its reply: a fraction of a millisecond) stays small beside a chunk's work.
.chunks_per_worker <- 12L

# The number of workers of a call: those of `cl`, else one (the serial route).
# (The thread count of a call and the check of its `cl` and `cores` are
# .call_threads() in R/threads.R.)
.worker_count <- function(cl) if (is.null(cl)) 1L else length(cl)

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
  # Chunk c holds the tasks whose work ends in ((c - 1) * target, c * target].
  ends <- cumsum(weights)
  id <- pmax(ceiling(ends / target), 1)
  unname(split(seq_len(n), match(id, unique(id))))
}

# tasks:   a list of index vectors into `data` (numbers, never the
#          sequences themselves: each chunk of tasks is a message to a
#          worker, which must stay small).
# FUN:     function(task, data), a function of a namespace or of the global
#          environment (it is sent to cluster workers once, by reference to
#          its environment, not as a closure that carries its own).
# data:    what every task needs; sent once to each cluster worker.
# cl:      the cluster, or NULL for the serial route.
# weights: the work of each task (default 1 each), for chunk sizes and
#          progress; counts: what the progress display counts per task (e.g.
#          pairs), named by `what`.
# progress: TRUE or FALSE for the cli bar, or a function(work, count).
.run_tasks <- function(tasks, FUN, data, cl = NULL, weights = NULL,
                       progress = FALSE, counts = NULL, what = "tasks") {
  .check_task_contract(tasks, FUN)
  n <- length(tasks)
  if (n == 0L) return(list())
  if (is.null(weights)) weights <- rep(1, n)
  if (is.null(counts)) counts <- rep(1, n)
  weights <- as.double(weights)
  workers <- .worker_count(cl)
  bar <- .progress_start(progress, sum(weights), sum(counts), what)
  on.exit(.progress_end(bar), add = TRUE)
  if (is.null(cl)) {
    out <- vector("list", n)
    for (i in seq_len(n)) {
      out[[i]] <- FUN(tasks[[i]], data)
      .progress_add(bar, weights[i], counts[i])
    }
    return(out)
  }
  chunks <- .group_tasks(weights, .chunk_work(sum(weights), workers))
  done <- function(chunk) {
    .progress_add(bar, sum(weights[chunks[[chunk]]]), sum(counts[chunks[[chunk]]]))
  }
  key <- paste0("job", paste(sample(c(letters, 0:9), 16L, TRUE), collapse = ""))
  res <- .run_cluster(chunks, tasks, FUN, data, cl, key, done)
  unlist(res, recursive = FALSE, use.names = FALSE)
}

# The runner's contract, checked on every route so that a caller that
# breaks it fails in the serial tests too: tasks are index vectors, FUN
# is no closure.
.check_task_contract <- function(tasks, FUN) {
  env <- if (is.function(FUN)) environment(FUN)
  if (is.null(env) || !(isNamespace(env) || identical(env, globalenv()) || identical(env, baseenv()))) {
    stop("internal error: the task function must be a function of a namespace or of the global environment, not a closure (it would carry its environment to every worker)",
         call. = FALSE)
  }
  plain <- vapply(tasks, function(t) is.numeric(t) && !is.object(t) && is.null(attributes(t)), NA)
  if (!is.list(tasks) || !all(plain)) {
    stop("internal error: tasks must be plain index vectors into 'data', not the data itself",
         call. = FALSE)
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

# `show` is TRUE or FALSE, or a function(work, count) that is called with
# the work and the count done so far after each task or chunk (for callers
# with their own display, and for tests).
.progress_start <- function(show, total, count_total, what) {
  if (is.function(show)) {
    bar <- new.env(parent = emptyenv())
    bar$done <- 0
    bar$count <- 0
    bar$report <- show
    return(bar)
  }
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
  if (!is.null(bar$report)) return(invisible(bar$report(bar$done, bar$count)))
  cli::cli_progress_update(id = bar$id, set = bar$done,
                           extra = list(count = bar$count))
  invisible()
}

.progress_end <- function(bar) {
  if (!is.null(bar$id)) cli::cli_progress_done(id = bar$id)
  invisible()
}
