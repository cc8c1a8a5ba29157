# word_kernel(): symbol coding in R, then the wordkernel entry.
code_points <- function(s) utf8ToInt(enc2utf8(s))

test_that("the worked examples", {
  # text (1, 2, 1, 2) against (2, 1, 2) under each weighting
  cases <- list(list("constant", NULL, 10), list("exponential", 2, 3.875),
                list("spectrum", 2, 3), list("boundrange", 1, 6))
  for (cs in cases) {
    expect_equal(word_kernel(c(1, 2, 1, 2), list(c(2, 1, 2)), type = cs[[1]], param = cs[[2]]),
                 cs[[3]], info = cs[[1]])
  }
  expect_equal(word_kernel(c(1L, 1L), list(c(1L, 1L), 1L)), c(5, 2))
})

test_that("strings are their characters, any Unicode, newline and beyond U+FFFF included", {
  text <- "a\nb\U0001F600a\nb\u00e9\n\U0001F600\U0001F600"
  x <- c("\n", "\nb", "\U0001F600a\n", "b\u00e9\nz", "\U0001F600\U0001F600\U0001F600", "", "xyz")
  types <- list(list("constant", NULL, 1L, 0), list("exponential", 2, 2L, 2),
                list("spectrum", 2, 3L, 2), list("boundrange", 2, 4L, 2))
  for (ty in types) {
    want <- vapply(x, function(s) word_reference(code_points(text), code_points(s), ty[[3]], ty[[4]]), 0)
    expect_equal(word_kernel(text, x, type = ty[[1]], param = ty[[2]]), unname(want), info = ty[[1]])
  }
})

test_that("strings coded by the entry give the values of their code points, bit for bit", {
  # A text string and a character vector are coded in C (wordkernel_strings);
  # code vectors take R's coding.  Both must give the same bits, and strings
  # the entry leaves to R (too many distinct characters, not UTF-8) the
  # same errors.
  long <- paste(rep("ab\tc\nabd", 40), collapse = "")
  cases <- list(
    list("a\nb\U0001F600a\nb\u00e9\n\u65e5\u672c", c(p = "\n", q = "\U0001F600a", r = "b\u00e9", s = "", t = "\u65e5")),
    list(long, c(substring(long, 1, 50), "zz", "\tc\na", "")),
    list("", c("a", "b")),
    list("xyz", character(0))
  )
  points <- function(s) lapply(s, utf8ToInt)
  for (cs in cases) {
    for (type in c("constant", "exponential", "boundrange")) {
      p <- switch(type, constant = NULL, exponential = 0.8, boundrange = 3)
      for (threads in c(1, 3)) {
        got <- word_kernel(cs[[1]], cs[[2]], type, param = p, threads = threads)
        want <- word_kernel(points(cs[[1]]), points(cs[[2]]), type, param = p, threads = threads)
        expect_identical(got, want, info = paste(type, threads, nchar(cs[[1]])))
      }
    }
  }
  wide <- intToUtf8(setdiff(1:70000, 0xD800:0xDFFF)[1:65535])
  expect_error(word_kernel(wide, "a"), "65535 distinct symbols; at most 65534", fixed = TRUE)
  expect_error(word_kernel("ab", "a\xff"), "element 1 of 'x' is not valid UTF-8")
})

test_that("any whole-number codes work, 0, 10, negative and large ones included", {
  set.seed(7)
  alphabet <- c(0, 10, -5, 1e9, 65535, 65536, 3, 2^31 - 1)
  for (round in 1:5) {
    text <- sample(alphabet, sample(1:40, 1), replace = TRUE)
    x <- lapply(1:4, function(i) sample(alphabet, sample(0:20, 1), replace = TRUE))
    for (ty in list(list("constant", NULL, 1L, 0), list("spectrum", 3, 3L, 3),
                    list("exponential", 0.5, 2L, 0.5), list("boundrange", 2, 4L, 2))) {
      want <- vapply(x, function(s) word_reference(text, s, ty[[3]], ty[[4]]), 0)
      expect_equal(word_kernel(text, x, type = ty[[1]], param = ty[[2]]), want, info = ty[[1]])
    }
  }
  # Integer and double codes are the same symbols.
  expect_identical(word_kernel(c(5L, 6L, 5L), list(c(6L, 5L))), word_kernel(c(5, 6, 5), list(c(6, 5))))
})

