# Reference implementations of the gap-weighted subsequence kernel used by
# the tests of gapkernel_range and gap_kernel().

# K_k from its definition: every pair of increasing index tuples i into s
# and j into t of length k spelling the same subsequence adds
# lambda^(g(i) + g(j)), g = span - k.  Grouped by the spelled subsequence:
# K_k = sum over u of (sum over occurrences in s) * (sum over occurrences in t).
# Exponential in the lengths: tiny inputs only.
brute_gap <- function(s, t, k, lambda) {
  occ <- function(x) {
    if (length(x) < k) return(numeric(0))
    idx <- utils::combn(length(x), k)  # one tuple per column
    words <- apply(matrix(x[idx], nrow = k), 2L, paste, collapse = ",")
    gaps <- idx[k, ] - idx[1L, ] + 1 - k
    tapply(lambda^gaps, words, sum)
  }
  a <- occ(s)
  b <- occ(t)
  common <- intersect(names(a), names(b))
  sum(a[common] * b[common])
}

# Dense O(kmax |s| |t|) program: with
#   Q_k(a, b) = sum over a' <= a, b' <= b of U_k(a', b') lambda^((a-a') + (b-b')),
# U_1 = [s_a == t_b], U_(k+1)(a, b) = [s_a == t_b] lambda^2 Q_k(a-1, b-1) and
# K_k = lambda^(2-2k) sum U_k.  Q is two first-order recursive filters, one
# along each axis.  Returns K_1 .. K_kmax.
dense_gap <- function(s, t, kmax, lambda) {
  n1 <- length(s)
  n2 <- length(t)
  out <- numeric(kmax)
  if (n1 == 0L || n2 == 0L) return(out)
  rec <- function(v) as.numeric(stats::filter(v, lambda, method = "recursive"))
  M <- outer(s, t, "==") + 0
  U <- M
  for (k in seq_len(kmax)) {
    out[k] <- sum(U) * lambda^(2 - 2 * k)
    if (k == kmax) break
    Q <- U
    for (j in seq_len(n2)) Q[, j] <- rec(Q[, j])
    for (i in seq_len(n1)) Q[i, ] <- rec(Q[i, ])
    shifted <- matrix(0, n1, n2)
    if (n1 > 1L && n2 > 1L) shifted[-1L, -1L] <- Q[-n1, -n2]
    U <- M * lambda^2 * shifted
  }
  out
}

# Relative comparison with a tiny absolute floor.  With lambda <= 0.1 the
# sparse program keeps values relative to block ends, and a contribution
# whose block-relative weight leaves the normal range of doubles is lost;
# such contributions are below 1e-60 * lambda^(2 - 2k) in all.
expect_kernel_equal <- function(got, want, lambda, k, info = NULL) {
  atol <- if (lambda <= 0.1) 1e-60 * lambda^(2 - 2 * k) else 0
  ok <- abs(got - want) <= 1e-10 * abs(want) + atol
  expect_true(all(ok), info = paste0(info, ": got ", paste(format(got, digits = 17), collapse = " "),
                                     ", want ", paste(format(want, digits = 17), collapse = " ")))
}
