# Kernel models: predict() through the model's index against the matrix
# route, saved models, kernel_ridge() against a brute-force search, errors.

rand_strings <- function(n, letters_used, max_len = 18) {
  vapply(seq_len(n), function(i) {
    paste(sample(letters_used, sample(0:max_len, 1), TRUE), collapse = "")
  }, "")
}

matrix_route <- function(newx, x, kern, alpha, intercept, normalize) {
  K <- kernel_matrix(newx, x, kernel = kern, normalize = normalize)
  sweep(K %*% as.matrix(alpha), 2, intercept, `+`)
}

expect_scores_equal <- function(got, want, label) {
  scale <- max(1, max(abs(want)))
  expect_equal(dim(got), dim(want), label = label)
  expect_lt(max(abs(unname(got) - unname(want))) / scale, 1e-9, label = label)
}

test_that("scores equal the matrix route for every kernel, normalised or not", {
  set.seed(10)
  kernels <- list(spectrum = substring_kernel("spectrum", k = 2),
                  constant = substring_kernel("constant"),
                  exponential = substring_kernel("exponential", lambda = 1.7),
                  boundrange = substring_kernel("boundrange", k = 3),
                  gap = gap_weighted_kernel(k = 2, lambda = 0.6))
  x <- rand_strings(25, c("a", "b", "c", "d"))
  # unseen letters, an empty string, one of unseen letters only
  newx <- c(rand_strings(8, c("a", "b", "e", "\u00e9")), "", "zz")
  cases <- expand.grid(kernel = names(kernels), normalize = c(FALSE, TRUE), cols = c(1L, 3L),
                       stringsAsFactors = FALSE)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    alpha <- matrix(rnorm(25 * cs$cols), 25)
    alpha[c(2, 7, 11), ] <- 0
    alpha[3, 1] <- 0
    b <- seq_len(cs$cols) / 4
    m <- as_kernel_model(x, if (cs$cols == 1L) alpha[, 1] else alpha, kernels[[cs$kernel]],
                         intercept = b, normalize = cs$normalize)
    want <- matrix_route(newx, x, kernels[[cs$kernel]], alpha, b, cs$normalize)
    expect_scores_equal(predict(m, newx), want, paste(cs, collapse = " "))
  }
  # kernels without a linear form score through the matrix route generically
  dna <- vapply(1:12, function(i) paste(sample(c("A", "C", "G", "T"), 10, TRUE), collapse = ""), "")
  new_dna <- dna[1:3]
  substr(new_dna, 4, 6) <- "TTT"
  others <- list(weighted_degree = weighted_degree_kernel(degree = 3),
                 mismatch = mismatch_kernel(k = 3, m = 1),
                 revcomp = substring_kernel("spectrum", k = 3, revcomp = TRUE))
  for (nm in names(others)) {
    a <- rnorm(12)
    m <- as_kernel_model(dna, a, others[[nm]], normalize = TRUE)
    expect_scores_equal(predict(m, new_dna), matrix_route(new_dna, dna, others[[nm]], a, 0, TRUE), nm)
  }
  # a single training string, and a model whose coefficients are all 0
  for (norm in c(FALSE, TRUE)) {
    m1 <- as_kernel_model("abcab", 2, "constant", normalize = norm)
    expect_scores_equal(predict(m1, newx), matrix_route(newx, "abcab", "constant", 2, 0, norm),
                        "single string")
  }
  m0 <- as_kernel_model(x, numeric(25), "constant", intercept = 1.5)
  expect_equal(unname(predict(m0, newx)[, 1]), rep(1.5, length(newx)))
  expect_equal(dim(predict(m0, character(0))), c(0L, 1L))
})

