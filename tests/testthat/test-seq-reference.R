# The sequence kernels through kernel_matrix() and self_kernel() against
# their definitions (helper-seq-reference.R) on random DNA and protein
# strings: square and rectangular, normalised, the self-kernels kept, for
# one and several threads.  (R-level references: left out under valgrind,
# where the C++ suite compares the cores with the same definitions.)

test_that("the sequence kernels equal their definitions, square and rectangular", {
  set.seed(11)
  protein <- strsplit("ACDEFGHIKLMNPQRSTVWY", "")[[1]]
  x <- c(a = "", rand_seqs(6, 0:12))
  y <- rand_seqs(3, c(3, 9, 14))
  px <- rand_seqs(5, 4:10, protein)
  w <- rand_seqs(6, 10)
  wy <- rand_seqs(2, 10)
  cases <- list(
    list(mismatch_kernel(3, 1), x, y, function(a, b) ref_mismatch(a, b, 3, 1, 4)),
    list(mismatch_kernel(2, 2), x, y, function(a, b) ref_mismatch(a, b, 2, 2, 4)),
    list(mismatch_kernel(2, 1), px, NULL, function(a, b) ref_mismatch(a, b, 2, 1, length(unique(unlist(strsplit(px, "")))))),
    list(gappy_pair_kernel(2, 2), x, y, function(a, b) ref_dot(ref_gappy_keys(a, 2, 2), ref_gappy_keys(b, 2, 2))),
    list(gappy_pair_kernel(1, 1, revcomp = TRUE), x, y,
         function(a, b) ref_dot(ref_gappy_keys(a, 1, 1, TRUE), ref_gappy_keys(b, 1, 1, TRUE))),
    list(substring_kernel("spectrum", 3, revcomp = TRUE), x, y,
         function(a, b) ref_dot(ref_rc_spectrum_keys(a, 3), ref_rc_spectrum_keys(b, 3))),
    list(weighted_degree_kernel(4, 2), w, wy, function(a, b) ref_weighted_degree(a, b, 4, 2)),
    list(weighted_degree_kernel(1), w, wy, function(a, b) ref_weighted_degree(a, b, 1, 0)))
  for (cs in cases) {
    kern <- cs[[1]]
    info <- format(attr(kern, "kdef")$kind)
    sx <- cs[[2]]
    ref <- ref_matrix(sx, sx, cs[[4]])
    K <- kern(sx, with_self = TRUE)
    expect_equal(unname(K), ref, tolerance = 1e-13, ignore_attr = TRUE, info = info)
    expect_equal(unname(attr(K, "dx")), diag(ref), tolerance = 1e-13, info = info)
    expect_identical(unname(self_kernel(sx, kern)), unname(diag(K)), info = info)
    expect_identical(dimnames(K)[[1]], names(sx))
    d <- sqrt(outer(diag(ref), diag(ref)))
    expect_equal(unname(kern(sx, normalize = TRUE)), ifelse(d == 0, 0, ref / d), tolerance = 1e-13,
                 info = info)
    if (!is.null(cs[[3]])) {
      # (the mismatch alphabet is fixed, so that the rows of both matrices share it)
      Kc <- kernel_matrix(sx, cs[[3]], kernel = kern)
      expect_equal(unname(Kc), ref_matrix(sx, cs[[3]], cs[[4]]), tolerance = 1e-13, info = info)
      expect_identical(kernel_matrix(sx, cs[[3]], kernel = kern, threads = 2), Kc)
    }
    expect_identical(kernel_matrix(sx, kernel = kern, threads = 3), kernel_matrix(sx, kernel = kern, threads = 1))
  }
})
