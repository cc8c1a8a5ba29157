# The raw .Call entry `wordkernel`: seven arguments (text with its sentinel,
# list of sequences, N, text length, sequence lengths, weight code, param).
wk <- function(text, seqs, type = 1L, param = 0, N = length(seqs), textlen = length(text),
               seqlens = lengths(seqs)) {
  .Call("wordkernel", text, seqs, N, textlen, seqlens, type, param, PACKAGE = "tolmaric")
}

test_that("the worked examples", {
  text <- c(1L, 2L, 1L, 2L, 10L)
  cases <- list(list(1L, 0, 10), list(3L, 2, 3), list(2L, 2, 3.875), list(4L, 1, 6))
  for (cs in cases) {
    expect_equal(wk(text, list(c(2L, 1L, 2L)), cs[[1]], cs[[2]]), cs[[3]], info = cs[[1]])
  }
  expect_equal(wk(c(1L, 1L, 10L), list(c(1L, 1L), 1L)), c(5, 2))
})

test_that("random cases agree with the definition", {
  set.seed(42)
  params <- list(list(1L, 0), list(2L, 2), list(2L, 0.5), list(2L, 1), list(3L, 1), list(3L, 2),
                 list(3L, 3), list(4L, 1), list(4L, 3))
  alphabets <- list(1:2, c(1:3, 11L), c(3L, 65535L, 700L, 12L, 9L, 40000L, 1L))
  for (a in alphabets) {
    for (round in 1:4) {
      text <- sample(a, sample(1:40, 1), replace = TRUE)
      seqs <- c(lapply(1:3, function(i) sample(a, sample(0:25, 1), replace = TRUE)),
                list(text[seq_len(min(length(text), 7))], rep(text, 2), integer(0)))
      for (p in params) {
        got <- wk(c(text, 10L), seqs, p[[1]], p[[2]])
        want <- vapply(seqs, function(s) word_reference(text, s, p[[1]], p[[2]]), 0)
        expect_equal(got, want, info = sprintf("type %d param %g", p[[1]], p[[2]]))
      }
    }
  }
})

test_that("N = 0, empty sequences, and only the stated elements are read", {
  text <- c(1L, 2L, 1L, 2L, 10L)
  expect_identical(wk(text, list(), N = 0L, seqlens = integer(0)), numeric(0))
  expect_identical(wk(text, list(1:2, 2L), N = 0L), numeric(0))
  expect_identical(wk(text, list(integer(0), integer(0))), c(0, 0))
  # Only the first N sequences and the first seqlens[k] symbols of each count.
  expect_equal(wk(text, list(c(2L, 1L, 2L), 99L), N = 1L), 10)
  expect_equal(wk(text, list(c(2L, 1L, 2L, 7L, 7L)), seqlens = 3L), 10)
  expect_equal(wk(text, list(c(2L, 1L, 2L)), seqlens = 0L), 0)
  # Only the first textlen symbols form the text.
  expect_equal(wk(c(text, 1L, 2L), list(c(2L, 1L, 2L)), textlen = 5L), 10)
  # A list element need not be a plain integer vector object (ALTREP sequence).
  expect_equal(wk(c(1:5, 10L), list(2:4)), word_reference(1:5, 2:4, 1L))
})

test_that("a text of the sentinel alone gives zeros", {
  expect_identical(wk(10L, list(1:3, integer(0), 11L)), c(0, 0, 0))
})

test_that("a sequence symbol the index cannot take is refused, naming seqs and the position", {
  text <- c(1L, 10L)
  # The separator 10 used to match the text's final sentinel (this case gave 3).
  bad <- list(list(c(1L, 10L), "10", 2L), list(c(NA, 1L), "NA", 1L), list(c(1L, 1L, 0L), "0", 3L),
              list(-1L, "-1", 1L), list(c(1L, 70000L), "70000", 2L),
              list(.Machine$integer.max, "2147483647", 1L))
  for (b in bad) {
    want <- paste0(sprintf("^wordkernel: element 2 of argument 'seqs' holds %s at position %d; ",
                           b[[2]], b[[3]]),
                   "symbols must lie in 1\\.\\.65535 and differ from the separator 10$")
    expect_error(wk(text, list(1L, b[[1]])), want, info = b[[2]])
  }
  # Only the stated symbols are read: a bad one beyond seqlens is not.
  expect_equal(wk(text, list(c(1L, 10L, 0L)), seqlens = 1L), 1)
})

