# The one-index route of kernel_matrix() against the row route (one index
# per row) and the brute-force kernel.

# Overflow of lambda < 1 is expected here (Inf in the same places is what
# is compared); its warning is tested with the other warnings.
quiet_overflow <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("lambda^(-l)", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
  })
}
rows_route <- function(expr) on_route("rows", quiet_overflow(expr))
index_route <- function(expr) on_route("index", quiet_overflow(expr))

random_strings <- function(n, sigma, maxlen) {
  alphabet <- intToUtf8(c(97:122, 192:(192 + 299)), multiple = TRUE)[seq_len(sigma)]
  vapply(seq_len(n), function(i) {
    paste(sample(alphabet, sample(0:maxlen, 1L), TRUE), collapse = "")
  }, "")
}

# Whole-number weights give identical matrices; others agree to 1e-12
# relative, with Inf (and, normalised, NaN) in the same places.
expect_same_matrix <- function(got, want, whole, label) {
  expect_identical(dim(got), dim(want), label = label)
  expect_identical(is.nan(got), is.nan(want), label = label)
  expect_identical(is.infinite(got), is.infinite(want), label = label)
  if (whole) {
    expect_identical(got, want, label = label)
  } else {
    ok <- is.finite(want)
    expect_lte(max(0, abs(got[ok] - want[ok]) / pmax(abs(want[ok]), 1e-300)), 1e-12, label = label)
  }
}

weightings <- list(
  list("constant", NULL, TRUE), list("exponential", 0.5, FALSE), list("exponential", 1, TRUE),
  list("exponential", 2, FALSE), list("exponential", 1e-10, FALSE), list("spectrum", 3, TRUE),
  list("spectrum", 2, TRUE), list("boundrange", 5, TRUE), list("boundrange", 2, TRUE)
)

kernel_of <- function(w) {
  if (is.null(w[[2]])) substring_kernel(w[[1]]) else substring_kernel(w[[1]], w[[2]])
}

test_that("square and rectangular matrices equal the row route on random collections", {
  set.seed(13)
  cases <- list(c(n = 1, sigma = 2, maxlen = 10), c(n = 12, sigma = 4, maxlen = 50),
                c(n = 30, sigma = 26, maxlen = 40), c(n = 9, sigma = 300, maxlen = 30),
                c(n = 20, sigma = 2, maxlen = 8))
  for (cs in cases) {
    x <- random_strings(cs[["n"]], cs[["sigma"]], cs[["maxlen"]])
    y <- random_strings(5, cs[["sigma"]], cs[["maxlen"]])
    for (w in weightings) {
      k <- kernel_of(w)
      for (norm in c(FALSE, TRUE)) {
        label <- sprintf("%s(%s) n=%d sigma=%d normalize=%s", w[[1]], format(w[[2]]),
                         cs[["n"]], cs[["sigma"]], norm)
        expect_same_matrix(index_route(kernel_matrix(x, kernel = k, normalize = norm)),
                           rows_route(kernel_matrix(x, kernel = k, normalize = norm)),
                           w[[3]] && !norm, label)
        expect_same_matrix(index_route(kernel_matrix(x, y, kernel = k, normalize = norm)),
                           rows_route(kernel_matrix(x, y, kernel = k, normalize = norm)),
                           w[[3]] && !norm, paste(label, "x vs y"))
      }
    }
  }
})

test_that("repeat-rich collections equal the row route", {
  set.seed(5)
  text <- paste(sample(c("a", "b", "c"), 120, TRUE), collapse = "")
  starts <- sample(1:90, 10)
  colls <- list(
    unary = strrep("a", c(0, 1, 7, 30, 30, 50)),
    periodic = c(strrep("abc", 10), strrep("ab", 20), "abcab", strrep("abcabd", 8)),
    duplicated = rep(c("banana", "bandana", ""), 4),
    slices = substring(text, starts, starts + 29)
  )
  for (nm in names(colls)) {
    x <- colls[[nm]]
    for (w in weightings) {
      k <- kernel_of(w)
      expect_same_matrix(index_route(kernel_matrix(x, kernel = k)),
                         rows_route(kernel_matrix(x, kernel = k)), w[[3]],
                         sprintf("%s %s(%s)", nm, w[[1]], format(w[[2]])))
    }
  }
})

test_that("entries equal the brute-force kernel, empty and short strings included", {
  x <- c("abab", "", "b", "babba", "ab", "aaaa")
  y <- c("ba", "abba", "")
  codes <- list(x = lapply(x, utf8ToInt), y = lapply(y, utf8ToInt))
  for (w in list(list("constant", 0, 1L), list("exponential", 2, 2L), list("spectrum", 2, 3L),
                 list("boundrange", 3, 4L))) {
    k <- if (w[[1]] == "constant") substring_kernel("constant") else substring_kernel(w[[1]], w[[2]])
    want <- outer(seq_along(x), seq_along(x), Vectorize(function(i, j) {
      word_reference(codes$x[[i]], codes$x[[j]], w[[3]], w[[2]])
    }))
    expect_equal(unname(index_route(kernel_matrix(x, kernel = k))), want, tolerance = 1e-14)
    want_xy <- outer(seq_along(x), seq_along(y), Vectorize(function(i, j) {
      word_reference(codes$x[[i]], codes$y[[j]], w[[3]], w[[2]])
    }))
    expect_equal(unname(index_route(kernel_matrix(x, y, kernel = k))), want_xy, tolerance = 1e-14)
  }
})

