# The sequence kernels on the workloads they are made for, each beside a
# peer in the same run:
#  - the weighted degree matrix (D = 8, S = 2) of 2,000 protein windows of
#    100 residues, on one thread and on 4, beside the 3-spectrum matrix of
#    the same windows;
#  - the (5, 1)-mismatch matrix of 1,000 DNA windows of 100 bases beside the
#    5-spectrum matrix of the same windows (ratio), and the (8, 2)-mismatch
#    matrix of the same windows;
#  - the (3, 2) gappy pair and the reverse-complement 5-spectrum matrices.
# Checks: sampled entries against the definitions, the mismatch kernel with
# m = 0 against the k-spectrum matrix, one thread against four (identical);
# a failed check prints no and the script exits with status 1.
# Run: make -C bench run-bio   (or R_LIBS=build/rlib Rscript bench/bio.R)
suppressPackageStartupMessages(library(tolmaric))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "result_checks.R"))

timed <- function(expr) {
  gc()
  t <- system.time(v <- force(expr))[["elapsed"]]
  list(value = v, time = t)
}
# The median time of `reps` runs, with the value of the last.
median_timed <- function(f, reps = 3L) {
  runs <- lapply(seq_len(reps), function(i) timed(f()))
  list(value = runs[[reps]]$value, time = stats::median(vapply(runs, `[[`, 0, "time")))
}

set.seed(23)
protein <- strsplit("ACDEFGHIKLMNPQRSTVWY", "")[[1]]
windows <- vapply(1:2000, function(i) paste(sample(protein, 100, TRUE), collapse = ""), "")
dna <- vapply(1:1000, function(i) paste(sample(c("A", "C", "G", "T"), 100, TRUE), collapse = ""), "")

chars <- function(s) strsplit(s, "")[[1]]
ref_wd <- function(x, y, D, S) {
  x <- chars(x); y <- chars(y); L <- length(x)
  agree <- function(i, j, d) all(x[i:(i + d - 1L)] == y[j:(j + d - 1L)])
  v <- 0
  for (d in 1:D) {
    b <- 2 * (D - d + 1) / (D * (D + 1))
    for (i in 1:(L - d + 1L)) {
      t <- agree(i, i, d)
      for (s in seq_len(S)) if (i + s + d - 1L <= L) t <- t + (agree(i + s, i, d) + agree(i, i + s, d)) / (2 * (s + 1))
      v <- v + b * t
    }
  }
  v
}
kmers <- function(s, k) { z <- chars(s); vapply(1:(length(z) - k + 1L), function(i) paste(z[i:(i + k - 1L)], collapse = ""), "") }
ref_mismatch <- function(x, y, k, m) {
  # sum over k-mer pairs of the number of k-mers within m of both (DNA)
  both <- function(h) {
    tot <- 0
    for (i in 0:(k - h)) for (j1 in 0:h) for (j2 in 0:(h - j1)) {
      j3 <- h - j1 - j2
      if (i + j2 + j3 <= m && i + j1 + j3 <= m) tot <- tot + choose(k - h, i) * 3^i * choose(h, j1) * choose(h - j1, j2) * 2^j3
    }
    tot
  }
  bx <- do.call(rbind, strsplit(kmers(x, k), "")); by <- do.call(rbind, strsplit(kmers(y, k), ""))
  h <- sapply(seq_len(nrow(by)), function(j) rowSums(bx != matrix(by[j, ], nrow(bx), k, byrow = TRUE)))
  tab <- table(h)
  sum(as.numeric(tab) * vapply(as.integer(names(tab)), both, 0))
}
sample_ok <- function(K, x, f, count = 4L) {
  ij <- cbind(sample(nrow(K), count), sample(ncol(K), count))
  all(abs(K[ij] - mapply(function(i, j) f(x[i], x[j]), ij[, 1], ij[, 2])) <= 1e-9 * (1 + abs(K[ij])))
}

