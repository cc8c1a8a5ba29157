# From sequences to a model: self-kernels, normalisation after the fact,
# explicit k-mer features, and the warnings that keep values honest.
set.seed(5)
train <- c(a = "banana", b = "bandana", c = "", d = "cabana", e = "nab", f = "ananas")
test <- c(p = "anna", q = "banal", r = "x")
rnd <- replicate(12, paste(sample(c("a", "b", "c"), sample(0:15, 1), TRUE), collapse = ""))
kernels <- list(
  spectrum = substring_kernel("spectrum", k = 2),
  spectrum_rows = substring_kernel("spectrum", k = 2),  # one index per row
  constant = substring_kernel("constant"),
  exponential = substring_kernel("exponential", lambda = 1.5),
  boundrange = substring_kernel("boundrange", k = 3),
  gap = gap_weighted_kernel(k = 1:3, lambda = 0.5)
)
# These tests compare the row route's values with self_kernel() bit for
# bit; the one-index route (within rounding of it) has its own test below.
with_route <- function(name, expr) on_route(if (name == "spectrum_rows") "rows" else "profiles", expr)
as_list <- function(v) if (is.list(v)) v else list(v)

test_that("self_kernel() is the diagonal of the matrix, for every kernel and route", {
  for (name in names(kernels)) {
    with_route(name, {
      kern <- kernels[[name]]
      d <- self_kernel(rnd, kern)
      full <- as_list(kernel_matrix(rnd, kernel = kern))
      expect_identical(lapply(as_list(d), unname), lapply(full, diag), info = name)
      expect_named(self_kernel(train, kern), if (name == "gap") c("k=1", "k=2", "k=3") else names(train))
    })
  }
  expect_identical(self_kernel(character(0), "constant"), numeric(0))
})

test_that("the one-index route's self-kernels and normalisation agree with self_kernel()", {
  for (name in c("spectrum", "constant", "exponential", "boundrange")) {
    kern <- kernels[[name]]
    d <- self_kernel(rnd, kern)
    K <- kernel_matrix(rnd, kernel = kern, with_self = TRUE)
    expect_equal(unname(attr(K, "dx")), unname(d), tolerance = 1e-13, info = name)
    Kxy <- kernel_matrix(test, train, kernel = kern, with_self = TRUE)
    expect_equal(unname(attr(Kxy, "dy")), unname(self_kernel(train, kern)), tolerance = 1e-13,
                 info = name)
    expect_equal(kernel_matrix(test, train, kernel = kern, normalize = TRUE),
                 normalize_kernel(Kxy), tolerance = 1e-13, ignore_attr = TRUE, info = name)
  }
})

test_that("train/test matrices: given, returned and recomputed self-kernels agree", {
  for (name in names(kernels)) {
    with_route(name, {
      kern <- kernels[[name]]
      K <- kernel_matrix(train, kernel = kern, normalize = TRUE, with_self = TRUE)
      d_train <- self_kernel(train, kern)
      for (e in seq_along(as_list(K))) {
        expect_identical(attr(as_list(K)[[e]], "dx"), as_list(d_train)[[e]], info = name)
        expect_identical(attr(as_list(K)[[e]], "dy"), as_list(d_train)[[e]], info = name)
      }
      plain <- kernel_matrix(test, train, kernel = kern, normalize = TRUE)
      given <- kernel_matrix(test, train, kernel = kern, normalize = TRUE,
                             dx = self_kernel(test, kern), dy = lapply(as_list(K), attr, "dx"))
      expect_equal(given, plain, info = name)
      # Normalising afterwards gives the normalised matrix.
      raw <- kernel_matrix(test, train, kernel = kern, with_self = TRUE)
      expect_equal(lapply(as_list(normalize_kernel(raw)), unclass),
                   lapply(as_list(kernel_matrix(test, train, kernel = kern, normalize = TRUE,
                                                with_self = TRUE)), unclass), info = name)
    })
  }
})

