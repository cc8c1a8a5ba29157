# kernel_matrix() against element-wise calls of the two kernels.
strs <- c(a = "banana", b = "bandana", c = "", d = "cabana", e = "nab", f = "ananas")
toks <- list(c("the", "cat", "sat"), c("the", "cat", "ran"), character(0), c("a", "dog", "sat", "the"))

# Pairs of short strings can be shorter than the spectrum length, which
# word_kernel() warns about; the reference does not need to hear it.
elementwise <- function(x, y, f) {
  outer(seq_along(x), seq_along(y), Vectorize(function(i, j) suppressWarnings(f(x[[i]], y[[j]]))))
}
normalized <- function(m, dx, dy) {
  s <- sqrt(outer(unname(dx), unname(dy)))
  ifelse(s == 0, 0, m / s)
}

test_that("substring-weighted matrices equal word_kernel() element by element", {
  cases <- list(list("spectrum", 2), list("spectrum", 3), list("constant", NULL),
                list("exponential", 2), list("exponential", 0.5), list("boundrange", 2))
  y <- c(p = "anna", q = "band", r = "x")
  for (cs in cases) {
    f <- function(a, b) word_kernel(a, b, type = cs[[1]], param = cs[[2]])
    ref <- elementwise(strs, strs, f)
    km <- kernel_matrix(strs, kernel = cs[[1]], param = cs[[2]])
    expect_equal(unname(km), ref, info = cs[[1]])
    expect_identical(dimnames(km), list(names(strs), names(strs)))
    expect_true(isSymmetric(unname(km)))

    ref_xy <- elementwise(strs, y, f)
    km_xy <- kernel_matrix(strs, y, kernel = substring_kernel(cs[[1]], cs[[2]]))
    expect_equal(unname(km_xy), ref_xy)
    expect_identical(dimnames(km_xy), list(names(strs), names(y)))

    dx <- sapply(strs, function(s) suppressWarnings(f(s, s)))
    dy <- sapply(y, function(s) suppressWarnings(f(s, s)))
    expect_equal(unname(kernel_matrix(strs, kernel = cs[[1]], param = cs[[2]], normalize = TRUE)),
                 normalized(ref, dx, dx))
    expect_equal(unname(kernel_matrix(strs, y, kernel = cs[[1]], param = cs[[2]], normalize = TRUE)),
                 normalized(ref_xy, dx, dy))
  }
})

test_that("spectrum matrices from k-mer profiles, row by row and from one index agree", {
  set.seed(42)
  pool <- c("a", "b", "c", "\u00e9", "\U0001F600", "\n")
  rnd <- replicate(40, paste(sample(pool, sample(0:30, 1), TRUE), collapse = ""))
  codes <- list(c(1, 2, 3, 1, 2), c(-5, 1e9, 1, 2), numeric(0), c(10, 10, 10))
  cases <- list(
    list(x = strs, k = 2), list(x = strs, k = 3), list(x = strs, k = 7),
    list(x = strs, k = 1e10, beyond = TRUE), list(x = rnd, k = 1), list(x = rnd, k = 3),
    list(x = rnd[1:15], y = rnd[16:40], k = 2), list(x = toks, k = 1),
    list(x = toks, y = toks[2:3], k = 2), list(x = codes, k = 2),
    list(x = strs, y = character(0), k = 2)
  )
  for (cs in cases) {
    for (nrm in c(FALSE, TRUE)) {
      run <- function(route) {
        on_route(route, kernel_matrix(cs$x, cs$y, kernel = "spectrum", k = cs$k, normalize = nrm))
      }
      if (isTRUE(cs$beyond)) {
        expect_warning(got <- run("profiles"), "no sequence is as long")
        rows <- suppressWarnings(run("rows"))
        index <- suppressWarnings(run("index"))
      } else {
        got <- run("profiles")
        rows <- run("rows")
        index <- run("index")
      }
      info <- paste(cs$k, nrm)
      expect_identical(got, rows, info = info)
      # Whole numbers: identical unnormalised; the index normalises in place.
      if (nrm) expect_equal(index, got, tolerance = 1e-15, info = info) else expect_identical(index, got, info = info)
    }
  }
})

test_that("gap-weighted matrices equal gap_kernel() element by element, one matrix per length", {
  f <- function(a, b) gap_kernel(list(a), list(b), k = 1:3, lambda = 0.5)
  vals <- lapply(seq_along(toks), function(i) lapply(seq_along(toks), function(j) f(toks[[i]], toks[[j]])))
  km <- kernel_matrix(toks, kernel = "gap", k = 1:3, lambda = 0.5)
  expect_named(km, c("k=1", "k=2", "k=3"))
  for (e in 1:3) {
    ref <- outer(seq_along(toks), seq_along(toks), Vectorize(function(i, j) vals[[i]][[j]][e]))
    expect_equal(km[[e]], ref)
    d <- diag(ref)
    expect_equal(kernel_matrix(toks, kernel = gap_weighted_kernel(1:3, 0.5), normalize = TRUE)[[e]],
                 normalized(ref, d, d))
  }
  one <- kernel_matrix(strs[1:3], strs[4:6], kernel = "gap", k = 2, lambda = 0.3)
  expect_equal(unname(one), elementwise(strs[1:3], strs[4:6], function(a, b) gap_kernel(a, b, 2, 0.3)))
  expect_identical(rownames(one), c("a", "b", "c"))
})

test_that("normalised matrices have a unit diagonal except for featureless sequences", {
  km <- kernel_matrix(strs, kernel = "spectrum", param = 3, normalize = TRUE)
  expect_equal(unname(diag(km)), c(1, 1, 0, 1, 1, 1))
  expect_true(all(km >= 0 & km <= 1 + 1e-12))
  expect_true(all(km["c", ] == 0))
})

