# The task runner behind kernel_matrix(cl = ): balanced chunks, results in
# task order serially and on a cluster, progress by work, and workers
# that fail, die or are interrupted.
run_tasks <- tolmaric:::.run_tasks
forks <- .Platform$OS.type == "unix"
# Task functions live in the global environment, as the runner's contract
# asks (no closure that would carry the test's environment to workers).
as_task_fun <- function(f) {
  environment(f) <- globalenv()
  f
}
# A task: its value is a function of the task and the data only.
square_plus <- as_task_fun(function(t, d) t^2 + d)
set.seed(9)
many <- vapply(1:30, function(i) paste(sample(c("a", "c", "g", "t"), sample(5:40, 1), TRUE), collapse = ""), "")

test_that("chunks are consecutive, cover every task once and hold about equal work", {
  group <- tolmaric:::.group_tasks
  for (w in list(rep(1, 100), runif(57), c(10, rep(0.1, 50)), 0, numeric(0), c(0, 0, 5))) {
    for (target in c(0.5, 3, 1e9, 0)) {
      ch <- group(w, target)
      expect_identical(as.integer(unlist(ch)), seq_along(w))
      if (length(ch) > 1L) {
        sums <- vapply(ch, function(i) sum(w[i]), 0)
        # A chunk closes once it reaches its share; only a single task exceeds it.
        big <- vapply(ch, length, 1L) > 1L
        expect_true(all(sums[big] <= 2 * target + max(w)))
      }
    }
  }
})

test_that("matrix tasks cover every pair once, heavy rows split into column pieces", {
  new_job <- tolmaric:::.new_job
  coll <- tolmaric:::.sequence_collection
  for (kern in list(substring_kernel("constant"), gap_weighted_kernel(1:2, 0.5))) {
    kdef <- attr(kern, "kdef")
    shapes <- list(list(x = many, y = NULL), list(x = many[1:3], y = many), list(x = many, y = character(0)))
    for (sh in shapes) {
      for (workers in c(1L, 2L, 8L)) {
        job <- new_job(kdef, c(coll(sh$x, "x"), if (!is.null(sh$y)) coll(sh$y, "y")),
                       length(sh$x), is.null(sh$y))
        plan <- tolmaric:::.matrix_tasks(job, workers)
        pairs <- do.call(rbind, lapply(plan$tasks, function(seg) {
          if (seg[3] < seg[2]) return(NULL)
          cbind(seg[1], seq.int(seg[2], seg[3]))
        }))
        ny <- if (is.null(sh$y)) length(sh$x) else length(sh$y)
        want <- which(if (is.null(sh$y)) upper.tri(diag(ny), diag = TRUE) else matrix(TRUE, length(sh$x), ny),
                      arr.ind = TRUE)
        if (is.null(pairs)) pairs <- matrix(0L, 0L, 2L)
        key <- function(m) sort(paste(m[, 1], m[, 2]))
        expect_identical(key(pairs), key(want))
        expect_identical(sum(plan$counts), nrow(want) + 0)
        if (workers == 8L && identical(sh$x, many[1:3])) expect_gt(length(plan$tasks), 3L)
      }
    }
  }
})

test_that("every route returns the results in task order, with progress by work", {
  tasks <- as.list(1:40)
  weights <- rev(seq_along(tasks))
  serial <- lapply(tasks, square_plus, 0.5)
  seen <- list()
  record <- function(work, count) seen[[length(seen) + 1L]] <<- c(work, count)
  expect_identical(run_tasks(tasks, square_plus, 0.5, weights = weights, progress = record), serial)
  expect_length(seen, 40L)
  expect_identical(seen[[40L]], c(sum(weights), 40))
  expect_true(all(diff(vapply(seen, `[`, 0, 1L)) > 0))
  expect_identical(run_tasks(list(), square_plus, 0), list())
  skip_on_cran()
  cl <- parallel::makeCluster(2L)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(lib) .libPaths(lib), .libPaths())
  seen <- list()
  expect_identical(run_tasks(tasks, square_plus, 0.5, cl = cl, weights = weights,
                             progress = record), serial)
  # Many chunks, so the display moves finely, and the last one reports all.
  expect_gt(length(seen), 10L)
  expect_identical(seen[[length(seen)]], c(sum(weights), 40))
})

test_that("a cli progress bar shows the pairs done, the elapsed time and the ETA", {
  # (the row route runs its pairs through the task runner; the gap-weighted
  # pairs draw the core's progress line instead)
  withr_opts <- options(cli.progress_show_after = 0, tolmaric.matrix_route = "rows")
  on.exit(options(withr_opts))
  out <- capture.output(m <- kernel_matrix(many[1:12], kernel = "constant", progress = TRUE),
                        type = "message")
  expect_match(paste(out, collapse = "\n"), "[0-9]+/78 pairs \\| .*elapsed \\| ETA")
  out <- capture.output(m <- kernel_matrix(many[1:12], kernel = "constant", progress = FALSE),
                        type = "message")
  expect_length(out, 0L)
})

test_that("progress is off by default outside interactive sessions unless asked", {
  default <- tolmaric:::.progress_default
  op <- options(tolmaric.progress = NULL)
  on.exit(options(op))
  expect_false(default())  # tests run non-interactively
  options(tolmaric.progress = TRUE)
  expect_true(default())
})

