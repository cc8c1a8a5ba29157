# The sequence kernels through kernel_matrix(), self_kernel() and
# kernel_features(): characters, tokens and codes, given alphabets, features
# and their names, models, faults, and read_fasta().  Their values against
# the definitions: test-seq-reference.R.

test_that("tokens, codes and a given alphabet code the same kernel", {
  x <- c("ACGTTA", "ACGA", "TTTT")
  toks <- lapply(strsplit(x, ""), identity)
  codes <- lapply(toks, function(t) match(t, c("A", "C", "G", "T")) * 10)
  K <- kernel_matrix(x, kernel = "mismatch", k = 2, m = 1)
  expect_identical(kernel_matrix(toks, kernel = "mismatch", k = 2, m = 1), K)
  expect_identical(kernel_matrix(codes, kernel = "mismatch", k = 2, m = 1), K)
  # a larger alphabet adds mismatch neighbours: N is a fifth symbol
  K5 <- kernel_matrix(x, kernel = mismatch_kernel(2, 1, alphabet = c("A", "C", "G", "T", "N")))
  expect_equal(unname(K5), ref_matrix(x, x, function(a, b) ref_mismatch(a, b, 2, 1, 5)))
  expect_identical(kernel_matrix(codes, kernel = mismatch_kernel(2, 1, alphabet = c(10, 20, 30, 40, 99))), K5)
  expect_error(kernel_matrix(x, kernel = mismatch_kernel(2, 1, alphabet = c("A", "C"))),
               "symbol \"G\" is not in 'alphabet'")
  expect_error(kernel_matrix(x, kernel = mismatch_kernel(2, 1, alphabet = c("AC", "G"))), "single characters")
})

test_that("features reproduce the kernels and take the columns of a training set", {
  set.seed(4)
  x <- c(s1 = "ACGTTGCAAC", s2 = "ACGATGCA", s3 = "TTTTACGT", s4 = "G")
  kerns <- list(mismatch_kernel(3, 1), gappy_pair_kernel(2, 1), gappy_pair_kernel(1, 2, revcomp = TRUE),
                mismatch_kernel(2, 1, revcomp = TRUE), substring_kernel("spectrum", 2, revcomp = TRUE),
                substring_kernel("spectrum", 2))
  for (kern in kerns) {
    f <- kernel_features(x, kern)
    expect_s4_class(f, "dgCMatrix")
    expect_identical(rownames(f), names(x))
    expect_false(anyDuplicated(colnames(f)) > 0)
    expect_equal(as.matrix(Matrix::tcrossprod(f)), kernel_matrix(x, kernel = kern), ignore_attr = TRUE)
    test <- c("ACGTAC", "TTGA")
    ft <- kernel_features(test, kern, columns = colnames(f))
    expect_identical(colnames(ft), colnames(f))
    # the training columns carry the whole test-train kernel when the test
    # sequences have no features of their own outside them
    full <- kernel_features(c(x, test), kern)
    expect_equal(as.matrix(Matrix::tcrossprod(ft, f)), kernel_matrix(test, x, kernel = kern),
                 ignore_attr = TRUE)
    expect_equal(unname(as.matrix(full[5:6, colnames(f)])), unname(as.matrix(ft)))
  }
  expect_identical(colnames(kernel_features("ACGTACGTAC", substring_kernel("spectrum", 3, revcomp = TRUE))),
                   c("ACG", "GTA"))
  expect_identical(colnames(kernel_features("AACGT", gappy_pair_kernel(1, 1)))[1:3], c("A|0|A", "A|0|C", "A|1|C"))
  w <- c(p = "ACGTA", q = "ACCTA", r = "TCGTT")
  fw <- kernel_features(w, weighted_degree_kernel(3))
  expect_true(all(c("1:A", "2:CG", "3:GTA") %in% colnames(fw)))
  expect_equal(as.matrix(Matrix::tcrossprod(fw)), kernel_matrix(w, kernel = weighted_degree_kernel(3)),
               ignore_attr = TRUE, tolerance = 1e-14)
  expect_error(kernel_features(w, weighted_degree_kernel(3, 1)), "no explicit features")
  expect_identical(kernel_features(list(c("a", "b", "a")), "mismatch", k = 2, m = 0)@Dimnames[[2]],
                   c("a b", "b a"))
})