test_that("the default route takes one index for the all-substring kernels, rows on request", {
  x <- c(a = "banana", b = "bandana", c = "cabana")
  k <- substring_kernel("constant")
  route <- tolmaric:::.matrix_route
  cases <- list(list(k, "index", "pairs", "pairs"),
                list(substring_kernel("spectrum", 2), "index", "pairs", "profiles"),
                list(gap_weighted_kernel(2, 0.5), "pairs", "pairs", "pairs"))
  for (cs in cases) {
    kdef <- attr(cs[[1]], "kdef")
    expect_identical(route(kdef), cs[[2]])
    expect_identical(index_route(route(kdef)), cs[[2]])
    expect_identical(rows_route(route(kdef)), cs[[3]])
    expect_identical(on_route("profiles", route(kdef)), cs[[4]])
  }
  m <- kernel_matrix(x, c(u = "ban"), kernel = k)
  expect_identical(dimnames(m), list(c("a", "b", "c"), "u"))
  old <- options(tolmaric.matrix_route = "fast")
  on.exit(options(old))
  expect_error(kernel_matrix(x, kernel = k), "tolmaric.matrix_route")
})

test_that("block pairs over threads and a cluster give the serial matrix", {
  set.seed(2)
  x <- random_strings(23, 4, 30)
  y <- random_strings(11, 4, 30)
  coded <- tolmaric:::.word_codes(tolmaric:::.sequence_collection(c(x, y), "x"))
  jobs <- list(
    square = list(kdef = attr(substring_kernel("constant"), "kdef"), symmetric = TRUE,
                  x = coded[1:23], y = NULL),
    cross = list(kdef = attr(substring_kernel("exponential", 2), "kdef"), symmetric = FALSE,
                 x = coded[1:23], y = coded[24:34])
  )
  for (nm in names(jobs)) {
    job <- jobs[[nm]]
    type <- match(job$kdef$type, tolmaric:::.word_types)
    param <- as.double(if (is.null(job$kdef$param)) 0 else job$kdef$param)
    serial <- tolmaric:::.index_matrix(job, TRUE, NULL, FALSE)
    blocks <- tolmaric:::.index_blocks(job, TRUE, type, param, 3L, NULL)
    expect_true(serial$normalized && blocks$normalized)
    expect_equal(blocks$mats, serial$mats, tolerance = 1e-14, label = nm)
  }
  skip_on_cran()
  cl <- parallel::makeCluster(2L)
  on.exit(parallel::stopCluster(cl))
  for (nm in names(jobs)) {
    job <- jobs[[nm]]
    type <- match(job$kdef$type, tolmaric:::.word_types)
    param <- as.double(if (is.null(job$kdef$param)) 0 else job$kdef$param)
    expect_identical(tolmaric:::.index_blocks(job, TRUE, type, param, 2L, cl),
                     tolmaric:::.index_blocks(job, TRUE, type, param, 2L, NULL), label = nm)
  }
})

test_that("the entry checks its arguments with R errors naming them", {
  call_entry <- function(seqs = list(1:3), nx = NA_integer_, type = 1L, param = 0,
                         normalize = FALSE, progress = FALSE) {
    .Call("collection_kernel", seqs, nx, type, param, normalize, progress, PACKAGE = "tolmaric")
  }
  bad <- list(
    list(quote(call_entry(seqs = 1:3)), "argument 'seqs' must be a list"),
    list(quote(call_entry(seqs = list(1:3, c(1, 2)))), "element 2 of argument 'seqs' must be an integer vector"),
    list(quote(call_entry(seqs = list(c(1L, 10L)))), "holds 10 at position 2"),
    list(quote(call_entry(seqs = list(c(1L, NA)))), "holds NA at position 2"),
    list(quote(call_entry(seqs = list(65536L))), "symbols must lie in 1..65535"),
    list(quote(call_entry(nx = 2L)), "argument 'nx' must lie between 0 and 1 (the length of 'seqs'), not 2"),
    list(quote(call_entry(nx = 1)), "argument 'nx' must be an integer vector, not of type double"),
    list(quote(call_entry(nx = integer(0))), "argument 'nx' must have at least one element, not 0"),
    list(quote(call_entry(type = 5L)), "argument 'type' must be a weight code 1..4"),
    list(quote(call_entry(type = NA_integer_)), "bounded range), not NA"),
    list(quote(call_entry(type = 2L, param = 0)),
         "argument 'param' must be a finite number > 0 for the exponential weighting (type 2), not 0"),
    list(quote(call_entry(type = 3L, param = NA_real_)),
         "argument 'param' must be a finite number >= 1 for the spectrum weighting (type 3), not NA"),
    list(quote(call_entry(type = 4L, param = 0.5)),
         "argument 'param' must be a finite number >= 1 for the bounded-range weighting (type 4), not 0.5"),
    list(quote(call_entry(param = integer(0))), "argument 'param' must be a double vector, not of type integer"),
    list(quote(call_entry(normalize = NA)), "argument 'normalize' must not be NA"),
    list(quote(call_entry(normalize = logical(0))), "argument 'normalize' must have at least one element, not 0"),
    list(quote(call_entry(progress = 1L)), "argument 'progress' must be a logical vector, not of type integer")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], fixed = TRUE)
  # A million sequences: an 8 TB result, refused before it is allocated.
  expect_error(call_entry(seqs = rep(list(integer(0)), 1e6)), "more than the|cannot allocate")
  m <- call_entry(seqs = list(1:3, c(2L, 3L)), nx = 1L)
  expect_equal(c(m), 3)
  expect_equal(attr(m, "self"), c(6, 3))
})
