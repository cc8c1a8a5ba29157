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

test_that("k of the substring kernels is a whole number at the R level", {
  # A fractional k used to go through (boundrange k = 1.5 gave 2.5 for "ab",
  # the spectrum kernel silently took ceiling(k)); the raw entries keep
  # their fractional weights.
  calls <- list(
    function() kernel_matrix("ab", kernel = "boundrange", k = 1.5),
    function() kernel_matrix("ab", kernel = "spectrum", param = 2.5),
    function() word_kernel("abab", "ab", type = "spectrum", k = 1.5),
    function() self_kernel("ab", kernel = "boundrange", k = 2.000001),
    function() substring_kernel("boundrange", k = 1.5)
  )
  for (f in calls) expect_error(f(), "'(k|param)' must be a whole number >= 1, not [0-9.]+$")
  expect_identical(kernel_matrix("ab", kernel = "boundrange", k = 2), matrix(3, 1, 1))
  expect_identical(word_kernel("banana", "ananas", type = "exponential", lambda = 1.5),
                   word_kernel("banana", "ananas", type = "exponential", param = 1.5))
  expect_identical(.Call("wordkernel", c(1L, 2L, 10L), list(c(1L, 2L)), 1L, 3L, 2L, 4L, 1.5,
                         PACKAGE = "tolmaric"), 2.5)
})

test_that("an edited kernel object computes what it prints, or fails as when passed", {
  x <- c("banana", "bandana", "cabana")
  b <- substring_kernel("spectrum", 3)
  attr(b, "kdef")$param <- 2
  expect_output(print(b), "k = 2$")
  expect_identical(b(x), kernel_matrix(x, kernel = "spectrum", k = 2))
  expect_identical(b(x), kernel_matrix(x, kernel = b))
  edits <- list(list(param = 0), list(param = NA), list(type = "gap"), list(kind = "bogus"),
                list(param = 2.5))
  for (e in edits) {
    bad <- substring_kernel("spectrum", 3)
    kd <- attr(bad, "kdef")
    kd[names(e)] <- e
    attr(bad, "kdef") <- kd
    passed <- tryCatch(kernel_matrix(x, kernel = bad), error = conditionMessage)
    called <- tryCatch(bad(x), error = conditionMessage)
    expect_match(called, "^'kernel' is not a valid kernel definition")
    expect_identical(called, passed)
    expect_output(print(bad), "^<tolmaric kernel> edited into an invalid definition: its ")
  }
  g <- gap_weighted_kernel(1:2, 0.5)
  attr(g, "kdef")$lambda <- 0.25
  expect_identical(g(x), kernel_matrix(x, kernel = "gap", k = 1:2, lambda = 0.25))
  attr(g, "kdef") <- "spectrum"
  expect_output(print(g), "invalid definition: it is character of length 1, not a list")
  expect_error(g(x), "not a valid kernel definition")
})

test_that("messages name the argument and say what happens", {
  # An empty text gives zeros, whatever the form of the sequences.
  expect_identical(word_kernel(character(0), "a"), 0)
  expect_identical(word_kernel(character(0), list(c("a", "b")), type = "spectrum", k = 1), 0)
  expect_identical(word_kernel(list(character(0)), c("ab", "b")), c(0, 0))
  expect_error(word_kernel(c("a", "b"), "ab"), "tokens cannot be mixed")
  for (f in list(function() word_kernel("a", "a", type = "gap"),
                 function() substring_kernel("gap"),
                 function() word_kernel("a", "a", type = NA),
                 function() word_kernel("a", "a", type = c("constant", "spectrum")))) {
    expect_error(f(), "^'type' must be one of (\"(constant|exponential|spectrum|boundrange)\"(, )?){4}, not ")
  }
  expect_error(word_kernel("a", "a", type = "gap"), "not \"gap\"; the gap-weighted kernel of two sequences is gap_kernel()", fixed = TRUE)
  # An infinite self-kernel: the warning says what the entries are.
  x <- c(strrep("a", 1200), "ab")
  w <- NULL
  m <- withCallingHandlers(kernel_matrix(x, kernel = "exponential", lambda = 0.5, normalize = TRUE,
                                         dx = c(Inf, 2)),
                           warning = function(e) {
                             w <<- conditionMessage(e)
                             invokeRestart("muffleWarning")
                           })
  expect_match(w, "self-kernel\\(s\\) are infinite, so the normalised entries of their sequences are 0 \\(NaN where")
  expect_identical(m[1, 2], 0)
  expect_true(is.nan(m[1, 1]))
  expect_warning(n <- normalize_kernel(matrix(c(Inf, 1, 1, 2), 2), c(Inf, 2)),
                 "entries of their sequences are 0 \\(NaN where the entry itself is infinite")
  expect_identical(n[1, 2], 0)
  expect_true(is.nan(n[1, 1]))
})

test_that("k-mer names of tokens cannot collide, columns are distinct, factors are their labels", {
  # "a b" then "c", and "a" then "b c", used to share the name "a b c", so
  # that columns = put counts into the wrong column.
  docs <- list(c("a b", "c"), c("a", "b c"))
  f <- spectrum_features(docs, 2)
  expect_identical(colnames(f), c("a\\ b c", "a b\\ c"))
  expect_identical(as.matrix(f), matrix(c(1, 0, 0, 1), 2, dimnames = list(NULL, colnames(f))))
  # Test counts land in the training columns; train/test kernels agree
  # with the kernel matrix.
  test <- list(c("a", "b c"), c("a b", "c", "a b", "c"))
  ft <- spectrum_features(test, 2, columns = colnames(f))
  expect_identical(as.matrix(Matrix::tcrossprod(ft, f)),
                   kernel_matrix(test, docs, kernel = "spectrum", k = 2), ignore_attr = TRUE)
  # Backslashes are escaped too, and ranges of k share one naming.
  g <- spectrum_features(list(c("x\\", " y"), c("x", "\\ y")), 1:2)
  expect_identical(anyDuplicated(colnames(g)), 0L)
  expect_identical(ncol(g), 6L)
  expect_error(spectrum_features("banana", 2, columns = c("an", "an")),
               "'columns' names \"an\" more than once")
  fac <- factor(c(p = "ab", q = "ba"))
  expect_identical(spectrum_features(fac, 1), spectrum_features(c(p = "ab", q = "ba"), 1))
  expect_identical(colnames(spectrum_features(factor(c("ab", "ba")), 2)), c("ab", "ba"))
})


test_that("fractional weights stay on the raw entries: the one index equals the rows", {
  # The R functions take whole lengths only; the entries keep the
  # fractional weights, and the one-index matrix agrees with the text
  # index row by row on them.
  set.seed(8)
  seqs <- lapply(1:6, function(i) sample(1:3, sample(0:12, 1L), TRUE))
  n <- length(seqs)
  for (w in list(c(3, 2.5), c(4, 2.5), c(4, 1.5))) {
    m <- .Call("collection_kernel", seqs, NA_integer_, as.integer(w[1]), w[2], FALSE, FALSE,
               PACKAGE = "tolmaric")
    rows <- t(vapply(seqs, function(s) {
      if (!length(s)) return(numeric(n))
      .Call("wordkernel", c(s, 10L), seqs, n, length(s) + 1L, lengths(seqs), as.integer(w[1]),
            w[2], PACKAGE = "tolmaric")
    }, numeric(n)))
    expect_equal(m, rows, tolerance = 1e-12, info = paste(w, collapse = " "))
  }
})