test_that("cores and cl: limits, precedence and the routes that cannot use them", {
  x <- many[1:6]
  expect_error(kernel_matrix(x, cores = Inf), "'cores' must be a whole number from 1 to 1024, not Inf")
  expect_error(self_kernel(x, cores = 1e10), "not 1e+10", fixed = TRUE)
  on_route("profiles", {
    expect_message(kernel_matrix(x, kernel = "spectrum", k = 2, cores = 2),
                   "one serial sparse product of k-mer profiles, so 'cores' and 'cl' are not used")
    expect_no_message(kernel_matrix(x, kernel = "spectrum", k = 2))
  })
  fake <- structure(list(), class = "cluster")
  expect_error(kernel_matrix(x, kernel = "constant", cl = fake, cores = 2),
               "give 'cl' or 'cores', not both")
})

test_that("cores (now threads) give the serial matrices and self-kernels", {
  for (kern in list(substring_kernel("exponential", lambda = 1.5), gap_weighted_kernel(1:2, 0.5))) {
    expect_identical(kernel_matrix(many, kernel = kern, cores = 2), kernel_matrix(many, kernel = kern))
    expect_identical(kernel_matrix(many[1:7], many[8:30], kernel = kern, normalize = TRUE, cores = 2),
                     kernel_matrix(many[1:7], many[8:30], kernel = kern, normalize = TRUE))
    expect_identical(self_kernel(many, kern, cores = 2), self_kernel(many, kern))
  }
})

test_that("a cluster stays usable after a failing chunk, an interrupt and a dead worker", {
  skip_on_cran()
  cl <- parallel::makeCluster(2L)
  # The last step kills a worker, whose connection stopCluster() then fails to close.
  on.exit(for (node in cl) try(close(node$con), silent = TRUE))
  parallel::clusterCall(cl, function(lib) .libPaths(lib), .libPaths())
  want <- kernel_matrix(many, kernel = "gap", k = 1:2, lambda = 0.5)
  expect_identical(kernel_matrix(many, kernel = "gap", k = 1:2, lambda = 0.5, cl = cl), want)
  expect_identical(self_kernel(many, "constant", cl = cl), self_kernel(many, "constant"))

  # One chunk fails while the other worker is still busy: its reply must not
  # be read by the next call.
  slow <- as_task_fun(function(t, d) {
    if (t == 1) stop("first task fails")
    Sys.sleep(0.02)
    t
  })
  expect_error(run_tasks(as.list(1:30), slow, NULL, cl = cl), "worker [12] of 'cl' failed: .*first task fails")
  expect_identical(kernel_matrix(many, kernel = "gap", k = 1:2, lambda = 0.5, cl = cl), want)

  # An interrupt of the master (as by Ctrl-C) while both workers compute.
  if (forks) {
    interrupter <- as_task_fun(function(t, d) {
      if (t == 3) tools::pskill(d, tools::SIGINT)
      Sys.sleep(0.05)
      t
    })
    got <- tryCatch(run_tasks(as.list(1:40), interrupter, Sys.getpid(), cl = cl),
                    interrupt = function(e) "interrupted")
    expect_identical(got, "interrupted")
    expect_identical(kernel_matrix(many, kernel = "gap", k = 1:2, lambda = 0.5, cl = cl), want)

    # A worker that has died.
    pid <- parallel::clusterCall(cl[2], Sys.getpid)[[1]]
    tools::pskill(pid, tools::SIGKILL)
    Sys.sleep(0.2)
    expect_error(kernel_matrix(many, kernel = "gap", k = 2, cl = cl),
                 "does not answer .*it may have died: stop the cluster")
  }
})

test_that("the runner refuses tasks that carry data and closures as the task function", {
  # Cluster workers get the function and the data once per call; tasks are
  # the messages of every chunk.
  closure <- local({
    big <- many
    function(t, d) t
  })
  expect_error(run_tasks(as.list(1:3), closure, NULL), "not a closure")
  expect_error(run_tasks(list(1, list(many)), square_plus, 0), "tasks must be plain index vectors")
  expect_error(run_tasks(list("a"), square_plus, 0), "tasks must be plain index vectors")
  expect_identical(run_tasks(list(1:2, 3), square_plus, 0), list(c(1, 4), 9))
  # The package's own callers keep the contract on every route (the
  # one-index block pairs, the pair segments, the self-kernels).
  x <- many[1:12]
  op <- options(tolmaric.matrix_route = "index")
  on.exit(options(op))
  expect_identical(kernel_matrix(x, kernel = "constant", cores = 2),
                   kernel_matrix(x, kernel = "constant"))
})

test_that("Ctrl-C on a cluster: back at once and usable, whether the workers get it or not", {
  # Real SIGINTs, sent from a worker's task: to the master alone (the
  # other worker's chunk would sleep for 30 s unless the master stops it),
  # and to the master and every worker (as a terminal sends Ctrl-C to its
  # process group), three times each in one session.
  skip_on_cran()
  skip_if_not(forks)
  cl <- parallel::makeCluster(2L)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(lib) .libPaths(lib), .libPaths())
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  ring <- as_task_fun(function(t, d) {
    if (t == 1) {
      Sys.sleep(0.1)  # the other worker is in its chunk
      tools::pskill(d$to, tools::SIGINT)
      Sys.sleep(30)
    }
    if (t == 2) Sys.sleep(30)
    t
  })
  want <- kernel_matrix(many[1:8], kernel = "gap", k = 1:2)
  for (round in 1:3) {
    for (to in list(Sys.getpid(), c(Sys.getpid(), pids))) {
      started <- proc.time()[["elapsed"]]
      got <- tryCatch(run_tasks(as.list(1:4), ring, list(to = to), cl = cl),
                      interrupt = function(e) "interrupted")
      took <- proc.time()[["elapsed"]] - started
      expect_identical(got, "interrupted")
      # A sleeping chunk ran to its end before (30 s).
      expect_lt(took, 10)
      expect_identical(kernel_matrix(many[1:8], kernel = "gap", k = 1:2, cl = cl), want)
    }
  }
})
