# Runs the testthat suite (or the files matching TOLMARIC_TEST_FILTER, a
# regular expression on the file names without "test-" and ".R", less those
# matching TOLMARIC_TEST_SKIP) against
# the package installed in the first library of R_LIBS; fails on any
# failure.  Used by the sanitizer and valgrind targets of tools/hardening.mk.
# With TOLMARIC_EXPECT_ASAN set, it first makes sure that the sanitizer
# runtime is loaded and that the package was built with it, so that a run
# that silently lost its instrumentation fails instead of passing.
suppressPackageStartupMessages(library(testthat))
Sys.setenv(NOT_CRAN = "true")
if (nzchar(Sys.getenv("TOLMARIC_EXPECT_ASAN"))) {
  source(file.path("tools", "sanitize", "expect_asan.R"))
  expect_asan()
}
filter <- Sys.getenv("TOLMARIC_TEST_FILTER", "")
# TOLMARIC_TEST_SKIP: a regular expression of the files to leave out.
skip <- Sys.getenv("TOLMARIC_TEST_SKIP", "")
if (nzchar(skip)) {
  names <- sub("^test-", "", sub("[.][rR]$", "", list.files("tests/testthat", "^test-.*[.][rR]$")))
  keep <- names[!grepl(skip, names) & (!nzchar(filter) | grepl(filter, names))]
  filter <- paste0("^(", paste(keep, collapse = "|"), ")$")
}
res <- testthat::test_dir("tests/testthat", package = "tolmaric",
                          load_package = "installed",
                          filter = if (nzchar(filter)) filter else NULL,
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = TRUE)
invisible(res)
