# The thread count: argument, option, default, and the caps of the session.

# Runs f() with the environment variables `vars` set ("" unsets one) and
# the option tolmaric.threads at `option`; restores both.
with_thread_env <- function(vars, option, f) {
  old <- Sys.getenv(names(vars), unset = NA, names = TRUE)
  old_opt <- options(tolmaric.threads = option)
  on.exit({
    for (v in names(old)) {
      if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
    }
    options(old_opt)
  })
  for (v in names(vars)) {
    if (nzchar(vars[[v]])) do.call(Sys.setenv, as.list(vars[v])) else Sys.unsetenv(v)
  }
  f()
}

test_that("the thread count comes from the argument, the option or the cores, capped", {
  free <- c(OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "")
  half <- max(1L, parallel::detectCores() %/% 2L)
  cases <- list(
    list(vars = free, option = NULL, arg = NULL, want = half),
    list(vars = free, option = 6, arg = NULL, want = 6L),
    list(vars = free, option = 6, arg = 3, want = 3L),
    list(vars = free, option = NULL, arg = 1024, want = 1024L),
    list(vars = c(OMP_THREAD_LIMIT = "4", "_R_CHECK_LIMIT_CORES_" = ""), option = NULL,
         arg = 16, want = 4L),
    list(vars = c(OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "TRUE"), option = 8,
         arg = NULL, want = 2L),
    list(vars = c(OMP_THREAD_LIMIT = "1", "_R_CHECK_LIMIT_CORES_" = "TRUE"), option = NULL,
         arg = 8, want = 1L),
    list(vars = c(OMP_THREAD_LIMIT = "", "_R_CHECK_LIMIT_CORES_" = "false"), option = NULL,
         arg = 8, want = 8L),
    list(vars = c(OMP_THREAD_LIMIT = "none", "_R_CHECK_LIMIT_CORES_" = ""), option = NULL,
         arg = 5, want = 5L)
  )
  for (cs in cases) {
    got <- with_thread_env(cs$vars, cs$option, function() tolmaric_threads(cs$arg))
    expect_identical(got, cs$want, info = paste(deparse(cs), collapse = " "))
  }
})

test_that("a bad thread count is an error naming it", {
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), 1025)) {
    expect_error(tolmaric:::.threads(bad), "'threads' must be a whole number from 1 to 1024",
                 info = deparse(bad))
  }
  expect_error(with_thread_env(c(OMP_THREAD_LIMIT = ""), 0, function() tolmaric_threads()),
               "'threads' must be")
})

test_that("gap-weighted matrices and self-kernels are identical on 1, 2, 3 and 8 threads", {
  set.seed(11)
  x <- vapply(1:17, function(i) paste(sample(letters[1:5], sample(0:25, 1), TRUE), collapse = ""), "")
  y <- x[1:6]
  kern <- gap_weighted_kernel(k = 1:3, lambda = 0.6)
  one <- list(sq = kernel_matrix(x, kernel = kern, threads = 1),
              xy = kernel_matrix(x, y, kernel = kern, normalize = TRUE, threads = 1),
              self = self_kernel(x, kern, threads = 1))
  pair <- function(a, b) gap_kernel(a, b, k = 1:3, lambda = 0.6)
  for (e in 1:3) {
    expect_equal(unname(one$sq[[e]]),
                 outer(seq_along(x), seq_along(x), Vectorize(function(i, j) pair(x[i], x[j])[e])))
  }
  for (threads in c(2, 3, 8)) {
    expect_identical(kernel_matrix(x, kernel = kern, threads = threads), one$sq, info = threads)
    expect_identical(kernel_matrix(x, y, kernel = kern, normalize = TRUE, threads = threads),
                     one$xy, info = threads)
    expect_identical(self_kernel(x, kern, threads = threads), one$self, info = threads)
  }
  # cores, the older name, is the same count
  expect_identical(kernel_matrix(x, kernel = kern, cores = 3), one$sq)
  expect_error(kernel_matrix(x, kernel = kern, threads = 2, cores = 3),
               "give 'threads' or 'cores', not both")
})

test_that("word_kernel() and the row route are identical on 1, 2, 3 and 8 threads", {
  set.seed(12)
  text <- paste(c(rep("abcab", 80), sample(letters[1:4], 400, TRUE)), collapse = "")
  x <- c(vapply(1:40, function(i) paste(sample(letters[1:4], sample(0:60, 1), TRUE), collapse = ""), ""),
         substring(text, 1, 300), "")
  for (type in c("constant", "exponential", "spectrum", "boundrange")) {
    param <- switch(type, constant = NULL, exponential = 0.8, spectrum = 3, boundrange = 30)
    one <- word_kernel(text, x, type, param = param, threads = 1)
    for (threads in c(2, 3, 8)) {
      expect_identical(word_kernel(text, x, type, param = param, threads = threads), one,
                       info = paste(type, threads))
    }
  }
  op <- options(tolmaric.matrix_route = "rows")
  on.exit(options(op))
  rows <- kernel_matrix(x[1:12], kernel = "exponential", lambda = 1.5, threads = 1)
  expect_identical(kernel_matrix(x[1:12], kernel = "exponential", lambda = 1.5, threads = 3), rows)
})

test_that("one-index matrices are identical on 1, 2, 3 and 8 threads", {
  set.seed(13)
  text <- paste(sample(c("a", "c", "g", "t"), 3000, TRUE), collapse = "")
  at <- sample(2900, 700, TRUE)
  x <- substring(text, at, at + sample(0:30, 700, TRUE))
  # (more than 2^18 entries, so that the products take several column
  # blocks; about 11,000 suffixes, so that the walk is cut into about ten
  # tasks of subtrees and top intervals)
  for (kern in list(substring_kernel("exponential", lambda = 0.7), substring_kernel("constant"))) {
    one <- kernel_matrix(x, kernel = kern, threads = 1)
    xy <- kernel_matrix(x[1:500], x[501:700], kernel = kern, normalize = TRUE, threads = 1)
    for (threads in c(2, 3, 8)) {
      expect_identical(kernel_matrix(x, kernel = kern, threads = threads), one, info = threads)
      expect_identical(kernel_matrix(x[1:500], x[501:700], kernel = kern, normalize = TRUE,
                                     threads = threads), xy, info = threads)
    }
  }
})