test_that("kernel objects compute the same matrices and print their parameters", {
  k <- substring_kernel("spectrum", 2)
  expect_s3_class(k, "tolmaric_kernel")
  expect_identical(k(strs), kernel_matrix(strs, kernel = "spectrum", param = 2))
  expect_identical(k(strs, strs[1:2], normalize = TRUE),
                   kernel_matrix(strs, strs[1:2], kernel = k, normalize = TRUE))
  expect_output(print(k), "spectrum weights, k = 2")
  expect_output(print(substring_kernel("boundrange", k = 4)), "boundrange weights, k = 4")
  expect_output(print(substring_kernel("exponential", lambda = 2)), "exponential weights, lambda = 2")
  expect_output(print(gap_weighted_kernel(2:4, 0.25)), "k = 2:4, lambda = 0.25")
})

test_that("code lists, token lists and empty collections work", {
  codes <- list(c(1, 5, 1, 5), c(5, 1), c(1e6, 1))
  expect_equal(unname(kernel_matrix(codes, kernel = "constant")),
               elementwise(codes, codes, function(a, b) word_kernel(list(a), list(b), "constant")))
  expect_equal(dim(kernel_matrix(character(0))), c(0L, 0L))
  expect_equal(dim(kernel_matrix(strs, character(0))), c(6L, 0L))
})

test_that("threads (cores) and a PSOCK cluster give the serial results", {
  many <- vapply(1:40, function(i) paste(sample(c("a", "c", "g", "t"), 30, TRUE), collapse = ""), "")
  serial <- kernel_matrix(many, kernel = "exponential", param = 1.5)
  serial_xy <- kernel_matrix(many[1:25], many[26:40], kernel = "gap", k = 1:2, lambda = 0.5,
                             normalize = TRUE)
  if (.Platform$OS.type == "unix") {
    expect_identical(kernel_matrix(many, kernel = "exponential", param = 1.5, cores = 2), serial)
  }
  skip_on_cran()
  cl <- parallel::makeCluster(2L)
  on.exit(parallel::stopCluster(cl))
  expect_identical(kernel_matrix(many, kernel = "exponential", param = 1.5, cl = cl), serial)
  expect_identical(kernel_matrix(many[1:25], many[26:40], kernel = "gap", k = 1:2, lambda = 0.5,
                                 normalize = TRUE, cl = cl), serial_xy)
})

test_that("bad arguments are R errors naming the argument", {
  bad <- list(
    list(quote(kernel_matrix(strs, kernel = "nope")), "unknown kernel \"nope\""),
    list(quote(kernel_matrix(strs, kernel = "exponential")), "'lambda' is required"),
    list(quote(kernel_matrix(strs, kernel = "spectrum", param = 0)), "'param' must be"),
    list(quote(kernel_matrix(strs, kernel = "spectrum", k = 0)), "'k' must be a whole number >= 1, not 0"),
    list(quote(kernel_matrix(strs, kernel = "exponential", lambda = -1)), "'lambda' must be a finite number > 0, not -1"),
    list(quote(kernel_matrix(strs, kernel = "exponential", k = 2)), "'k' is not a parameter of the exponential kernel; use 'lambda'"),
    list(quote(kernel_matrix(strs, kernel = "boundrange", k = 2, param = 2)), "give 'k' or 'param'"),
    list(quote(kernel_matrix(strs, kernel = "spectrum", len = 2)), "takes the parameter(s) 'k', 'param' only"),
    list(quote(kernel_matrix(strs, kernel = "gap", param = 2)), "takes the parameter(s) 'k', 'lambda' only"),
    list(quote(kernel_matrix(strs, kernel = "gap", k = c(1, 3))), "consecutive"),
    list(quote(kernel_matrix(strs, kernel = "gap", lambda = -1)), "'lambda' must be"),
    list(quote(kernel_matrix(strs, kernel = substring_kernel("constant"), param = 2)), "already holds"),
    list(quote(kernel_matrix(strs, normalize = NA)), "'normalize'"),
    list(quote(kernel_matrix(strs, cores = 0)), "'cores' must be a whole number from 1 to 1024, not 0"),
    list(quote(kernel_matrix(strs, cores = Inf)), "'cores' must be a whole number from 1 to 1024, not Inf"),
    list(quote(kernel_matrix(strs, cores = 1e10)), "not 1e+10"),
    list(quote(kernel_matrix(strs, cores = NA)), "'cores' must be"),
    list(quote(kernel_matrix(strs, dy = 1:6)), "'dy' is for the self-kernels of a given 'y'"),
    list(quote(kernel_matrix(strs, dx = 1:2, normalize = TRUE)), "'dx' must hold 6 non-negative self-kernels"),
    list(quote(kernel_matrix(strs, kernel = "gap", k = 1:2, dx = rep(1, 6))), "for each of the 2 lengths, as a list"),
    list(quote(kernel_matrix(strs, with_self = "yes")), "'with_self' must be TRUE or FALSE"),
    list(quote(kernel_matrix(strs, cl = 3)), "'cl' must be a cluster"),
    list(quote(kernel_matrix(c("a", NA))), "'x' contains NA at element 2"),
    list(quote(kernel_matrix(strs, list(c(1, NA)))), "element 1 of 'y' contains NA"),
    list(quote(kernel_matrix(list("a", 1))), "cannot be mixed")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], fixed = TRUE)
  expect_equal(kernel_matrix("abc", kernel = "constant")[1, 1], 6)
  # the spectrum kernel defaults to k = 3
  expect_identical(kernel_matrix(strs, kernel = "spectrum"), kernel_matrix(strs))
})