test_that("token and code sequences score as the matrix route, and refuse other forms", {
  set.seed(11)
  toks <- lapply(1:12, function(i) sample(c("the", "cat", "sat", "mat", "on"), sample(1:8, 1), TRUE))
  new_toks <- list(c("the", "dog", "sat"), character(0), c("on", "the", "mat", "on"))
  codes <- lapply(1:12, function(i) sample(c(1, 5, 9, 10, 11, 70000), sample(1:8, 1), TRUE))
  new_codes <- list(c(9, 10, 11), c(3, 70000, 10, 9), integer(0))
  alpha <- rnorm(12)
  for (norm in c(FALSE, TRUE)) {
    mt <- as_kernel_model(toks, alpha, substring_kernel("boundrange", k = 2), normalize = norm)
    expect_scores_equal(predict(mt, new_toks),
                        matrix_route(new_toks, toks, substring_kernel("boundrange", k = 2), alpha, 0, norm),
                        "tokens")
    mc <- as_kernel_model(codes, alpha, "constant", normalize = norm)
    expect_scores_equal(predict(mc, new_codes), matrix_route(new_codes, codes, "constant", alpha, 0, norm),
                        "codes")
  }
  mchar <- as_kernel_model(c("abc", "bcd"), c(1, -1), "constant")
  expect_error(predict(mchar, list(c("a", "b"))), "trained on character strings.*token vectors")
  expect_error(predict(mchar, list(c(1, 2))), "trained on character strings.*code vectors")
  expect_error(predict(mt, c("the cat")), "trained on token vectors")
  expect_error(predict(mchar, "abc", threads = 0), "'threads' must be a whole number")
  # threads share one index and give the same scores
  set.seed(15)
  x <- rand_strings(40, c("a", "b", "c"))
  newx <- rand_strings(50, c("a", "b", "c", "d"))
  m <- as_kernel_model(x, matrix(rnorm(80), 40), "constant", normalize = TRUE)
  one <- predict(m, newx, threads = 1)
  expect_identical(predict(m, newx, threads = 2), one)
  expect_identical(predict(m, newx, threads = 1), one)
  expect_error(predict(mchar, "abc", type = "class"), "needs a classifier")
})

test_that("as_kernel_model() checks its coefficients", {
  x <- c("ab", "bc", "cd")
  cases <- list(list(alpha = 1:2, msg = "one value per sequence"),
                list(alpha = c(1, NA, 2), msg = "finite"),
                list(alpha = "a", msg = "numeric vector or matrix"),
                list(alpha = matrix(1, 2, 2), msg = "one row per sequence"))
  for (cs in cases) expect_error(as_kernel_model(x, cs$alpha, "constant"), cs$msg)
  expect_error(as_kernel_model(x, 1:3, "constant", intercept = 1:2), "'intercept' must be")
  expect_error(as_kernel_model(x, 1:3, gap_weighted_kernel(k = 1:2)), "one length")
})

test_that("a saved and loaded model predicts as the live one, its index rebuilt", {
  set.seed(12)
  x <- rand_strings(20, c("a", "b", "c"))
  newx <- rand_strings(6, c("a", "b", "c", "d"))
  m <- as_kernel_model(x, matrix(rnorm(40), 20), substring_kernel("spectrum", k = 3),
                       intercept = c(1, 2), normalize = TRUE)
  live <- predict(m, newx)
  f <- tempfile(fileext = ".rds")
  on.exit(unlink(f))
  saveRDS(m, f)
  loaded <- readRDS(f)
  expect_false(.Call("model_index_live", loaded$cache$index, PACKAGE = "tolmaric"))
  expect_identical(predict(loaded, newx), live)
  expect_true(.Call("model_index_live", loaded$cache$index, PACKAGE = "tolmaric"))
  # changed coefficients are not scored with a stale index
  m$alpha[] <- 0
  expect_equal(unname(predict(m, newx)), matrix(c(1, 2), 6, 2, byrow = TRUE))
})

# The ridge system with intercept by a dense solve of the bordered system
# [K + p I, 1; 1', 0] [alpha; b] = [y; 0].
bordered_fit <- function(K, Y, p) {
  m <- nrow(K)
  A <- rbind(cbind(K + p * diag(m), 1), c(rep(1, m), 0))
  z <- solve(A, rbind(Y, 0))
  list(alpha = z[seq_len(m), , drop = FALSE], b = z[m + 1L, ])
}

