# The raw .Call entry gapkernel_range(seq1, seq2, len1, len2, alphabetsize,
# seqlen, minseqlen, lambda).

gk <- function(s, t, kmax, kmin = 1L, lambda = 0.5,
               alphabet = max(c(s, t, -1L)) + 1L, len1 = length(s), len2 = length(t)) {
  .Call("gapkernel_range", as.integer(s), as.integer(t), as.integer(len1), as.integer(len2),
        as.integer(alphabet), as.integer(kmax), as.integer(kmin), as.double(lambda),
        PACKAGE = "tolmaric")
}

test_that("the reference programs agree with the definition on tiny inputs", {
  set.seed(1)
  for (it in 1:60) {
    a <- sample(1:3, 1)
    s <- sample.int(a, sample(0:7, 1), replace = TRUE) - 1L
    t <- sample.int(a, sample(0:7, 1), replace = TRUE) - 1L
    lambda <- c(0.1, 0.5, 1, 1.5)[it %% 4 + 1]
    want <- vapply(1:4, function(k) brute_gap(s, t, k, lambda), numeric(1))
    expect_equal(dense_gap(s, t, 4, lambda), want, tolerance = 1e-12)
    expect_equal(gk(s, t, 4, 1, lambda, alphabet = a), want, tolerance = 1e-12)
  }
})

test_that("worked examples", {
  cases <- list(
    list(s = c(0, 1), t = c(0, 1), kmax = 1, kmin = 1, lambda = 0.5, a = 2, want = 2),
    list(s = c(0, 1), t = c(0, 2, 1), kmax = 2, kmin = 1, lambda = 0.5, a = 3, want = c(2, 0.5)),
    list(s = c(0, 1), t = c(0, 1), kmax = 2, kmin = 1, lambda = 1, a = 2, want = c(2, 1)),
    # The matching rows lie in the second row block (blocks of 256).
    list(s = c(rep(2, 300), 0, 1), t = c(0, 1), kmax = 2, kmin = 1, lambda = 0.5, a = 3,
         want = c(2, 1)),
    # lambda = 1: binomial counts; blocks of 10, not a power of two.
    list(s = rep(0, 3), t = rep(0, 10), kmax = 3, kmin = 1, lambda = 1, a = 1,
         want = c(30, 135, 120)),
    # -1: the largest length alone.
    list(s = rep(0, 3), t = rep(0, 10), kmax = 3, kmin = -1, lambda = 1, a = 1, want = 120),
    list(s = rep(0, 3), t = rep(0, 10), kmax = 3, kmin = 2, lambda = 1, a = 1, want = c(135, 120)),
    # Longer than the shorter sequence: 0; an empty sequence: 0 everywhere.
    list(s = c(0, 1), t = c(0, 1, 0), kmax = 3, kmin = 3, lambda = 0.5, a = 2, want = 0),
    list(s = integer(0), t = c(0, 1), kmax = 2, kmin = 1, lambda = 0.5, a = 2, want = c(0, 0)),
    list(s = c(0, 1), t = integer(0), kmax = 2, kmin = 1, lambda = 0.5, a = 2, want = c(0, 0)),
    list(s = integer(0), t = integer(0), kmax = 1, kmin = 1, lambda = 0.5, a = 0, want = 0)
  )
  for (c in cases) {
    expect_identical(gk(c$s, c$t, c$kmax, c$kmin, c$lambda, alphabet = c$a), as.double(c$want),
                     label = sprintf("s = %s, t = %s, lambda %g", paste(head(c$s, 5), collapse = " "),
                                     paste(c$t, collapse = " "), c$lambda))
  }
})

test_that("random cases agree with the dense program, matches in later blocks included", {
  set.seed(20240601)
  lambdas <- c(0.001, 0.1, 0.5, 1, 1.5)
  alphabets <- c(1, 2, 4, 30, 300)
  for (it in 1:50) {
    lambda <- lambdas[(it - 1) %% 5 + 1]
    a <- alphabets[((it - 1) %/% 5) %% 5 + 1]
    maxlen <- if (lambda > 1) 120 else 400
    # lambda = 0.1 uses blocks of 128 from 150 positions on; lambda = 0.001
    # blocks of 32.  Half of those cases span several blocks both ways.
    minlen <- if (lambda <= 0.1 && it %% 2 == 0) 150 else 0
    n1 <- sample(minlen:maxlen, 1)
    n2 <- sample(minlen:maxlen, 1)
    s <- sample.int(a, n1, replace = TRUE) - 1L
    t <- sample.int(a, n2, replace = TRUE) - 1L
    kmax <- sample(1:5, 1)
    kmin <- sample(c(-1, seq_len(kmax)), 1)
    k0 <- if (kmin == -1) kmax else kmin
    want <- dense_gap(s, t, kmax, lambda)[k0:kmax]
    got <- gk(s, t, kmax, kmin, lambda, alphabet = a)
    expect_length(got, kmax - k0 + 1)
    expect_kernel_equal(got, want, lambda, k0:kmax,
                        info = sprintf("case %d: lambda %g, alphabet %d, |s| %d, |t| %d",
                                       it, lambda, a, n1, n2))
  }
})

