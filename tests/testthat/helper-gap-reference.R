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

# Dense O(kmax |s| |t|) program on the gap weights themselves (no power of
# lambda is divided out, so a value is kept wherever it is a double):
#   D_1(a, b) = [s_a == t_b],  D_(k+1)(a, b) = [s_a == t_b] S_k(a-1, b-1),
#   S_k(a, b) = sum over a' <= a, b' <= b of D_k(a', b') lambda^((a-a') + (b-b')),
#   K_k = sum of D_k.
# S is two first-order recursive filters, one along each axis.  Returns
# K_1 .. K_kmax.
dense_gap <- function(s, t, kmax, lambda) {
  n1 <- length(s)
  n2 <- length(t)
  out <- numeric(kmax)
  if (n1 == 0L || n2 == 0L) return(out)
  rec <- function(v) as.numeric(stats::filter(v, lambda, method = "recursive"))
  M <- outer(s, t, "==") + 0
  D <- M
  for (k in seq_len(kmax)) {
    out[k] <- sum(D)
    if (k == kmax) break
    S <- D
    for (j in seq_len(n2)) S[, j] <- rec(S[, j])
    for (i in seq_len(n1)) S[i, ] <- rec(S[i, ])
    shifted <- matrix(0, n1, n2)
    if (n1 > 1L && n2 > 1L) shifted[-1L, -1L] <- S[-n1, -n2]
    D <- M * shifted
  }
  out
}

# Relative comparison; values below 1e-290 may also come out as 0 (see the
# numerical range in src/GapWeighted.h).
expect_kernel_equal <- function(got, want, lambda, k, info = NULL) {
  ok <- abs(got - want) <= 1e-10 * abs(want) | (abs(want) < 1e-290 & got == 0)
  expect_true(all(ok), info = paste0(info, ": got ", paste(format(got, digits = 17), collapse = " "),
                                     ", want ", paste(format(want, digits = 17), collapse = " ")))
}