test_that("the penalty search picks what a brute-force search over the grid picks", {
  set.seed(13)
  x <- c(rand_strings(20, c("a", "b", "c")), rand_strings(20, c("b", "c", "d")),
         rand_strings(20, c("a", "c", "d")))
  ys <- list(classes3 = factor(rep(c("u", "v", "w"), each = 20)),
             classes2 = rep(c("no", "yes"), 30),
             numeric = nchar(x) + rnorm(60))
  kern <- substring_kernel("spectrum", k = 2)
  K <- kernel_matrix(x, kernel = kern, normalize = TRUE)
  grid <- c(1e-4, 1e-3, 0.01, 0.1, 1)
  for (nm in names(ys)) {
    y <- ys[[nm]]
    m <- kernel_ridge(x, y, kern, penalty = grid, search_size = 45, folds = 4)
    resp <- tolmaric:::.ridge_response(y, 60)
    fold <- tolmaric:::.ridge_folds(resp, 4, 45, 1)
    # the draw: 45 sequences, each fold a quarter of every class
    expect_equal(sum(fold > 0), 45, label = nm)
    if (!is.null(resp$classes)) {
      per <- table(fold[fold > 0], resp$codes[fold > 0])
      expect_true(max(per) - min(per) <= 1, label = nm)
    }
    # every fold held out once, fitted on the drawn sequences of the others
    crit <- t(vapply(grid, function(p) {
      cnt <- c(0, 0)
      for (f in 1:4) {
        tr <- which(fold > 0 & fold != f)
        ho <- which(fold == f)
        fit <- bordered_fit(K[tr, tr], resp$Y[tr, , drop = FALSE], p)
        s <- sweep(K[ho, tr, drop = FALSE] %*% fit$alpha, 2, fit$b, `+`)
        truth <- resp$Y[ho, , drop = FALSE]
        wrong <- if (ncol(s) == 1L) sum((s[, 1] > 0) != (truth[, 1] > 0)) else
          sum(max.col(s, "first") != max.col(truth, "first"))
        cnt <- cnt + c(wrong, sum((s - truth)^2))
      }
      cnt / (45 * c(1, ncol(resp$Y)))
    }, numeric(2)))
    best <- if (is.null(resp$classes)) order(crit[, 2], -grid)[1] else order(crit[, 1], crit[, 2], -grid)[1]
    expect_equal(m$penalty, grid[best], label = nm)
    expect_equal(m$validation$mse, crit[, 2], tolerance = 1e-8, label = nm)
    if (!is.null(resp$classes)) expect_equal(m$validation$error, crit[, 1], label = nm)
    full <- bordered_fit(K, resp$Y, m$penalty)
    expect_equal(unname(m$alpha), unname(full$alpha), tolerance = 1e-8, label = nm)
    expect_equal(unname(m$intercept), full$b, tolerance = 1e-8, label = nm)
    sc <- predict(m, x, type = "score")
    expect_equal(unname(sc), unname(m$fitted), tolerance = 1e-8, label = nm)
    if (!is.null(resp$classes)) {
      cls <- predict(m, x)
      expect_s3_class(cls, "factor")
      expect_equal(levels(cls), resp$classes)
      pick <- if (ncol(sc) == 1L) 1L + (sc[, 1] > 0) else max.col(sc, "first")
      expect_equal(as.integer(cls), unname(pick))
    }
  }
  # the search leaves the session's random numbers alone
  set.seed(5)
  a <- runif(1)
  set.seed(5)
  kernel_ridge(x, ys$classes3, kern)
  expect_equal(runif(1), a)
})

