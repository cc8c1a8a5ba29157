# gap_kernel(x, y, k, lambda): strings, codes and tokens over the sparse
# program.

test_that("strings, codes and tokens give the kernel of their symbol sequences", {
  cases <- list(
    list(x = c(0, 1), y = c(0, 2, 1), k = 1:2, lambda = 0.5, want = c(2, 0.5)),
    list(x = "ab", y = "acb", k = 1:2, lambda = 0.5, want = c(2, 0.5)),
    # Any codes: negative, large, sparse, integer or whole doubles.
    list(x = c(-5L, 1000000000L), y = c(-5, 7, 1e9), k = 1:2, lambda = 0.5, want = c(2, 0.5)),
    # Tokens: (the, cat) skips "black" (lambda), (the, sat) skips "cat" in x
    # and "black cat" in y (lambda^3), (cat, sat) is contiguous (1).
    list(x = c("the", "cat", "sat"), y = c("the", "black", "cat", "sat"), k = 2, lambda = 0.5,
         want = 0.5 + 0.125 + 1),
    list(x = list("the"), y = list(c("the", "the")), k = 1, lambda = 0.5, want = 2),
    list(x = factor(c("x", "y")), y = c("x", "y"), k = 1:2, lambda = 0.5, want = c(2, 1)),
    # Code points, not bytes.
    list(x = "na\u00efve", y = "naive", k = 1, lambda = 0.5, want = 4),
    list(x = strrep("a", 3), y = strrep("a", 10), k = 1:3, lambda = 1, want = c(30, 135, 120)),
    list(x = "", y = "abc", k = 1:2, lambda = 0.5, want = c(0, 0)),
    list(x = integer(0), y = 1:3, k = 1, lambda = 0.5, want = 0),
    list(x = "ab", y = "ab", k = 3:4, lambda = 0.5, want = c(0, 0))
  )
  for (c in cases) {
    expect_identical(gap_kernel(c$x, c$y, k = c$k, lambda = c$lambda), as.double(c$want),
                     label = paste(deparse(c$x), "vs", deparse(c$y)))
  }
})

test_that("random strings agree with the dense program on their code points", {
  set.seed(7)
  for (it in 1:30) {
    lambda <- c(0.001, 0.1, 0.5, 1, 1.5)[it %% 5 + 1]
    letters_used <- letters[seq_len(sample(c(2, 5, 26), 1))]
    maxlen <- if (lambda > 1) 60 else 200
    x <- paste(sample(letters_used, sample(0:maxlen, 1), replace = TRUE), collapse = "")
    y <- paste(sample(letters_used, sample(0:maxlen, 1), replace = TRUE), collapse = "")
    k <- seq(sample(1:3, 1), length.out = sample(1:3, 1))
    want <- dense_gap(utf8ToInt(x), utf8ToInt(y), max(k), lambda)[k]
    expect_kernel_equal(gap_kernel(x, y, k = k, lambda = lambda), want, lambda, k,
                        info = sprintf("case %d, lambda %g", it, lambda))
  }
})

test_that("the value depends only on which symbols are equal", {
  set.seed(3)
  x <- sample(0:5, 40, replace = TRUE)
  y <- sample(0:5, 55, replace = TRUE)
  relabel <- c(-7, 3e8, 12, -1e9, 0, 41)  # any one-to-one recoding
  expect_identical(gap_kernel(relabel[x + 1], relabel[y + 1], k = 1:4),
                   gap_kernel(x, y, k = 1:4))
  expect_identical(gap_kernel(letters[x + 1], letters[y + 1], k = 1:4),
                   gap_kernel(x, y, k = 1:4))
  expect_equal(gap_kernel(y, x, k = 1:4), gap_kernel(x, y, k = 1:4), tolerance = 1e-12)
})

test_that("a single length equals the same element of a range", {
  x <- "the quick brown fox"
  y <- "a quick brown dog"
  all <- gap_kernel(x, y, k = 1:6, lambda = 0.7)
  for (k in 1:6) expect_identical(gap_kernel(x, y, k = k, lambda = 0.7), all[k])
  expect_identical(gap_kernel(x, y, k = 3:5, lambda = 0.7), all[3:5])
})

