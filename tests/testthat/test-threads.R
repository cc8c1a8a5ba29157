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