test_that("a text holding 10 before its end works for sequences without 10", {
  text <- c(1L, 10L, 2L, 1L, 10L, 10L, 1L, 2L, 10L)
  seqs <- list(c(1L, 2L, 1L), c(2L, 1L), 1L)
  expect_equal(wk(text, seqs), vapply(seqs, function(s) word_reference(text, s, 1L), 0))
})

test_that("an invalid weight code is refused first and nothing is printed", {
  # A text without its sentinel shows the order: the weight code is checked
  # before the text (and so before any index is built).
  for (text in list(c(1L, 2L, 10L), c(1L, 2L, 3L))) {
    for (code in list(0L, 5L, -3L, NA_integer_)) {
      shown <- if (is.na(code)) "NA" else code
      out <- capture.output(err <- tryCatch(wk(text, list(1L), type = code), error = identity))
      expect_identical(out, character(0), info = shown)
      expect_match(conditionMessage(err),
                   sprintf("^wordkernel: argument 'type' must be a weight code 1\\.\\.4.*not %s$", shown),
                   info = shown)
    }
  }
})

test_that("a param the weighting cannot take is an R error naming it and its value", {
  t <- c(1L, 2L, 1L, 2L, 10L)
  s <- list(c(2L, 1L, 2L))
  bad <- list(
    list(2L, 0, "> 0 for the exponential weighting \\(type 2\\), not 0$"),
    list(2L, -0.5, "> 0 for the exponential .*not -0.5$"),
    list(2L, NA_real_, "> 0 for the exponential .*not NA$"),
    list(2L, NaN, "> 0 for the exponential .*not NaN$"),
    list(2L, Inf, "> 0 for the exponential .*not Inf$"),
    list(3L, 0.5, ">= 1 for the spectrum weighting \\(type 3\\), not 0.5$"),
    list(3L, -1, ">= 1 for the spectrum .*not -1$"),
    list(3L, Inf, ">= 1 for the spectrum .*not Inf$"),
    list(4L, 0, ">= 1 for the bounded-range weighting \\(type 4\\), not 0$"),
    list(4L, NaN, ">= 1 for the bounded-range .*not NaN$"),
    list(4L, -Inf, ">= 1 for the bounded-range .*not -Inf$")
  )
  for (b in bad) {
    expect_error(wk(t, s, b[[1]], b[[2]]),
                 paste0("^wordkernel: argument 'param' must be a finite number ", b[[3]]),
                 info = sprintf("type %d param %g", b[[1]], b[[2]]))
  }
  # The edges of what each weighting takes, and the constant weighting's
  # parameter, which is ignored whatever it is.
  ok <- list(list(2L, 5e-324, Inf), list(2L, 1, 10), list(3L, 1, 6), list(4L, 1, 6),
             list(1L, NaN, 10), list(1L, -Inf, 10), list(1L, NA_real_, 10))
  for (o in ok) {
    expect_equal(wk(t, s, o[[1]], o[[2]]), o[[3]], info = sprintf("type %d param %g", o[[1]], o[[2]]))
  }
})