test_that("kernel_ridge() refuses bad responses and penalties", {
  x <- c("abc", "bcd", "cde", "def", "efg")
  cases <- list(list(y = c(1, NA, 2, 3, 4), msg = "NA at position 2"),
                list(y = factor(rep("a", 5)), msg = "at least two classes"),
                list(y = 1:4, msg = "one value per sequence"),
                list(y = list(1, 2, 3, 4, 5), msg = "must be a numeric vector, a factor"))
  for (cs in cases) expect_error(kernel_ridge(x, cs$y, "constant"), cs$msg)
  y <- c(1, 2, 3, 4, 5)
  for (p in list(-1, 0, NA, "a", c(1, Inf))) {
    expect_error(kernel_ridge(x, y, "constant", penalty = p), "'penalty' must be")
  }
  expect_error(kernel_ridge(x, y, "constant", folds = 1), "'folds'")
})

test_that("print, summary and coef describe the model", {
  x <- c("abcab", "bcdbc", "cdecd", "abab", "cdcd", "bcbc")
  m <- kernel_ridge(x, factor(c("p", "q", "r", "p", "r", "q")), substring_kernel("spectrum", k = 2))
  expect_output(print(m), "classes: p, q, r")
  expect_output(print(summary(m)), "penalty search")
  cf <- coef(m)
  expect_equal(dim(cf), c(7L, 3L))
  expect_equal(rownames(cf)[1], "(Intercept)")
  r <- kernel_ridge(x, 1:6, "constant", penalty = 0.1)
  expect_named(coef(r), c("(Intercept)", 1:6))
  expect_output(print(summary(r)), "training RMSE")
})

test_that("feature weights rebuild the scores of the spectrum and bounded-range kernels", {
  set.seed(14)
  x <- rand_strings(15, c("a", "b", "c"), max_len = 10)
  newx <- rand_strings(3, c("a", "b", "c", "d"))
  for (kern in list(substring_kernel("spectrum", k = 2), substring_kernel("boundrange", k = 2))) {
    for (norm in c(FALSE, TRUE)) {
      m <- as_kernel_model(x, rnorm(15), kern, intercept = 0.5, normalize = norm)
      fw <- feature_weights(m, n = 1000)
      expect_equal(order(-abs(fw$weight)), seq_len(nrow(fw)))
      occ <- vapply(newx, function(s) {
        vapply(seq_len(nrow(fw)), function(e) {
          u <- fw$substring[e]
          sum(substring(s, seq_len(nchar(s)), seq_len(nchar(s)) + nchar(u) - 1L) == u)
        }, 0)
      }, numeric(nrow(fw)))
      self <- if (norm) self_kernel(newx, kern) else rep(1, 3)
      want <- colSums(fw$weight * occ) / sqrt(self) + 0.5
      expect_equal(unname(predict(m, newx)[, 1]), unname(want), tolerance = 1e-10)
    }
  }
  mc <- as_kernel_model(x, cbind(a = rnorm(15), b = rnorm(15)), "constant")
  fc <- feature_weights(mc, n = 3)
  expect_equal(unique(fc$output), c("a", "b"))
  expect_true(all(table(fc$output) <= 3))
  expect_error(feature_weights(as_kernel_model(x, rnorm(15), gap_weighted_kernel(k = 2))),
               "substring kernels only")
})

test_that("a list of gap-weighted matrices carries its self-kernels per length for dy =", {
  x <- c(a = "cat", b = "cart", c = "act")
  y <- c("tac", "car")
  g <- gap_weighted_kernel(k = 1:2, lambda = 0.5)
  G <- kernel_matrix(x, kernel = g, with_self = TRUE)
  expect_equal(attr(G, "dx"), self_kernel(x, g))
  expect_equal(attr(G, "dy"), self_kernel(x, g))
  Gt <- kernel_matrix(y, x, kernel = g, normalize = TRUE, dy = attr(G, "dx"))
  expect_equal(Gt, kernel_matrix(y, x, kernel = g, normalize = TRUE), ignore_attr = TRUE)
  expect_null(attr(kernel_matrix(x, kernel = g), "dx"))
})
