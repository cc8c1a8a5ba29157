# The shared input conventions: what counts as one sequence, and the dense map.
enc <- function(...) tolmaric:::.dense_codes(list(...))

test_that("single sequences: strings are characters, other character vectors tokens", {
  one <- tolmaric:::.single_sequence
  cases <- list(
    list(in_ = "ab\u00e9\U0001F600\n", keys = c(97L, 98L, 233L, 128512L, 10L), tok = FALSE),
    list(in_ = "", keys = integer(0), tok = FALSE),
    list(in_ = c("the", "cat"), keys = c("the", "cat"), tok = TRUE),
    list(in_ = list("word"), keys = "word", tok = TRUE),
    list(in_ = factor(c("b", "a")), keys = c("b", "a"), tok = TRUE),
    list(in_ = c(-5, 1e12, 3), keys = c(-5, 1e12, 3), tok = FALSE),
    list(in_ = integer(0), keys = integer(0), tok = FALSE)
  )
  for (cs in cases) {
    r <- one(cs$in_, "x")
    expect_identical(r$tokens, cs$tok)
    expect_equal(r$keys, cs$keys)
  }
})

test_that("the dense map keeps the order of codes and is shared by all sequences", {
  d <- enc(list(keys = c(1e9, -3, 7), tokens = FALSE), list(keys = c(7, 7), tokens = FALSE))
  expect_identical(d$size, 3L)
  expect_identical(unname(d$seqs), list(c(2L, 0L, 1L), c(1L, 1L)))
  d <- enc(list(keys = integer(0), tokens = FALSE), list(keys = c("b", "a"), tokens = TRUE))
  expect_identical(d$size, 2L)
  expect_identical(unname(d$seqs), list(integer(0), c(1L, 0L)))
})

test_that("bad sequences are R errors naming the argument and the element", {
  coll <- tolmaric:::.sequence_collection
  one <- tolmaric:::.single_sequence
  bad <- list(
    list(quote(one(NA, "x")), "'x'"),
    list(quote(one(c(1, NA), "x")), "'x' contains NA at position 2"),
    list(quote(one(c(1.5, 2), "y")), "'y' must hold whole-number symbol codes; position 1 is 1.5"),
    list(quote(one(c(1, Inf), "y")), "position 2 is Inf"),
    list(quote(one(list(1, 2), "x")), "exactly one element"),
    list(quote(one(NULL, "x")), NA),
    list(quote(coll(c("a", NA), "x")), "'x' contains NA at element 2"),
    list(quote(coll(list("a", c(1, NA)), "x")), "element 2 of 'x' contains NA at position 2"),
    list(quote(coll(1:3, "x")), "wrap a single code vector in list"),
    list(quote(coll(list(TRUE), "x")), "element 1 of 'x' must be a character string"),
    list(quote(enc(list(keys = 1L, tokens = FALSE), list(keys = "a", tokens = TRUE))),
         "tokens cannot be mixed")
  )
  for (b in bad) {
    if (is.na(b[[2]])) expect_no_error(eval(b[[1]])) else expect_error(eval(b[[1]]), b[[2]], fixed = TRUE)
  }
})

test_that("the dense map equals ranks among the sorted distinct keys on every route", {
  # Routes: a presence table indexed by key (keys from 1), by key + 1 (a 0
  # among them), and sorting (negative or widely spread keys).
  set.seed(11)
  draws <- list(
    from_one = function(m) sample(1:40, m, TRUE),
    with_zero = function(m) sample(0:40, m, TRUE),
    doubles = function(m) as.double(sample(1:300, m, TRUE)),
    negative = function(m) sample(-20:20, m, TRUE),
    spread = function(m) sample(c(1, 5e8, 2e9), m, TRUE)
  )
  for (route in names(draws)) {
    seqs <- lapply(c(0, 1, 7, 30), function(m) draws[[route]](m))
    all <- unlist(seqs)
    expected <- lapply(seqs, function(s) match(s, sort(unique(all))) - 1L)
    d <- tolmaric:::.dense_codes(lapply(seqs, function(s) list(keys = s, tokens = FALSE)))
    expect_identical(d$seqs, expected, info = route)
    expect_identical(d$size, length(unique(all)), info = route)
  }
})

test_that("strings of any declared encoding give their characters; invalid UTF-8 is an error", {
  latin <- "caf\xe9 cr\xe8me"
  Encoding(latin) <- "latin1"
  utf <- enc2utf8(latin)
  native <- utf
  Encoding(native) <- "unknown"
  expected <- utf8ToInt(utf)
  one <- tolmaric:::.single_sequence
  coll <- tolmaric:::.sequence_collection
  for (s in list(latin, utf, native)) {
    expect_identical(one(s, "x")$keys, expected)
    expect_identical(coll(c(a = "", b = s), "x"),
                     list(a = list(keys = integer(0), tokens = FALSE),
                          b = list(keys = expected, tokens = FALSE)))
  }
  expect_identical(word_kernel(latin, c(utf, native, "\u00e9"), "spectrum", 1),
                   c(12, 12, 1))
  bad <- "ok\xff"
  Encoding(bad) <- "UTF-8"
  expect_error(one(bad, "text"), "'text' is not valid UTF-8 text", fixed = TRUE)
  expect_error(coll(c("fine", bad), "x"), "element 2 of 'x' is not valid UTF-8 text", fixed = TRUE)
})

test_that("a native string in a session that is not UTF-8 is read by that encoding", {
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old))
  skip_if(identical(suppressWarnings(Sys.setlocale("LC_CTYPE", "C")), ""), "no C locale")
  skip_if(isTRUE(l10n_info()[["UTF-8"]]), "the C locale is UTF-8 here")
  native <- "caf\xe9"
  expect_identical(Encoding(native), "unknown")
  # Not ASCII: the same error for one string and in a collection, naming the encoding.
  expect_error(tolmaric:::.single_sequence(native, "text"),
               "'text' is not valid UTF-8 text, nor valid in this session's encoding", fixed = TRUE)
  expect_error(kernel_matrix(c("ok", native)),
               "element 2 of 'x' is not valid UTF-8 text, nor valid in this session's encoding", fixed = TRUE)
  # Declared encodings are read as declared; ASCII is read as it is.
  latin <- native
  Encoding(latin) <- "latin1"
  expect_identical(tolmaric:::.single_sequence(latin, "x")$keys, c(99L, 97L, 102L, 233L))
  expect_identical(word_kernel("cafe", "cafe", "spectrum", k = 4), 1)
})