test_that("bad inputs are R errors naming the argument and value", {
  t <- c(1L, 2L, 10L)
  s <- list(c(1L, 2L, 1L))
  bad <- list(
    list(quote(wk(c(1, 2, 10), s)), "'text' must be an integer vector, not of type double"),
    list(quote(wk(t, 1:3, N = 1L, seqlens = 3L)), "'seqs' must be a list, not of type integer"),
    list(quote(wk(t, s, N = 1)), "'N' must be an integer vector, not of type double"),
    list(quote(wk(t, s, N = integer(0))), "'N' must have at least one element"),
    list(quote(wk(t, s, N = NA_integer_)), "'N' must not be NA"),
    list(quote(wk(t, s, N = -1L)), "'N' must be >= 0, not -1"),
    list(quote(wk(t, s, N = 2L, seqlens = c(3L, 3L))), "'seqs' has 1 elements, fewer than N = 2"),
    list(quote(wk(t, s, seqlens = integer(0))), "'seqlens' has 0 elements, fewer than N = 1"),
    list(quote(wk(t, s, seqlens = 3)), "'seqlens' must be an integer vector, not of type double"),
    list(quote(wk(t, list(c(1, 2)), seqlens = 2L)),
         "element 1 of argument 'seqs' must be an integer vector, not of type double"),
    list(quote(wk(t, list(1L, "a"), seqlens = c(1L, 1L))),
         "element 2 of argument 'seqs' must be an integer vector, not of type character"),
    list(quote(wk(t, s, seqlens = 4L)),
         "element 1 of argument 'seqlens' must lie between 0 and 3 .*not 4"),
    list(quote(wk(t, s, seqlens = -1L)), "element 1 of argument 'seqlens' .*not -1"),
    list(quote(wk(t, s, seqlens = NA_integer_)), "element 1 of argument 'seqlens' .*not NA"),
    list(quote(wk(t, s, textlen = 1.5)), "'textlen' must be an integer vector, not of type double"),
    list(quote(wk(t, s, textlen = 0L)), "'textlen' must lie between 1 and 3 .*not 0"),
    list(quote(wk(t, s, textlen = 4L)), "'textlen' must lie between 1 and 3 .*not 4"),
    list(quote(wk(t, s, textlen = NA_integer_)), "'textlen' must not be NA"),
    list(quote(wk(integer(0), s, textlen = 1L)), "'textlen' must lie between 1 and 0"),
    list(quote(wk(c(1L, 2L, 3L), s)), "'text' must end with the sentinel 10.* is 3"),
    list(quote(wk(c(1L, 2L, 10L), s, textlen = 2L)), "'text' must end with the sentinel 10.* is 2"),
    list(quote(wk(c(1L, 0L, 10L), s)), "'text' holds 0 at position 2; symbols must lie in 1\\.\\.65535"),
    list(quote(wk(c(-4L, 2L, 10L), s)), "'text' holds -4 at position 1"),
    list(quote(wk(c(1L, NA, 10L), s)), "'text' holds NA at position 2"),
    list(quote(wk(c(1L, 65536L, 10L), s)), "'text' holds 65536 at position 2"),
    list(quote(wk(c(10L, 10L, 10L), s)), "'text' consists of the sentinel 10 alone"),
    list(quote(wk(c(1L, 10L, 2L, 10L), list(1L, c(2L, 10L)))),
         "element 2 of argument 'seqs' holds 10 at position 2"),
    list(quote(wk(t, s, type = 1)), "'type' must be an integer vector, not of type double"),
    list(quote(wk(t, s, type = integer(0))), "'type' must have at least one element"),
    list(quote(wk(t, s, param = 1L)), "'param' must be a double vector, not of type integer"),
    list(quote(wk(t, s, param = numeric(0))), "'param' must have at least one element")
  )
  for (b in bad) {
    expect_error(eval(b[[1]]), b[[2]], info = deparse(b[[1]]))
  }
  # The session goes on and the entry still works.
  expect_equal(wk(c(1L, 2L, 1L, 2L, 10L), list(c(2L, 1L, 2L))), 10)
})

test_that("the strings entry refuses what it cannot read", {
  ws <- function(strings, threads = 1L) {
    .Call("wordkernel_strings", strings, 1L, 0, threads, PACKAGE = "tolmaric")
  }
  bad <- list(list(quote(ws(1:3)), "'strings'"), list(quote(ws(character(0))), "'strings'"),
              list(quote(ws(c("ab", NA))), "element 2 of 'strings' is NA"),
              list(quote(ws("ab", 0L)), "'threads'"))
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], fixed = TRUE, info = deparse(b[[1]]))
  # Not well-formed UTF-8 (an overlong form, a surrogate): left to R's coding.
  expect_null(ws(c("ab", "\xc0\x80")))
  expect_null(ws(c("ab", "\xed\xa0\x80")))
  expect_identical(ws(c("abab", "ab", "")), c(6, 0))
})