test_that("token vectors are sequences of tokens", {
  text <- c("the", "cat", "sat", "on", "the", "cat")
  x <- list(c("the", "cat"), c("cat", "sat", "on"), "dog", character(0))
  want <- vapply(x, function(s) word_reference(match(text, unique(c(text, unlist(x)))),
                                              match(s, unique(c(text, unlist(x)))), 1L), 0)
  expect_equal(word_kernel(text, x), want)
  expect_equal(word_kernel(text, x)[1], 2 * 1 + 2 * 1 + 2 * 1)  # the, cat, "the cat"
})

test_that("names of x are carried over", {
  expect_named(word_kernel("abab", c(p = "ab", q = "ba", r = "zz")), c("p", "q", "r"))
  expect_named(word_kernel(c(1, 2), list(one = 1, two = 2)), c("one", "two"))
  expect_null(names(word_kernel("abab", c("ab", "ba"))))
})

test_that("an empty text, empty sequences and no sequences", {
  expect_identical(word_kernel("", c("a", "bb", "")), c(0, 0, 0))
  expect_identical(word_kernel(integer(0), list(1:3), type = "spectrum", param = 2), 0)
  expect_identical(word_kernel("abc", c("", "")), c(0, 0))
  expect_length(word_kernel("abc", character(0)), 0)
})

test_that("fractional lengths are refused; the raw entry keeps its fractional weights", {
  expect_error(word_kernel("abcabcab", "bcab", type = "spectrum", param = 2.5),
               "'param' must be a whole number >= 1, not 2.5")
  # The entry: k = 2.5 counts the run of lengths that contains it (the same
  # as k = 3); n = 2.5 weighs lengths 1 and 2 by 1 and length 3 by 0.5.
  wk <- function(text, x, type, param) {
    .Call("wordkernel", c(text, 10L), list(x), 1L, length(text) + 1L, length(x), type,
          as.double(param), PACKAGE = "tolmaric")
  }
  abcab <- c(1L, 2L, 3L, 1L, 2L, 3L, 1L, 2L)
  expect_equal(wk(abcab, c(2L, 3L, 1L, 2L), 3L, 2.5), wk(abcab, c(2L, 3L, 1L, 2L), 3L, 3))
  abab <- c(1L, 2L, 1L, 2L)
  expect_equal(wk(abab, c(2L, 1L, 2L), 4L, 2.5),
               wk(abab, c(2L, 1L, 2L), 4L, 2) + 0.5 * wk(abab, c(2L, 1L, 2L), 3L, 3))
})

test_that("the value is symmetric and does not depend on the other sequences", {
  set.seed(3)
  strs <- vapply(1:6, function(i) paste(sample(c("a", "b", "c"), sample(1:30, 1), TRUE), collapse = ""), "")
  for (i in 1:5) {
    expect_equal(word_kernel(strs[i], strs[i + 1], type = "exponential", param = 1.5),
                 word_kernel(strs[i + 1], strs[i], type = "exponential", param = 1.5))
  }
  all <- word_kernel(strs[1], strs[-1], type = "boundrange", param = 3)
  one <- vapply(strs[-1], function(s) word_kernel(strs[1], s, type = "boundrange", param = 3), 0)
  expect_equal(all, unname(one))
  expect_equal(rev(word_kernel(strs[1], rev(strs[-1]), type = "boundrange", param = 3)), all)
})