test_that("summed kernels are normalised after summing", {
  k2 <- kernel_matrix(train, kernel = "spectrum", k = 2, with_self = TRUE)
  k3 <- kernel_matrix(train, kernel = "exponential", lambda = 2, with_self = TRUE)
  s <- normalize_kernel(k2 + k3, attr(k2, "dx") + attr(k3, "dx"))
  raw <- unclass(k2) + unclass(k3)
  d <- diag(raw)
  want <- raw / sqrt(outer(d, d))
  want[outer(d, d) == 0] <- 0
  attributes(want) <- attributes(raw)[c("dim", "dimnames")]
  expect_equal(unname(diag(s)), c(1, 1, 0, 1, 1, 1))
  expect_equal(s[, ], want[, ])
  bad <- list(
    list(quote(normalize_kernel(unclass(k2)[, 1:3])), "'dx' is required"),
    list(quote(normalize_kernel(k2[, 1:3], dx = 1:6)), "'dy' is required for a matrix that is not square"),
    list(quote(normalize_kernel(k2, dx = 1:5)), "'dx' must hold 6 non-negative self-kernels (one per row of 'K')"),
    list(quote(normalize_kernel(k2, dx = -(1:6))), "'dx' must hold 6 non-negative"),
    list(quote(normalize_kernel("K", 1)), "'K' must be a numeric matrix or a list of them"),
    list(quote(normalize_kernel(list(k2, k3), dx = 1:6)), "must be lists of self-kernels")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], fixed = TRUE)
})

test_that("tcrossprod of the k-mer features is the spectrum and the bounded-range kernel", {
  codes <- list(c(1, 2, 3, 1, 2), c(-5, 1e9, 1, 2), numeric(0), c(10, 10, 10))
  toks <- list(c("the", "cat", "sat"), c("the", "cat", "ran"), character(0), c("a", "dog", "sat", "the"))
  for (x in list(train, rnd, codes, toks)) {
    for (k in list(1, 2, 3, 1:3, 2:4)) {
      f <- spectrum_features(x, k)
      expect_s4_class(f, "dgCMatrix")
      expect_identical(ncol(f), length(unique(colnames(f))))
      got <- as.matrix(Matrix::tcrossprod(f))
      dimnames(got) <- NULL
      want <- if (length(k) == 1L) {
        kernel_matrix(x, kernel = "spectrum", k = k)
      } else {
        kernel_matrix(x, kernel = "boundrange", k = max(k)) -
          if (min(k) > 1) kernel_matrix(x, kernel = "boundrange", k = min(k) - 1) else 0
      }
      expect_identical(got, unname(want), info = paste(class(x[[1]]), deparse(k)))
    }
  }
})

test_that("k-mer columns are named by the k-mer and can follow the training columns", {
  f <- spectrum_features(c(u = "abab", v = "b\u00e9b"), 2)
  expect_identical(rownames(f), c("u", "v"))
  expect_identical(sort(colnames(f)), sort(c("ab", "ba", "b\u00e9", "\u00e9b")))
  expect_identical(f["u", "ab"], 2)
  expect_identical(colnames(spectrum_features(list(c("the", "cat", "sat")), 2)), c("the cat", "cat sat"))
  expect_identical(colnames(spectrum_features(list(c(7, -1, 1e9)), 2:3)), c("7,-1", "-1,1000000000", "7,-1,1000000000"))
  g <- spectrum_features(c("abba", "zz"), 2, columns = colnames(f))
  expect_identical(colnames(g), colnames(f))
  expect_identical(as.matrix(g)[1, ], stats::setNames(as.numeric(colnames(f) %in% c("ab", "ba")), colnames(f)))
  expect_identical(sum(g[2, ]), 0)
  expect_error(spectrum_features(train, 0), "'k' must be a positive whole number")
  expect_error(spectrum_features(train, 2, columns = 1:3), "'columns' must be a character vector")
})