test_that("bad arguments are errors that name the argument", {
  bad <- list(
    list(quote(gap_kernel("a", "b", k = 0)), "'k' must be a positive whole number"),
    list(quote(gap_kernel("a", "b", k = 2.5)), "'k' must be a positive whole number"),
    list(quote(gap_kernel("a", "b", k = NA)), "'k' must be a positive whole number"),
    list(quote(gap_kernel("a", "b", k = "2")), "'k' must be a positive whole number"),
    list(quote(gap_kernel("a", "b", k = integer(0))), "'k' must be a positive whole number"),
    list(quote(gap_kernel("a", "b", k = c(1, 3))), "'k' must be an ascending range"),
    list(quote(gap_kernel("a", "b", k = 3:1)), "'k' must be an ascending range"),
    list(quote(gap_kernel("a", "b", lambda = 0)), "'lambda' must be a finite number > 0, not 0"),
    list(quote(gap_kernel("a", "b", lambda = -1)), "'lambda' must be a finite number > 0"),
    list(quote(gap_kernel("a", "b", lambda = Inf)), "'lambda' must be a finite number > 0"),
    list(quote(gap_kernel("a", "b", lambda = NA)), "'lambda' must be a finite number > 0"),
    list(quote(gap_kernel("a", "b", lambda = "x")), "'lambda' must be a finite number > 0"),
    list(quote(gap_kernel("a", "b", lambda = c(0.5, 0.6))), "'lambda' must be a finite number > 0"),
    list(quote(gap_kernel(c(1, NA), "b")), "'x' contains NA at position 2"),
    list(quote(gap_kernel("a", c("u", NA))), "'y' contains NA at position 2"),
    list(quote(gap_kernel(c(1, 1.5), 1)), "'x' must hold whole-number symbol codes; position 2 is 1.5"),
    list(quote(gap_kernel(1, Inf)), "'y' must hold whole-number symbol codes"),
    list(quote(gap_kernel(sum, "b")), "'x' must be a character string, a vector of whole-number codes"),
    list(quote(gap_kernel(list(1, 2), "b")), "'x' must be one sequence"),
    list(quote(gap_kernel(c("a", "b"), "ab")), "tokens cannot be mixed")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], info = deparse(b[[1]]))
  expect_identical(gap_kernel("ab", "acb", k = 1:2), c(2, 0.5))
})

test_that("small decay factors keep long chains and tiny values", {
  set.seed(1)
  s <- paste(sample(letters, 200, TRUE), collapse = "")
  # The 181 equal contiguous 20-windows (s with itself) alone weigh 181.
  cases <- list(
    list(x = s, y = s, k = 20, lambda = 0.01, want = 181.60811837034527),
    list(x = s, y = s, k = 40, lambda = 0.1, want = 246.26951549431058),
    list(x = "ab", y = "ab", k = 2, lambda = 1e-200, want = 1),
    list(x = "axb", y = "ab", k = 2, lambda = 1e-150, want = 1e-150)
  )
  for (c in cases) {
    got <- gap_kernel(c$x, c$y, k = c$k, lambda = c$lambda)
    expect_equal(got, c$want, tolerance = 1e-12, info = sprintf("k %d, lambda %g", c$k, c$lambda))
    expect_equal(gap_kernel(c$y, c$x, k = c$k, lambda = c$lambda), got, tolerance = 1e-12)
  }
})

test_that("long sequences and long subsequences agree with the dense program", {
  # (The C++ tests hold the full table of decay factors and lengths up to
  # 300; this is the same check through the R interface, kept small.)
  skip_on_cran()
  set.seed(2)
  s <- sample(1:6, 120, replace = TRUE)
  t <- c(s[21:100], sample(1:6, 30, replace = TRUE))
  for (lambda in c(0.01, 1e-6)) {
    want <- dense_gap(s, t, 30, lambda)
    expect_kernel_equal(gap_kernel(s, t, k = 1:30, lambda = lambda), want, lambda, 1:30,
                        info = sprintf("lambda %g", lambda))
    expect_kernel_equal(gap_kernel(t, s, k = 1:30, lambda = lambda), want, lambda, 1:30,
                        info = sprintf("lambda %g, (t, s)", lambda))
  }
})

test_that("lambda > 1 gives the value where it is a double and Inf beyond", {
  x <- strrep("ab", 150)
  y <- strrep("ba", 100)
  v <- gap_kernel(x, y, k = 1:4, lambda = 1.5)
  want <- dense_gap(utf8ToInt(x), utf8ToInt(y), 4, 1.5)
  expect_equal(v, want, tolerance = 1e-10)
  big <- gap_kernel(x, y, k = 1:3, lambda = 1e200)
  expect_identical(big, c(30000, Inf, Inf))
})

test_that("lengths beyond both sequences are zero", {
  x <- strrep("ab", 1000)
  expect_identical(gap_kernel(x, x, k = 5000), 0)
  expect_identical(gap_kernel("abab", "ab", k = 2:4, lambda = 1), c(3, 0, 0))
})

test_that("a second sequence too long for lambda >= 1 is named in the error", {
  expect_error(tolmaric:::.check_gap_size(1e8, 1, "y"), "'y' is too long for lambda = 1: its 100000000 symbols")
  expect_error(tolmaric:::.check_gap_size(1e8, 1.0000001, "y"), "use a lambda below 1, or shorten 'y'")
  expect_null(tolmaric:::.check_gap_size(1e8, 0.5, "y"))
  expect_null(tolmaric:::.check_gap_size(1e8, 2, "y"))  # several blocks: short paths
})
