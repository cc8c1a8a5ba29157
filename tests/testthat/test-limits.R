# Limits the session sets: memory that a result cannot have, refused before
# any work on every route, and time limits (setTimeLimit()).  These cases
# build large inputs or run until a limit stops them, so they stay out of
# the valgrind run (.ci/run).

test_that("every route refuses a matrix it cannot allocate, with one message, before any work", {
  # The option lowers the bound to 1 MB: a 400 x 400 matrix (1.3 MB)
  # cannot be had on any route; a 100 x 100 one can.
  op <- options(tolmaric.memory_limit = 1e6)
  on.exit(options(op))
  x <- rep(c("abab", "bab", "aab"), length.out = 400)
  msg <- "^the 400 x 400 kernel matrix needs about [0-9.]+ MB, more than the 1\\.0 MB this process can still allocate \\(options\\(tolmaric\\.memory_limit\\)\\)"
  calls <- list(
    index = function() kernel_matrix(x, kernel = "constant"),
    index_cores = function() kernel_matrix(x, kernel = "exponential", lambda = 2, cores = 2),
    spectrum = function() kernel_matrix(x, kernel = "spectrum", k = 2),
    gap = function() kernel_matrix(x, kernel = "gap", k = 1:2),
    rows = function() {
      options(tolmaric.matrix_route = "rows")
      on.exit(options(tolmaric.matrix_route = NULL))
      kernel_matrix(x, kernel = "boundrange", k = 2)
    },
    profiles = function() {
      options(tolmaric.matrix_route = "rows")
      on.exit(options(tolmaric.matrix_route = NULL))
      kernel_matrix(x, kernel = "spectrum", k = 2)
    },
    kernel_object = function() substring_kernel("spectrum", 2)(x[1:200], x)
  )
  for (nm in names(calls)) {
    m <- if (nm == "kernel_object") sub("400 x 400", "200 x 400", msg) else msg
    expect_error(calls[[nm]](), m, info = nm)
  }
  # The sequence kernels, through kernel_matrix() and their entry.
  dna <- rep(c("ACGT", "GATTACA", "TTAG"), length.out = 400)
  expect_error(kernel_matrix(dna, kernel = mismatch_kernel(k = 2, m = 1)), msg)
  expect_error(.Call("seqkernel_matrix", lapply(seq_len(400), function(i) c(0L, 1L, 2L)), NA_integer_,
                     3L, 2L, 1L, 4L, FALSE, FALSE, 1L, FALSE, PACKAGE = "tolmaric"),
               "^seqkernel_matrix: the 400 x 400 kernel matrix needs about")
  # The raw one-index entry says the same, after its name.
  codes <- lapply(seq_len(400), function(i) c(1L, 2L, 3L))
  expect_error(.Call("collection_kernel", codes, NA_integer_, 1L, 0, FALSE, FALSE, PACKAGE = "tolmaric"),
               "^collection_kernel: the 400 x 400 kernel matrix needs about .* \\(options\\(tolmaric\\.memory_limit\\)\\)")
  expect_error(.Call("gapkernel_matrix", lapply(codes, `-`, 1L), list(), 3L, 2L, 1L, 0.5, 1L, 1L,
                      FALSE, PACKAGE = "tolmaric"),
               "^gapkernel_matrix: the 400 x 400 kernel matrix needs about .* \\(options\\(tolmaric\\.memory_limit\\)\\)")
  expect_identical(dim(kernel_matrix(x[1:100], kernel = "gap")), c(100L, 100L))
  options(op)

  # Without the option: 200,000 sequences are refused at once on the
  # routes that used to start computing (the pair route of the gap-weighted
  # kernel, the row route).
  big <- rep("ab", 2e5)
  expect_error(kernel_matrix(big, kernel = "gap"), "^the 200000 x 200000 kernel matrix needs about [0-9.]+ GB")
  op <- options(tolmaric.matrix_route = "rows")
  expect_error(kernel_matrix(big, kernel = "constant"), "^the 200000 x 200000 kernel matrix needs")
  options(op)
})

test_that("the memory bound is what is available, and a process limit where one is set", {
  room <- .Call("memory_check", 0, 0, 0, PACKAGE = "tolmaric")
  skip_if_not(file.exists("/proc/meminfo"))
  info <- readLines("/proc/meminfo")
  total <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^MemTotal:", info, value = TRUE))) * 1024
  expect_gt(room, 0)
  expect_lte(room, total)
  # An address-space limit of 3 GB (ulimit -v) in a child R process.  Under
  # AddressSanitizer the child cannot start under such a limit: the
  # sanitizer's shadow memory alone reserves far more address space.
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("TOLMARIC_EXPECT_ASAN")), "the sanitizer reserves more address space than the limit")
  rscript <- file.path(R.home("bin"), "Rscript")
  lib <- dirname(find.package("tolmaric"))
  code <- sprintf("library(tolmaric, lib.loc = %s); r <- .Call('memory_check', 0, 0, 0, PACKAGE = 'tolmaric'); cat(r, attr(r, 'source'), sep = '|')",
                  deparse(lib))
  out <- system2("sh", c("-c", shQuote(sprintf("ulimit -v 3000000 && %s -e %s", shQuote(rscript), shQuote(code)))),
                 stdout = TRUE)
  got <- strsplit(out[length(out)], "|", fixed = TRUE)[[1]]
  expect_lte(as.numeric(got[1]), 3000000 * 1024)
  expect_match(got[2], "RLIMIT_AS")
})

test_that("a time limit reaches the caller as R's error, printed nowhere", {
  # setTimeLimit() is enforced inside R's interrupt check, which the
  # kernels call every few milliseconds; it used to come back as an
  # interrupt, with the error printed on the console.
  set.seed(5)
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  a <- dna(16000)
  b <- dna(16000)  # about 2.5 s for k = 1:5 without the limit
  x <- vapply(1:3000, function(i) dna(300), "")  # about 1 s
  calls <- list(gap = function() gap_kernel(a, b, k = 1:5),
                matrix = function() kernel_matrix(x, kernel = "constant"))
  for (nm in names(calls)) {
    printed <- capture.output(
      got <- tryCatch({
        setTimeLimit(elapsed = 0.2, transient = TRUE)
        calls[[nm]]()
        "finished"
      }, error = function(e) conditionMessage(e), interrupt = function(e) "interrupt"),
      type = "message")
    setTimeLimit()
    expect_identical(got, "reached elapsed time limit", info = nm)
    expect_identical(printed, character(0), info = nm)
  }
})
