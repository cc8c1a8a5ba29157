# Character vectors are coded in compiled code (.strings_codes(), the entry
# code_strings) wherever a kernel computes with them; R's coding
# (.sequence_collection() and .dense_codes() / .word_codes()) is the
# reference and the fallback.  The option tolmaric.r_coding = TRUE keeps a
# call on R's coding.
r_coded <- function(expr) {
  old <- options(tolmaric.r_coding = TRUE)
  on.exit(options(old))
  expr
}
outcome <- function(expr) tryCatch(expr, error = function(e) paste("error:", conditionMessage(e)))

latin1 <- "caf\xe9 cr\xe8me"
Encoding(latin1) <- "latin1"

test_that("the compiled coding gives R's codes, sizes and alphabet", {
  r_codes <- function(x, y, form) {
    recs <- c(tolmaric:::.sequence_collection(x, "x"),
              if (!is.null(y)) tolmaric:::.sequence_collection(y, "y"))
    keys <- unlist(lapply(recs, `[[`, "keys"), use.names = FALSE)
    alphabet <- sort(unique(c(integer(0), keys)))
    if (form == "word") return(list(seqs = unname(tolmaric:::.word_codes(recs)), alphabet = alphabet))
    d <- tolmaric:::.dense_codes(recs)
    list(seqs = unname(d$seqs), size = d$size, alphabet = alphabet)
  }
  cases <- list(
    ascii = list(c(a = "banana", b = "bandana", c = "abc\tdef\n"), NULL),
    greek = list(c("\u03b1\u03b2\u03b3", "\u03b3\u03b4 abc"), NULL),
    cjk = list(c("\u6f22\u5b57\u30c6\u30ad\u30b9\u30c8", "\u5b57"), NULL),
    emoji = list(c("a\U0001F600b", "\U0001F600\U0001F601\U0010FFFF", ""), NULL),
    latin1 = list(c(latin1, "cafe"), NULL),
    empty_strings = list(c("", ""), NULL),
    no_strings = list(character(0), NULL),
    shared = list(c(p = "abc", q = "bcd"), c(r = "cde", s = "")),
    apart = list("abc", c("xyz", "\u00e9")),
    empty_y = list(c("ab", "ba"), character(0)),
    # ranks from 9 on skip the separator 10 of the word form
    many = list(c(paste(letters, collapse = ""), "0123456789", "\u4e00\u4e01"), "ZYX")
  )
  for (nm in names(cases)) {
    for (form in c("dense", "word")) {
      x <- cases[[nm]][[1]]
      y <- cases[[nm]][[2]]
      got <- tolmaric:::.strings_codes(x, y, form)
      want <- r_codes(x, y, form)
      expect_identical(got$seqs, want$seqs, info = paste(nm, form))
      expect_identical(got$alphabet, want$alphabet, info = paste(nm, form))
      if (form == "dense") expect_identical(got$size, want$size, info = nm)
    }
  }
})

test_that("inputs the compiled coding leaves to R keep R's results and errors", {
  bytes <- "ab\xe9"
  Encoding(bytes) <- "bytes"
  wide <- intToUtf8(c(1:55295, 57344:68000), multiple = TRUE)  # 65,952 distinct characters
  cases <- list(na = c("ab", NA), invalid = c("ab", "a\xffb"), bytes = c("ab", bytes),
                factor = factor(c("ab", "ba")), list = list("ab", "ba"),
                wide = c(paste(wide[1:40000], collapse = ""), paste(wide[40001:65952], collapse = "")))
  for (nm in names(cases)) {
    x <- cases[[nm]]
    if (nm != "wide") expect_null(tolmaric:::.strings_codes(x), info = nm)
    expect_null(tolmaric:::.strings_codes("ab", x, "word"), info = nm)
    for (kern in list(substring_kernel("constant"), mismatch_kernel(k = 1, m = 0))) {
      if (nm == "wide" && !identical(kern, substring_kernel("constant"))) next
      expect_identical(outcome(kernel_matrix(x, kernel = kern)),
                       r_coded(outcome(kernel_matrix(x, kernel = kern))), info = nm)
      expect_identical(outcome(self_kernel(x, kernel = kern)),
                       r_coded(outcome(self_kernel(x, kernel = kern))), info = nm)
    }
  }
  expect_null(tolmaric:::.strings_codes(cases$wide, form = "word"))
  expect_identical(tolmaric:::.strings_codes(cases$wide)$size, 65952L)
  expect_match(outcome(kernel_matrix(cases$wide, kernel = "constant")), "at most 65534")
  expect_match(outcome(kernel_matrix(cases$na)), "'x' contains NA at element 2")
  expect_match(outcome(kernel_matrix("ab", cases$invalid)), "element 2 of 'y' is not valid UTF-8")
})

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
  for (kern in list(substring_kernel("spectrum", 2), gap_weighted_kernel(k = 2, lambda = 0.5))) {
    model <- function() {
      m <- as_kernel_model(train, resp, kern, normalize = TRUE)
      r <- kernel_ridge(train, resp, kern, penalty = 0.1)
      list(m$self, predict(m, new), predict(m, new[1]), r$alpha, predict(r, new))
    }
    same(model, "models")
  }
})