test_that("only the first len1 and len2 symbols are read", {
  s <- c(0L, 1L, 9L, 9L)
  t <- c(0L, 2L, 1L, -5L)
  expect_identical(gk(s, t, 2, 1, 0.5, alphabet = 3, len1 = 2, len2 = 3), c(2, 0.5))
})

test_that("bad arguments are R errors that name the argument and the value", {
  ok <- list(seq1 = c(0L, 1L), seq2 = c(0L, 2L, 1L), len1 = 2L, len2 = 3L, alphabetsize = 3L,
             seqlen = 2L, minseqlen = 1L, lambda = 0.5)
  call_with <- function(...) {
    a <- utils::modifyList(ok, list(...))
    .Call("gapkernel_range", a$seq1, a$seq2, a$len1, a$len2, a$alphabetsize, a$seqlen,
          a$minseqlen, a$lambda, PACKAGE = "tolmaric")
  }
  bad <- list(
    list(list(seq1 = c(0, 1)), "'seq1' must be an integer vector, not of type double"),
    list(list(seq2 = c("a", "b")), "'seq2' must be an integer vector, not of type character"),
    list(list(seq1 = NULL), "'seq1' must be an integer vector, not of type NULL"),
    list(list(len1 = 2), "'len1' must be an integer vector, not of type double"),
    list(list(len2 = integer(0)), "'len2' must have at least one element, not 0"),
    list(list(len1 = NA_integer_), "'len1' must not be NA"),
    list(list(len1 = 3L), "'len1' must lie between 0 and 2 \\(the length of 'seq1'\\), not 3"),
    list(list(len2 = -1L), "'len2' must lie between 0 and 3 \\(the length of 'seq2'\\), not -1"),
    list(list(alphabetsize = -1L), "'alphabetsize' must be >= 0, not -1"),
    list(list(alphabetsize = 2.5), "'alphabetsize' must be an integer vector, not of type double"),
    list(list(seqlen = 0L), "'seqlen' must be >= 1, not 0"),
    list(list(seqlen = NA_integer_), "'seqlen' must not be NA"),
    list(list(minseqlen = 0L), "'minseqlen' is 0, outside 1..2 \\(seqlen 2\\)"),
    list(list(minseqlen = 3L), "'minseqlen' is 3, outside 1..2 \\(seqlen 2\\)"),
    list(list(minseqlen = -2L), "'minseqlen' is -2, outside 1..2"),
    list(list(lambda = 0), "'lambda' must be a finite number > 0, not 0"),
    list(list(lambda = -0.5), "'lambda' must be a finite number > 0, not -0.5"),
    list(list(lambda = NaN), "'lambda' must be a finite number > 0, not NaN"),
    list(list(lambda = NA_real_), "'lambda' must be a finite number > 0, not NA"),
    list(list(lambda = Inf), "'lambda' must be a finite number > 0, not Inf"),
    list(list(lambda = 1L), "'lambda' must be a double vector, not of type integer"),
    list(list(lambda = numeric(0)), "'lambda' must have at least one element, not 0"),
    list(list(seq1 = c(0L, 1L, 7L), len1 = 3L, alphabetsize = 5L),
         "symbol 7 at position 3 of seq1 is outside 0..4 \\(alphabetsize 5\\)"),
    list(list(seq2 = c(0L, -1L, 1L)), "symbol -1 at position 2 of seq2 is outside 0..2"),
    list(list(seq1 = c(0L, NA)), "symbol NA at position 2 of seq1 is outside 0..2"),
    list(list(seq2 = c(0L, 2L, 3L)), "symbol 3 at position 3 of seq2 is outside 0..2 \\(alphabetsize 3\\)"),
    list(list(alphabetsize = 0L), "symbol 0 at position 1 of seq1 is outside the empty alphabet")
  )
  for (b in bad) {
    expect_error(do.call(call_with, b[[1]]), b[[2]], info = b[[2]])
  }
  # The session goes on working.
  expect_identical(call_with(), c(2, 0.5))
})