test_that("the sequence kernels refuse what their definitions exclude", {
  cases <- list(
    list(quote(kernel_matrix(c("ACGT", "ACG"), kernel = weighted_degree_kernel(2))), "one length"),
    list(quote(kernel_matrix(c("ACGT", "ACGA"), "ACG", kernel = weighted_degree_kernel(2))), "one length"),
    list(quote(kernel_matrix(c("ACGN"), kernel = "spectrum", k = 2, revcomp = TRUE)), "A, C, G and T only"),
    list(quote(kernel_matrix(c("acgt"), kernel = gappy_pair_kernel(1, 1, revcomp = TRUE))), "upper case"),
    list(quote(weighted_degree_kernel(0)), "'degree' must be a whole number >= 1"),
    list(quote(weighted_degree_kernel(2, -1)), "'shifts' must be a whole number >= 0"),
    list(quote(mismatch_kernel(3, 1.5)), "'m' must be a whole number"),
    list(quote(mismatch_kernel(3, 1, alphabet = c("A", "A"))), "distinct symbols"),
    list(quote(mismatch_kernel(3, 1, alphabet = c("A", "C", "G", "T"), revcomp = TRUE)), "not both"),
    list(quote(substring_kernel("constant", revcomp = TRUE)), "k-spectrum kernel"),
    list(quote(kernel_matrix("ACGT", kernel = "mismatch", k = 2, mm = 1)), "takes the parameter"),
    list(quote(kernel_matrix("ACGT", kernel = "mismatch", k = 2)), "needs the parameter(s) 'k', 'm'"),
    list(quote(kernel_matrix(list(as.character(1:1000)), kernel = gappy_pair_kernel(7, 0))), "do not fit"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
  bad <- mismatch_kernel(3, 1)
  attr(bad, "kdef")$m <- -1
  expect_error(kernel_matrix("ACGT", kernel = bad), "not a valid kernel definition")
  expect_output(print(weighted_degree_kernel(8, 2)), "weighted degree, degree = 8, shifts = 2")
  expect_output(print(substring_kernel("spectrum", 4, revcomp = TRUE)), "reverse complements, k = 4")
})

test_that("models take the sequence kernels through their matrices", {
  set.seed(3)
  x <- rand_seqs(30, 20)
  y <- rnorm(30)
  # the (3, 0)-mismatch kernel is the 3-spectrum kernel, which models score
  # through their own index
  m0 <- kernel_ridge(x[1:22], y[1:22], kernel = mismatch_kernel(3, 0), penalty = 0.5)
  s3 <- kernel_ridge(x[1:22], y[1:22], kernel = substring_kernel("spectrum", 3), penalty = 0.5)
  expect_equal(predict(m0, x[23:30]), predict(s3, x[23:30]), tolerance = 1e-10)
  wd <- kernel_ridge(x[1:22], y[1:22], kernel = weighted_degree_kernel(3, 1), penalty = 0.5)
  expect_length(predict(wd, x[23:30]), 8L)
  expect_error(predict(wd, "ACG"), "one length")
})

test_that("a set of sequences of an S4 class is taken through as.character()", {
  setClass("seq_set_for_test", representation(s = "character"))
  on.exit(removeClass("seq_set_for_test"))
  setMethod("as.character", "seq_set_for_test", function(x, ...) x@s)
  setMethod("length", "seq_set_for_test", function(x) length(x@s))
  x <- c(a = "ACGTAC", b = "ACGAAC")
  expect_identical(unname(kernel_matrix(new("seq_set_for_test", s = x), kernel = "mismatch", k = 2, m = 1)),
                   unname(kernel_matrix(x, kernel = "mismatch", k = 2, m = 1)))
})

test_that("read_fasta() reads names, descriptions, multi-line and lower-case records", {
  f <- tempfile(fileext = ".fa")
  on.exit(unlink(f))
  writeLines(c("; a comment", ">seq1 the first one", "ACGT", "acgt", "", ">seq2", "GG CC\r",
               ">empty", ">seq3 x"), f)
  s <- read_fasta(f)
  expect_identical(names(s), c("seq1", "seq2", "empty", "seq3"))
  expect_identical(as.character(s), c("ACGTACGT", "GGCC", "", ""))
  expect_identical(attr(s, "description"), c("the first one", "", "", "x"))
  expect_identical(as.character(read_fasta(f, upper = FALSE)[1]), "ACGTacgt")
  writeLines(c("ACGT", ">s"), f)
  expect_error(read_fasta(f), "before the first")
  writeLines(character(0), f)
  expect_length(read_fasta(f), 0L)
})
