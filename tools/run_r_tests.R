# Runs the testthat suite against the installed package; fails on any failure.
suppressPackageStartupMessages(library(testthat))
# Run the tests that are skipped on CRAN too (the PSOCK cluster test).
Sys.setenv(NOT_CRAN = "true")
res <- testthat::test_dir("tests/testthat", package = "tolmaric",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = TRUE)
invisible(res)
