# Every kernel function that codes character vectors in compiled code
# gives the bits of R's coding (the option tolmaric.r_coding = TRUE),
# names and dimnames included.  The coding itself and its fallback are
# tested in test-string-coding.R; this file drives R code only and stays
# out of the valgrind run.
r_coded <- function(expr) {
  old <- options(tolmaric.r_coding = TRUE)
  on.exit(options(old))
  expr
}
outcome <- function(expr) tryCatch(expr, error = function(e) paste("error:", conditionMessage(e)))

test_that("every kernel function gives the bits of R's coding, names included", {
  x <- c(a = "banana", b = "bandana\u00e9", c = "\U0001F600nab", d = "")
  y <- c(p = "ananas", q = "cabana")
  dna <- c(s1 = "ACGTAC", s2 = "TTGACA", s3 = "ACGTTT")
  same <- function(f, info) expect_identical(f(), r_coded(f()), info = info)
  kernels <- list(spectrum = substring_kernel("spectrum", 2), constant = substring_kernel("constant"),
                  exponential = substring_kernel("exponential", lambda = 2),
                  gap = gap_weighted_kernel(k = 1:2, lambda = 0.5),
                  mismatch = mismatch_kernel(k = 2, m = 1),
                  gappy = gappy_pair_kernel(k = 1, m = 1),
                  alphabet = mismatch_kernel(k = 2, m = 1, alphabet = c("a", "b", "n", "d", "s", "c",
                                                                         "\u00e9", "\U0001F600")))
  for (nm in names(kernels)) {
    kern <- kernels[[nm]]
    same(function() kernel_matrix(x, kernel = kern, normalize = TRUE, with_self = TRUE), nm)
    same(function() kernel_matrix(x, y, kernel = kern, normalize = TRUE), nm)
    same(function() self_kernel(x, kernel = kern), nm)
  }
  same(function() on_route("rows", kernel_matrix(x, y, kernel = "exponential", lambda = 2)), "rows")
  same(function() on_route("profiles", kernel_matrix(x, kernel = "spectrum", k = 2)), "profiles")
  for (kern in list(weighted_degree_kernel(degree = 2), mismatch_kernel(k = 2, m = 0, revcomp = TRUE))) {
    same(function() kernel_matrix(dna, dna[2:3], kernel = kern, with_self = TRUE), "dna")
    same(function() self_kernel(dna, kernel = kern), "dna")
    same(function() kernel_features(dna, kern), "dna")
  }
  same(function() spectrum_features(x, 1:2), "spectrum_features")
  same(function() kernel_features(x, mismatch_kernel(k = 2, m = 1)), "kernel_features")
  expect_identical(rownames(spectrum_features(x, 1)), names(x))
  # a symbol outside the given alphabet: R's error
  expect_identical(outcome(kernel_matrix(c("ab", "ax"), kernel = mismatch_kernel(k = 1, m = 0, alphabet = c("a", "b")))),
                   r_coded(outcome(kernel_matrix(c("ab", "ax"), kernel = mismatch_kernel(k = 1, m = 0, alphabet = c("a", "b"))))))
  # models: trained and scored under each coding; new strings with and
  # without characters unseen in training
  train <- c(a = "banana", b = "bandana", c = "cabana", d = "ananas", e = "canal", f = "panama")
  resp <- c(1, 1, -1, 1, -1, -1)
  new <- c(u = "banal", v = "nab\u00e9\U0001F600", w = "")
  kernels <- list(spectrum = substring_kernel("spectrum", 2), constant = substring_kernel("constant"),
                  gap = gap_weighted_kernel(k = 2, lambda = 0.5))
  for (nm in names(kernels)) {
    kern <- kernels[[nm]]
    model <- function() {
      m <- as_kernel_model(train, resp, kern, normalize = TRUE)
      r <- kernel_ridge(train, resp, kern, penalty = 0.1)
      fw <- if (nm != "gap") feature_weights(r, n = 5)
      list(m$self, predict(m, new), predict(m, new[1]), r$alpha, predict(r, new), fw)
    }
    same(model, nm)
  }
})