test_that("a spectrum length beyond every sequence warns: a character vector turned into a list", {
  x <- as.list(c("banana", "bandana"))
  for (f in list(function() kernel_matrix(x, kernel = "spectrum", k = 2),
                 function() self_kernel(x, "spectrum", k = 2),
                 function() spectrum_features(x, 2))) {
    expect_warning(f(), "no sequence is as long as the spectrum length k = 2.*each string is read as one token")
  }
  expect_no_warning(kernel_matrix(x, kernel = "boundrange", k = 2))
})

test_that("non-finite matrices warn once, naming lambda where lambda < 1 overflows", {
  long <- c(strrep("ab", 600), "ab")
  cases <- list(
    list(quote(kernel_matrix(long, kernel = "exponential", lambda = 0.5)),
         "lambda = 0.5 < 1 weighs length l by lambda^(-l), which grows with l: 1 kernel matrix entries overflowed"),
    list(quote(kernel_matrix(long, kernel = "exponential", lambda = 0.5, normalize = TRUE)),
         "1 self-kernel(s) are infinite, so the normalised entries of their sequences are 0 (NaN where"),
    list(quote(self_kernel(long, "exponential", lambda = 0.5)), "1 self-kernels overflowed"),
    list(quote(normalize_kernel(matrix(1, 2, 2), c(1, Inf))), "1 self-kernel(s) are infinite")
  )
  op <- options(tolmaric.matrix_route = "rows")
  on.exit(options(op))
  for (cs in cases) {
    w <- 0
    withCallingHandlers(eval(cs[[1]]), warning = function(cond) {
      w <<- w + 1
      expect_match(conditionMessage(cond), cs[[2]], fixed = TRUE)
      invokeRestart("muffleWarning")
    })
    expect_identical(w, 1, info = deparse(cs[[1]]))
  }
  expect_no_warning(kernel_matrix(long, kernel = "exponential", lambda = 2, normalize = TRUE))
  # The one-index route normalises in place and says the same in one warning.
  options(tolmaric.matrix_route = "index")
  expect_warning(kernel_matrix(long, kernel = "exponential", lambda = 0.5, normalize = TRUE),
                 "lambda = 0.5 < 1 weighs length l by lambda^(-l)", fixed = TRUE)
})

test_that("kernel definitions are checked where they are used", {
  k3 <- substring_kernel("spectrum", k = 3)
  edited <- k3
  attr(edited, "kdef")$param <- -1
  gap <- gap_weighted_kernel(1:2, 0.5)
  gap_edited <- gap
  attr(gap_edited, "kdef")$k <- c(3, 1)
  bad <- list(
    list(edited, "'kernel' is not a valid kernel definition: its 'param' must be a whole number >= 1, not -1"),
    list(list(kind = "substring", type = "exponential", param = NA), "its 'param' must be a finite number > 0"),
    list(list(kind = "substring", type = "exponential"), "its 'lambda' is required"),
    list(list(kind = "substring", type = "nope", param = 1), "its 'type' must be one of"),
    list(list(kind = "wavelet"), "its 'kind' must be"),
    list(list(kind = "gap", k = c(0, 2), lambda = 0.5), "its 'k' must be a positive whole number"),
    list(list(kind = "gap", k = 2, lambda = 0.5), "its 'k' must hold the smallest and the largest length"),
    list(gap_edited, "its smallest length 'k[1]' exceeds its largest 'k[2]'"),
    list(list(kind = "gap", k = c(1, 2), lambda = 0), "its 'lambda' must be a finite number > 0")
  )
  for (b in bad) {
    expect_error(kernel_matrix(train, kernel = b[[1]]), b[[2]], fixed = TRUE)
    expect_error(self_kernel(train, b[[1]]), b[[2]], fixed = TRUE)
  }
  # A plain list that is a valid definition works like the object.
  expect_identical(kernel_matrix(train, kernel = list(kind = "substring", type = "spectrum", param = 3)),
                   kernel_matrix(train, kernel = k3))
})