# 1. Weighted degree, 2,000 windows of 100 residues.
wd <- weighted_degree_kernel(8, 2)
t1 <- median_timed(function() kernel_matrix(windows, kernel = wd, threads = 1))
t4 <- median_timed(function() kernel_matrix(windows, kernel = wd, threads = 4))
sp3 <- median_timed(function() kernel_matrix(windows, kernel = "spectrum", k = 3, threads = 1))
ok <- sample_ok(t1$value, windows, function(a, b) ref_wd(a, b, 8, 2)) && identical(t1$value, t4$value)
cat(sprintf("workload=weighted_degree n=2000 len=100 D=8 S=2 time_1thread=%.3f time_4threads=%.3f spectrum3_time=%.3f ratio_to_spectrum=%.2f under_2s=%s equal=%s\n",
            t1$time, t4$time, sp3$time, t1$time / sp3$time, checked(t1$time < 2, "yes", "no"), checked(ok)))
rm(t1, t4, sp3)

# 2. Mismatch (5, 1) against the 5-spectrum matrix of the same windows.
sp5 <- median_timed(function() kernel_matrix(dna, kernel = "spectrum", k = 5, threads = 1))
mm51 <- median_timed(function() kernel_matrix(dna, kernel = mismatch_kernel(5, 1), threads = 1))
mm50 <- kernel_matrix(dna, kernel = mismatch_kernel(5, 0), threads = 1)
ok <- identical(unname(mm50), unname(sp5$value)) && sample_ok(mm51$value, dna, function(a, b) ref_mismatch(a, b, 5, 1))
cat(sprintf("workload=mismatch_5_1 n=1000 len=100 time=%.3f spectrum5_time=%.3f ratio=%.1f within_20x=%s equal=%s\n",
            mm51$time, sp5$time, mm51$time / sp5$time, checked(mm51$time <= 20 * sp5$time, "yes", "no"), checked(ok)))
mm51_4 <- timed(kernel_matrix(dna, kernel = mismatch_kernel(5, 1), threads = 4))
cat(sprintf("workload=mismatch_5_1_threads n=1000 time_4threads=%.3f speedup=%.2f equal=%s\n",
            mm51_4$time, mm51$time / mm51_4$time, checked(identical(mm51_4$value, mm51$value))))

# 3. Mismatch (8, 2) on the same windows.
mm82 <- timed(kernel_matrix(dna, kernel = mismatch_kernel(8, 2), threads = 1))
mm82_4 <- timed(kernel_matrix(dna, kernel = mismatch_kernel(8, 2), threads = 4))
ok <- sample_ok(mm82$value, dna, function(a, b) ref_mismatch(a, b, 8, 2), 2L) && identical(mm82$value, mm82_4$value)
cat(sprintf("workload=mismatch_8_2 n=1000 len=100 time_1thread=%.3f time_4threads=%.3f spectrum5_time=%.3f ratio=%.1f equal=%s\n",
            mm82$time, mm82_4$time, sp5$time, mm82$time / sp5$time, checked(ok)))

# 4. Gappy pairs and reverse-complement k-mers on the same windows.
gp <- timed(kernel_matrix(dna, kernel = gappy_pair_kernel(3, 2), threads = 1))
rc <- timed(kernel_matrix(dna, kernel = substring_kernel("spectrum", 5, revcomp = TRUE), threads = 1))
f <- kernel_features(dna[1:50], gappy_pair_kernel(3, 2))
ok <- all(as.matrix(Matrix::tcrossprod(f)) == gp$value[1:50, 1:50])
cat(sprintf("workload=gappy_3_2 n=1000 len=100 time=%.3f spectrum5_time=%.3f ratio=%.1f equal=%s\n",
            gp$time, sp5$time, gp$time / sp5$time, checked(ok)))
f <- kernel_features(dna[1:50], substring_kernel("spectrum", 5, revcomp = TRUE))
ok <- all(as.matrix(Matrix::tcrossprod(f)) == rc$value[1:50, 1:50])
cat(sprintf("workload=revcomp_spectrum_5 n=1000 len=100 time=%.3f spectrum5_time=%.3f ratio=%.1f equal=%s\n",
            rc$time, sp5$time, rc$time / sp5$time, checked(ok)))
exit_on_mismatch()
