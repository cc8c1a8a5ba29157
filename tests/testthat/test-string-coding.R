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
    # the substring kernel's codes, and the dense codes
    expect_identical(outcome(kernel_matrix(x, kernel = "constant")),
                     r_coded(outcome(kernel_matrix(x, kernel = "constant"))), info = nm)
    if (nm == "wide") next  # (coded in C in the dense form, beside)
    expect_identical(outcome(self_kernel(x, kernel = "mismatch", k = 1, m = 0)),
                     r_coded(outcome(self_kernel(x, kernel = "mismatch", k = 1, m = 0))), info = nm)
  }
  expect_null(tolmaric:::.strings_codes(cases$wide, form = "word"))
  expect_identical(tolmaric:::.strings_codes(cases$wide)$size, 65952L)
  expect_match(outcome(kernel_matrix(cases$wide, kernel = "constant")), "at most 65534")
  expect_match(outcome(kernel_matrix(cases$na)), "'x' contains NA at element 2")
  expect_match(outcome(kernel_matrix("ab", cases$invalid)), "element 2 of 'y' is not valid UTF-8")
})
