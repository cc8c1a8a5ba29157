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