test_that("bad inputs are R errors with clear messages", {
  bad <- list(
    list(quote(word_kernel(c(1, NA, 2), list(1))), "'text' contains NA at position 2"),
    list(quote(word_kernel(NA_character_, "a")), "'text' contains NA"),
    list(quote(word_kernel("abc", c("a", NA))), "'x' contains NA at element 2"),
    list(quote(word_kernel(c(1, 2), list(c(1, NA)))), "element 1 of 'x' contains NA at position 2"),
    list(quote(word_kernel(c(1.5, 2), list(1))), "whole-number"),
    list(quote(word_kernel("abc", "a", type = "exponential")), "'lambda' is required for the exponential kernel"),
    list(quote(word_kernel("abc", "a", type = "exponential", lambda = 0)), "'lambda' must be a finite number > 0, not 0"),
    list(quote(word_kernel("abc", "a", type = "exponential", k = 2)), "'k' is not a parameter of the exponential kernel; use 'lambda'"),
    list(quote(word_kernel("abc", "a", type = "constant", k = 2)), "'k' is not a parameter of the constant kernel, which has none"),
    list(quote(word_kernel("abc", "a", type = "spectrum", k = 2, param = 2)), "give 'k' or 'param' (its older name), not both"),
    list(quote(word_kernel("abc", "a", type = "spectrum", k = Inf)), "'k' must be a whole number >= 1, not Inf"),
    list(quote(word_kernel("abc", "a", type = "exponential", param = 0)), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "exponential", param = -1)), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "spectrum", param = 0.5)), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "spectrum", param = NA)), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "boundrange")), "'k' is required for the boundrange kernel"),
    list(quote(word_kernel("abc", "a", type = "boundrange", param = c(1, 2))), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "spectrum", param = "3")), "'param' must be"),
    list(quote(word_kernel("abc", "a", type = "nonsense")), "'type' must be one of"),
    list(quote(word_kernel(1:65535, list(1))), "65535 distinct symbols; at most 65534"),
    list(quote(word_kernel(1:65000, list(65001:65535))), "at most 65534"),
    list(quote(word_kernel("abc", 1:3)), "'x' must be a collection of sequences")
  )
  for (b in bad) {
    expect_error(eval(b[[1]]), b[[2]], fixed = grepl("(", b[[2]], fixed = TRUE), info = deparse(b[[1]]))
  }
  # 65,534 distinct symbols are still fine; the session goes on.
  expect_equal(word_kernel(1:65534, list(c(1, 2, 65534))), 3 + 1)
})

test_that("k and lambda are the parameter's names, param its older one", {
  same <- list(
    list(quote(word_kernel("abcab", "cab", "spectrum", k = 2)), quote(word_kernel("abcab", "cab", "spectrum", 2))),
    list(quote(word_kernel("abcab", "cab", "boundrange", k = 2)), quote(word_kernel("abcab", "cab", "boundrange", param = 2))),
    list(quote(word_kernel("abcab", "cab", "exponential", lambda = 3)), quote(word_kernel("abcab", "cab", "exponential", param = 3))),
    list(quote(kernel_matrix(c("ab", "abc"), kernel = "exponential", lambda = 3)),
         quote(kernel_matrix(c("ab", "abc"), kernel = substring_kernel("exponential", 3)))),
    list(quote(kernel_matrix(c("ab", "abc"), kernel = "boundrange", k = 2)),
         quote(kernel_matrix(c("ab", "abc"), kernel = substring_kernel("boundrange", param = 2))))
  )
  for (p in same) expect_identical(eval(p[[1]]), eval(p[[2]]), info = deparse(p[[1]]))
})

test_that("values that overflow warn once, naming lambda when lambda < 1 is the cause", {
  long <- strrep("a", 2000)
  expect_warning(v <- word_kernel(long, c(long, "b", long), "exponential", lambda = 0.5),
                 "lambda = 0.5 < 1 weighs length l by lambda^(-l), which grows with l: 2 kernel values overflowed",
                 fixed = TRUE)
  expect_identical(v[2], 0)
  expect_no_warning(word_kernel(long, long, "exponential", lambda = 2))
})

test_that("a spectrum length beyond every sequence warns with the likely cause", {
  # A character vector turned into a list: each string is one token.
  expect_warning(v <- word_kernel(list("abc"), as.list(c("abc", "abd")), "spectrum", k = 2),
                 "each string is read as one token")
  expect_identical(v, c(0, 0))
  expect_no_warning(word_kernel("abc", c("abd", ""), "spectrum", k = 2))
  expect_no_warning(word_kernel("", "", "spectrum", k = 2))
})
