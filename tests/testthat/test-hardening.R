# Resource limits of the .Call entries, and calls that the fuzz script
# (tests/fuzz/fuzz_entries.R) found failing.  The huge inputs are compact
# integer sequences (1:n is stored as its two ends), so a test allocates
# nothing of their size unless the entry expands them; the limits are
# checked before that.

test_that("wordkernel refuses a text beyond the sorter's limit before reading it", {
  limit <- 1073741822L
  seqs <- list(1:3)
  cases <- list(
    list(text = seq_len(limit + 1L), textlen = limit + 1L),
    list(text = seq_len(.Machine$integer.max), textlen = .Machine$integer.max)
  )
  for (c in cases) {
    expect_error(.Call("wordkernel", c$text, seqs, 1L, c$textlen, 3L, 1L, 0, PACKAGE = "tolmaric"),
                 sprintf("'textlen' must be at most %d, not %d", limit, c$textlen), fixed = TRUE)
  }
})

test_that("gapkernel_range refuses a seq2 whose range paths overflow int counts", {
  # lambda = 1 (and lambda > 1 while lambda^|t| <= 2^498) puts all of seq2
  # into one column block; 80 million offsets need up to 80e6 * 27 path
  # nodes, more than INT_MAX.
  n <- 80000000L
  t <- 0:(n - 1L)
  for (lambda in c(1, 1.0000001)) {
    expect_error(.Call("gapkernel_range", 0L, t, 1L, n, n, 2L, 1L, lambda, PACKAGE = "tolmaric"),
                 "seq2 is too long for lambda .*80000000 symbols would need up to 2160000000 range-path nodes")
  }
})

test_that("the result of gapkernel_range has one value per length, up to INT_MAX", {
  # kmax - kmin + 1 <= INT_MAX always fits an R vector; a range this wide
  # with one requested length costs one double.
  big <- .Machine$integer.max
  expect_identical(.Call("gapkernel_range", c(0L, 0L), 0L, 2L, 1L, 1L, big, -1L, 0.5,
                         PACKAGE = "tolmaric"), 0)
  expect_identical(.Call("gapkernel_range", c(0L, 0L), 0L, 2L, 1L, 1L, big, big - 2L, 0.5,
                         PACKAGE = "tolmaric"), c(0, 0, 0))
})

test_that("kernel_matrix normalises against an empty y", {
  # Found by the fuzz script: with no column sequences the self-kernels of y
  # came back as NULL and normalisation failed.
  cases <- list(
    list(x = list(1:3, 2:4), kernel = "constant", nk = 1L),
    list(x = c("ab", "b", "c"), kernel = "spectrum", nk = 1L),
    list(x = list(c(1, 2, 1)), kernel = "gap", nk = 2L)
  )
  for (c in cases) {
    args <- list(x = c$x, y = list(), kernel = c$kernel, normalize = TRUE)
    if (c$kernel == "gap") args$k <- 1:2
    if (c$kernel == "spectrum") args$param <- 1
    m <- do.call(kernel_matrix, args)
    mats <- if (c$nk == 1L) list(m) else m
    expect_length(mats, c$nk)
    for (e in mats) expect_identical(dim(e), c(length(c$x), 0L))
  }
  expect_identical(dim(kernel_matrix(list(), list(1:3), kernel = "constant", normalize = TRUE)),
                   c(0L, 1L))
})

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
  # An address-space limit of 3 GB (ulimit -v) in a child R process.
  skip_on_cran()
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
