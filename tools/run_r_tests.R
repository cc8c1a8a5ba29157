# Runs the testthat suite against the installed package; fails on any failure.
suppressPackageStartupMessages(library(testthat))
res <- testthat::test_dir("tests/testthat", package = "tolmaric",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = TRUE)
invisible(res)
