# The sequence kernels from their definitions, for short sequences given as
# vectors of symbols (characters of a string, tokens or codes).

# n random strings over `alphabet`, of the lengths `lens` (recycled).
rand_seqs <- function(n, lens, alphabet = c("A", "C", "G", "T")) {
  vapply(rep_len(lens, n), function(L) paste(sample(alphabet, L, TRUE), collapse = ""), "")
}

seq_symbols <- function(s) if (is.character(s) && length(s) == 1L) strsplit(s, "")[[1L]] else s

seq_kmers <- function(s, k) {
  s <- seq_symbols(s)
  if (length(s) < k) return(list())
  lapply(seq_len(length(s) - k + 1L), function(i) s[i:(i + k - 1L)])
}

ref_weighted_degree <- function(x, y, D, S) {
  x <- seq_symbols(x)
  y <- seq_symbols(y)
  L <- length(x)
  same <- function(i, j, d) identical(x[i:(i + d - 1L)], y[j:(j + d - 1L)])
  v <- 0
  for (d in seq_len(min(D, L))) {
    beta <- 2 * (D - d + 1) / (D * (D + 1))
    for (i in seq_len(L - d + 1L)) {
      t <- same(i, i, d)
      for (s in seq_len(S)) {
        if (i + s + d - 1L <= L) t <- t + (same(i + s, i, d) + same(i, i + s, d)) / (2 * (s + 1))
      }
      v <- v + beta * t
    }
  }
  v
}

# The number of k-mers within m of two k-mers at Hamming distance h, over
# an alphabet of A symbols.
ref_both_within <- function(k, m, A, h) {
  total <- 0
  for (i in 0:(k - h)) for (j1 in 0:h) for (j2 in 0:(h - j1)) {
    j3 <- h - j1 - j2
    if (i + j2 + j3 <= m && i + j1 + j3 <= m) {
      total <- total + choose(k - h, i) * (A - 1)^i * choose(h, j1) * choose(h - j1, j2) * (A - 2)^j3
    }
  }
  total
}

ref_mismatch <- function(x, y, k, m, A) {
  v <- 0
  for (b in seq_kmers(x, k)) for (c in seq_kmers(y, k)) v <- v + ref_both_within(k, m, A, sum(b != c))
  v
}

ref_rc <- function(u) rev(c(A = "T", C = "G", G = "C", T = "A")[u])

# Counts of features by key; `canon` maps a feature to its canonical key
# and its reverse complement's, for Phi'(c) = Phi(c) + Phi(rc(c)).
ref_dot <- function(fx, fy) {
  tx <- table(unlist(fx))
  ty <- table(unlist(fy))
  common <- intersect(names(tx), names(ty))
  sum(as.numeric(tx[common]) * as.numeric(ty[common]))
}

ref_gappy_keys <- function(s, k, m, rc = FALSE) {
  s <- seq_symbols(s)
  keys <- character(0)
  for (i in seq_len(max(0L, length(s) - 2L * k + 1L))) for (g in 0:m) {
    j <- i + k + g
    if (j + k - 1L > length(s)) next
    u <- s[i:(i + k - 1L)]
    w <- s[j:(j + k - 1L)]
    key <- paste(paste(u, collapse = ""), g, paste(w, collapse = ""), sep = "|")
    if (rc) {
      rkey <- paste(paste(ref_rc(w), collapse = ""), g, paste(ref_rc(u), collapse = ""), sep = "|")
      key <- if (rkey == key) c(key, key) else min(key, rkey)
    }
    keys <- c(keys, key)
  }
  keys
}

ref_rc_spectrum_keys <- function(s, k) {
  unlist(lapply(seq_kmers(s, k), function(u) {
    a <- paste(u, collapse = "")
    b <- paste(ref_rc(u), collapse = "")
    if (a == b) c(a, a) else min(a, b)
  }))
}

ref_matrix <- function(x, y, f) {
  outer(seq_along(x), seq_along(y), Vectorize(function(i, j) f(x[[i]], y[[j]])))
}
