# Random-argument fuzzing of the .Call entries and of every exported function.
#
#   Rscript tests/fuzz/fuzz_entries.R [--seed=N] [--iterations=N] [--time=SECONDS]
#                                     [--last=FILE] [--huge=0|1] [--show=N]
#
# --show=N prints the first N failures in full (default 20); all of them are
# counted by target and kind at the end.
# --huge=0 leaves out the calls with subsequence lengths near INT_MAX.
#
# Bounded: a fixed seed, a fixed number of iterations and a time cap (the
# run stops early, and says so, when the cap is reached).  Each iteration
# builds one call: an argument list that is either inside the documented
# contract ("valid"), at its numeric edge ("edge"), or broken in one or more
# places ("invalid": wrong types, NA, negative and huge numbers, empty
# vectors, lengths beyond their vectors, lists shorter than N, texts without
# the sentinel or holding 0, symbols beyond 65,535 or beyond the alphabet,
# lambda 0 / negative / NaN / Inf, weight codes outside 1..4, ...).
#
# What every call must do:
#  - valid: return a double vector (or matrix, or list of matrices) of the
#    right shape, with no NaN, equal to a brute-force reference;
#  - edge: either raise an R error or return what a valid call returns;
#  - invalid: either raise an R error or return a double result of the
#    right shape (where the shape is determined by the arguments).
# An error raised by a C++ invariant ("internal error"), an out-of-memory
# error on these small inputs or an unknown C++ exception is a failure in
# every class: user input must never reach them.
#
# The process must survive to the end; it prints the counts of calls,
# results and errors (per target) and exits with status 1 on any failure.
# Before each call the call is written to the --last file, so that a crash
# (which ends the process) leaves the offending call behind.

suppressPackageStartupMessages(library(tolmaric))
# Under the sanitizer targets: fail unless the instrumented build is loaded.
if (nzchar(Sys.getenv("TOLMARIC_EXPECT_ASAN"))) {
  source(file.path("tools", "sanitize", "expect_asan.R"))
  expect_asan()
}

opt <- list(seed = 20261222L, iterations = 4000L, time = 240, last = "", huge = 1, show = 20)
for (a in commandArgs(trailingOnly = TRUE)) {
  kv <- regmatches(a, regexec("^--([a-z]+)=(.*)$", a))[[1L]]
  if (length(kv) != 3L || !kv[2L] %in% names(opt)) stop("unknown argument: ", a)
  opt[[kv[2L]]] <- if (kv[2L] == "last") kv[3L] else as.numeric(kv[3L])
}
set.seed(opt$seed)
started <- proc.time()[["elapsed"]]

# ---- Reporting --------------------------------------------------------------

targets <- c("gapkernel_range", "wordkernel", "gap_kernel", "word_kernel", "kernel_matrix",
             "substring_kernel", "gap_weighted_kernel", "kernel_object", "predict", "entries")
count <- matrix(0L, length(targets), 6L,
                dimnames = list(targets, c("calls", "valid", "edge", "invalid", "results",
                                           "errors")))
failures <- character(0)
failure_kinds <- character(0)

show_call <- function(target, args) {
  txt <- tryCatch(paste(deparse(args, width.cutoff = 200L, nlines = 40L), collapse = "\n"),
                  error = function(e) "<not deparsable>")
  if (nchar(txt) > 4000L) txt <- paste0(substr(txt, 1L, 4000L), " ...")
  paste0(target, "(", txt, ")")
}

fail <- function(target, args, what) {
  msg <- sprintf("FAIL %s: %s\n  call: %s", target, what, show_call(target, args))
  failures <<- c(failures, msg)
  kind <- sub("^(value|NaN in the result of a [a-z]+ call|result of wrong type or shape|a valid call raised an error|user input reached|error without a message).*",
              "\\1", what)
  failure_kinds <<- c(failure_kinds, paste0(target, ": ", if (kind == "value") "wrong value" else kind))
  if (length(failures) <= opt$show) message(msg)
}

# ---- Brute-force references -------------------------------------------------

# Gap-weighted kernel K_k of two symbol vectors (any comparable keys) for
# k = kmin..kmax, directly in gap weights: V_k(a, b) sums lambda^(skipped
# positions) over the chains of k matching pairs that end in (a, b).
ref_gap <- function(s, t, kmin, kmax, lambda) {
  n <- length(s)
  m <- length(t)
  out <- numeric(kmax - kmin + 1L)
  if (n == 0L || m == 0L) return(out)
  eq <- outer(s, t, "==") * 1
  V <- eq
  if (kmin == 1L) out[1L] <- sum(V)
  if (kmax < 2L) return(out)
  pa <- lambda^(0:(n - 1L))
  pb <- lambda^(0:(m - 1L))
  for (k in 2:kmax) {
    W <- matrix(0, n, m)
    for (a in seq_len(n)[-1L]) for (b in seq_len(m)[-1L]) {
      if (eq[a, b] == 0) next
      # chains ending at (a2, b2) with a2 < a, b2 < b; skipped a - a2 - 1 and b - b2 - 1
      blk <- V[seq_len(a - 1L), seq_len(b - 1L), drop = FALSE]
      wt <- outer(rev(pa[seq_len(a - 1L)]), rev(pb[seq_len(b - 1L)]))
      W[a, b] <- sum(blk[blk != 0] * wt[blk != 0])  # no 0 * Inf
    }
    V <- W
    if (k >= kmin) out[k - kmin + 1L] <- sum(V)
  }
  out
}

# Per-length weight of the substring kernels (codes 1..4), additive over
# runs of lengths exactly as the closed forms are.
ref_weight <- function(type, param, l) {
  switch(type,
         rep(1, length(l)),
         if (param == 1) rep(1, length(l)) else param^(-l),
         as.numeric(l - 1 < param & param <= l),
         pmin(pmax(param - l + 1, 0), 1))
}

# Number of occurrences (overlapping) of u in x.
occ <- function(x, u) {
  n <- length(x)
  k <- length(u)
  if (k > n) return(0L)
  hits <- 0L
  for (p in seq_len(n - k + 1L)) if (all(x[p:(p + k - 1L)] == u)) hits <- hits + 1L
  hits
}

# Substring kernel between text and x: the sum over distinct substrings u of
# x of occ(text, u) * occ(x, u) * w(|u|).
ref_word <- function(text, x, type, param) {
  n <- length(x)
  if (n == 0L || length(text) == 0L) return(0)
  seen <- new.env(hash = TRUE)
  total <- 0
  for (i in seq_len(n)) for (j in i:n) {
    u <- x[i:j]
    key <- paste(u, collapse = ",")
    if (!is.null(seen[[key]])) next
    assign(key, TRUE, envir = seen)
    ot <- occ(text, u)
    if (ot == 0L) break  # no longer extension of u occurs either
    total <- total + ot * occ(x, u) * ref_weight(type, param, length(u))
  }
  total
}

same <- function(got, want) {
  isTRUE(all.equal(as.vector(got), as.vector(want), tolerance = 1e-9, scale = NULL,
                   check.attributes = FALSE)) ||
    isTRUE(all.equal(as.vector(got), as.vector(want), tolerance = 1e-9,
                     check.attributes = FALSE))
}

# ---- Pools of values --------------------------------------------------------

INT_MAX <- .Machine$integer.max
pick <- function(x) x[[sample.int(length(x), 1L)]]
# sample() of a length-one vector would draw from 1..x; this never does.
draw <- function(x, n) x[sample.int(length(x), n, replace = TRUE)]
chance <- function(p) runif(1L) < p

# Values that are not what any argument wants, whatever it is.
junk <- function() {
  pick(list(NULL, NA, NA_integer_, NA_real_, NA_character_, TRUE, FALSE, logical(0),
            integer(0), numeric(0), character(0), list(), list(NULL), list(1L),
            "a", c("a", "b"), "", 1.5, -1.5, 0, -0, 1e300, -1e300, 2^31, -2^31, 2^53,
            NaN, Inf, -Inf, 0L, -1L, 1L, 2L, INT_MAX, -INT_MAX, c(1L, 2L), 1:100,
            as.raw(1:3), 1i, factor("a"), matrix(1L, 2, 2), quote(x), function() 1,
            new.env(), structure(1L, class = "foo"), list(a = 1:3, b = "x"),
            data.frame(a = 1:2)))
}

# A bad integer scalar: wrong type, NA, empty, negative, huge.
bad_int <- function() {
  pick(list(NULL, NA_integer_, integer(0), -1L, -2L, -INT_MAX, INT_MAX, INT_MAX - 1L,
            1.0, 2.5, "3", TRUE, list(2L), NaN, Inf, 1e10, as.raw(1), c(NA_integer_, 1L)))
}

bad_double <- function() {
  pick(list(NULL, NA_real_, numeric(0), 0, -0, -0.5, -1, NaN, Inf, -Inf, 1L, "0.5",
            TRUE, list(0.5), 5e-324, 1e-320, 1e308, .Machine$double.xmax, c(NaN, 0.5)))
}

# ---- gapkernel_range --------------------------------------------------------

gen_gapkernel_range <- function() {
  asize <- pick(list(1L, 2L, 3L, 5L, sample.int(50L, 1L), 1000000L))
  len1 <- sample(0:10, 1L)
  len2 <- sample(0:10, 1L)
  dense <- min(asize, pick(list(1L, 2L, 3L, 4L, asize)))
  sym <- function(n) {
    if (dense == asize) sample.int(asize, n, replace = TRUE) - 1L
    else sample(c(0L, asize - 1L, sample.int(asize, dense) - 1L), n, replace = TRUE)
  }
  # Elements beyond len are not read: the tails hold garbage.
  tail <- function() sample(c(-5L, NA_integer_, asize, INT_MAX, 0L), sample(0:3, 1L), TRUE)
  s <- c(sym(len1), if (chance(0.3)) tail())
  t <- c(sym(len2), if (chance(0.3)) tail())
  kmax <- sample(1:6, 1L)
  kmin <- if (chance(0.3)) -1L else sample.int(kmax, 1L)
  lambda <- pick(list(0.5, runif(1L), runif(1L, 0.01, 1), 1, runif(1L, 1, 3), 0.1, 0.9))
  cls <- "valid"
  if (chance(0.1)) {
    # Numeric edge: very small or very large decay factors.
    lambda <- pick(list(1e-10, 1e-40, 1e-80, 1e-160, 1e-300, 5e-324, 1e10, 1e80, 1e200))
    cls <- "edge"
  }
  args <- list(seq1 = s, seq2 = t, len1 = len1, len2 = len2, alphabetsize = asize,
               seqlen = kmax, minseqlen = kmin, lambda = lambda)
  if (opt$huge > 0 && chance(0.05)) {
    # Huge subsequence lengths with a one-element result.
    args$seqlen <- pick(list(INT_MAX, INT_MAX - 1L, 100000L))
    args$minseqlen <- pick(list(-1L, args$seqlen))
    cls <- "edge"
  }
  if (chance(0.6)) {
    cls <- "invalid"
    for (r in seq_len(sample(1:3, 1L))) {
      what <- sample.int(12L, 1L)
      switch(what,
             args$seq1 <- pick(list(junk(), as.double(s), c(s[seq_len(len1)], -1L),
                                    replace(s, sample.int(max(len1, 1L), 1L), asize),
                                    replace(s, 1L, NA_integer_), as.character(s))),
             args$seq2 <- pick(list(junk(), as.double(t), replace(t, 1L, -7L),
                                    replace(t, sample.int(max(len2, 1L), 1L), asize + 1L),
                                    list(t))),
             args$len1 <- pick(list(bad_int(), length(s) + 1L, length(s) + 1000L)),
             args$len2 <- pick(list(bad_int(), length(t) + 1L, INT_MAX)),
             args$alphabetsize <- pick(list(bad_int(), 0L, 1L, -5L)),
             args$seqlen <- pick(list(bad_int(), 0L, -1L)),
             args$minseqlen <- pick(list(bad_int(), 0L, -2L, kmax + 1L, INT_MAX)),
             args$lambda <- bad_double(),
             args[[sample.int(8L, 1L)]] <- junk(),
             { # all in range, but a symbol of the read part outside the alphabet
               # (only into a vector that takes an integer: an earlier break may have
               # left raw bytes, a function or an environment there)
               if (len1 > 0L && (is.null(args$seq1) || is.numeric(args$seq1)))
                 args$seq1[sample.int(len1, 1L)] <- pick(list(asize, -1L, INT_MAX))
             },
             { # a huge alphabet with symbols near INT_MAX
               args$alphabetsize <- INT_MAX
               args$seq1 <- c(INT_MAX - 1L, 0L, s)
               args$len1 <- length(args$seq1)
             },
             args <- args[-sample.int(8L, 1L)])  # wrong argument count
    }
  }
  # A valid request for billions of lengths would only measure the machine's
  # memory: keep results short.
  n <- shape_gapkernel_range(args)
  if (isTRUE(n > 100000)) args$minseqlen <- -1L
  list(target = "gapkernel_range", args = args, cls = cls)
}

run_gapkernel_range <- function(args) {
  do.call(.Call, c(list("gapkernel_range"), unname(args), list(PACKAGE = "tolmaric")),
          quote = TRUE)
}

# Result length from the arguments, when they are of the right kind.
shape_gapkernel_range <- function(args) {
  if (length(args) != 8L) return(NULL)
  kmax <- args[[6L]]
  kmin <- args[[7L]]
  if (!is.integer(kmax) || !is.integer(kmin) || length(kmax) < 1L || length(kmin) < 1L ||
      is.na(kmax[1L]) || is.na(kmin[1L])) return(NULL)
  if (kmin[1L] == -1L) 1 else as.double(kmax[1L]) - kmin[1L] + 1
}

ref_gapkernel_range <- function(args) {
  s <- args$seq1[seq_len(args$len1)]
  t <- args$seq2[seq_len(args$len2)]
  kmin <- if (args$minseqlen == -1L) args$seqlen else args$minseqlen
  if (args$seqlen > 50L) {
    # Only the value of the longest length is asked; it is 0 unless a common
    # subsequence that long exists, which these short inputs never hold.
    return(0)
  }
  ref_gap(s, t, kmin, args$seqlen, args$lambda)
}

# ---- wordkernel -------------------------------------------------------------

word_alphabet <- function() {
  pool <- c(1:9, 11:20, 65535L, 65534L, 11L, 9L, 255L, 256L, 1000L)
  sample(pool, pick(list(1L, 2L, 3L, 4L, 6L)))
}

gen_wordkernel <- function() {
  alpha <- word_alphabet()
  body <- draw(alpha, sample(1:12, 1L))
  text <- c(body, 10L)
  textlen <- length(text)
  if (chance(0.2)) text <- c(text, sample(c(0L, NA_integer_, -1L, 10L, 70000L), 2L))  # unread
  N <- sample(0:4, 1L)
  mk <- function() {
    draw(c(alpha, sample(c(1:9, 11:30), 2L)), sample(0:10, 1L))
  }
  seqs <- lapply(seq_len(N), function(i) mk())
  seqlens <- lengths(seqs)
  if (chance(0.3)) {
    # Stated lengths below the vectors' lengths; the rest is not read.
    seqs <- lapply(seqs, function(x) c(x, sample(c(0L, 10L, NA_integer_, 99999L), 2L)))
  }
  if (chance(0.2)) {
    seqs <- c(seqs, list("unread", NULL))
    seqlens <- c(seqlens, -1L, NA_integer_)
  }
  type <- sample(1:4, 1L)
  param <- switch(type, pick(list(0, 1, 7.5, -3)),
                  pick(list(2, 0.5, 1, runif(1L, 0.2, 3), 1.5)),
                  pick(list(1, 2, 3, 2.5, runif(1L, 0, 6), 0, -1)),
                  pick(list(1, 2, 4, 2.5, runif(1L, 0, 6), 0, -1)))
  cls <- "valid"
  # The entry refuses a parameter its weighting cannot take.
  if ((type == 2L && !(param > 0)) || (type >= 3L && !(param >= 1))) cls <- "edge"
  noref <- FALSE
  if (chance(0.08)) {
    # The sentinel also inside the text: defined as long as the sequences
    # hold no 10.
    if (length(body) > 1L) text[sample.int(length(body) - 1L, 1L)] <- 10L
    cls <- "edge"
  }
  if (chance(0.05)) {
    # The sentinel alone.
    text <- 10L
    textlen <- 1L
    cls <- "edge"
  }
  if (chance(0.05)) {
    # Extreme exponential decay: overflow of lambda^-l.
    type <- 2L
    param <- pick(list(1e-200, 1e-5, 1e200, 5e-324))
    cls <- "edge"
  }
  if (chance(0.05) && N > 0L) {
    # Sequence symbols the text never holds: 0, 10, beyond 65,535, negative.
    i <- sample.int(N, 1L)
    if (seqlens[i] > 0L)
      seqs[[i]][sample.int(seqlens[i], 1L)] <- pick(list(0L, 10L, 65536L, 65537L, -1L, INT_MAX))
    # The entry refuses them (10 included: it would match the sentinel).
    cls <- "invalid"
  }
  args <- list(text = text, seqs = seqs, N = N, textlen = textlen, seqlens = seqlens,
               type = type, param = as.double(param))
  if (chance(0.6)) {
    cls <- "invalid"
    for (r in seq_len(sample(1:3, 1L))) {
      what <- sample.int(15L, 1L)
      switch(what,
             args$text <- pick(list(junk(), as.double(text), body, c(body, 0L, 10L),
                                    c(0L, body, 10L), c(body, 10L, NA_integer_),
                                    c(body, NA_integer_, 10L), c(body, 70000L, 10L),
                                    c(body, 65536L + 10L), c(body, -1L, 10L), integer(0),
                                    c(10L, 10L), rep(10L, 5L), as.character(text))),
             args$textlen <- pick(list(bad_int(), 0L, length(text) + 1L, textlen - 1L,
                                       1073741822L, 1073741823L, INT_MAX)),
             args$N <- pick(list(bad_int(), N + 1L, N + 1000L, -1L, INT_MAX)),
             args$seqs <- pick(list(junk(), seqs[-1L], lapply(seqs, as.double),
                                    lapply(seqs, as.character), unlist(seqs),
                                    c(seqs[-1L], list(NULL)), list())),
             args$seqlens <- pick(list(bad_int(), seqlens[-1L], seqlens + 1L,
                                       replace(seqlens, 1L, -1L),
                                       replace(seqlens, 1L, NA_integer_),
                                       replace(seqlens, 1L, INT_MAX), as.double(seqlens),
                                       integer(0))),
             args$type <- pick(list(bad_int(), 0L, 5L, -1L, 1.0, 4.5, INT_MAX, NA_integer_)),
             args$param <- bad_double(),
             args[[sample.int(7L, 1L)]] <- junk(),
             { # a sequence element of the wrong type or too short
               if (N > 0L && is.list(args$seqs) && length(args$seqs) >= N)
                 args$seqs[sample.int(N, 1L)] <-
                   list(pick(list(NULL, "abc", 1.5, list(1L), integer(0), TRUE, c(1, 2, 3))))
             },
             { # 10 in a sequence while the text holds 10 before its end
               args$text <- c(body, 10L, body, 10L)
               args$textlen <- length(args$text)
               if (N > 0L) {
                 args$seqs <- seqs
                 args$seqs[[1L]] <- c(seqs[[1L]][seq_len(seqlens[1L])], 10L)
                 args$seqlens <- seqlens
                 args$seqlens[1L] <- seqlens[1L] + 1L
               }
             },
             { # text symbols beyond 65,535 that alias small ones in 16 bits
               args$text <- c(body + 65536L, 10L)
             },
             args$param <- pick(list(NaN, Inf, -Inf, NA_real_)),
             args$textlen <- pick(list(1073741823L, INT_MAX, 2000000000L)),
             { # seqlens beyond its vector for a list element
               if (N > 0L) {
                 args$seqlens <- seqlens
                 args$seqlens[sample.int(N, 1L)] <- max(seqlens[seq_len(N)]) + 5L
               }
             },
             args <- args[-sample.int(7L, 1L)])
    }
  }
  list(target = "wordkernel", args = args, cls = cls, noref = noref)
}

run_wordkernel <- function(args) {
  do.call(.Call, c(list("wordkernel"), unname(args), list(PACKAGE = "tolmaric")), quote = TRUE)
}

shape_wordkernel <- function(args) {
  if (length(args) != 7L) return(NULL)
  N <- args[[3L]]
  if (!is.integer(N) || length(N) < 1L || is.na(N[1L])) return(NULL)
  N[1L]
}

ref_wordkernel <- function(args) {
  text <- args$text[seq_len(args$textlen - 1L)]
  vapply(seq_len(args$N), function(i) {
    x <- args$seqs[[i]][seq_len(args$seqlens[i])]
    ref_word(text, x, args$type, args$param)
  }, numeric(1))
}

# ---- Exported functions -----------------------------------------------------

# One random sequence in one of three modes; the reference works on keys.
rand_chars <- function() {
  pool <- c(letters[1:4], "\u00e9", "\u4e2d", "\U0001F600", " ")
  paste(sample(pool[seq_len(pick(list(2L, 3L, 8L)))], sample(0:9, 1L), TRUE), collapse = "")
}
rand_codes <- function() {
  pool <- pick(list(c(0, 1, 2), c(-5, 7, 1e9), c(1L, 2L, 3L, 10L), c(65535, 65536, 1)))
  x <- sample(pool, sample(0:9, 1L), replace = TRUE)
  if (is.integer(pool) || chance(0.5)) x else as.integer(x)
}
rand_tokens <- function() sample(c("the", "cat", "sat", "on", "mat"), sample(2:8, 1L), TRUE)

keys_of <- function(x, mode) {
  if (mode == "chars") utf8ToInt(x) else if (mode == "codes") as.double(x) else x
}

rand_seq <- function(mode) switch(mode, chars = rand_chars(), codes = rand_codes(),
                                  tokens = rand_tokens())

# A collection of n sequences of one mode, as the API takes it.
rand_collection <- function(mode, n) {
  xs <- lapply(seq_len(n), function(i) rand_seq(mode))
  if (mode == "chars") xs <- unlist(xs)
  if (chance(0.3) && n > 0L) names(xs) <- paste0("s", seq_len(n))
  if (mode == "chars" && n == 0L) xs <- character(0)
  xs
}

coll_keys <- function(x, mode) {
  if (mode == "chars") lapply(as.character(x), utf8ToInt) else lapply(x, keys_of, mode = mode)
}

single_ok <- function(x, mode) {
  # A single token sequence must not be of length 1 (it would be characters).
  mode != "tokens" || length(x) != 1L
}

bad_seq <- function() {
  pick(list(junk(), c(1, NA), c(1.5, 2), c(Inf, 1), list(1:3, 2:4), list("a", 1),
            NA_character_, c("a", NA), factor(c("a", "b")), list(list(1)), -Inf,
            c(TRUE, FALSE), complex(2), list(), "\xff\xfe"))
}

gen_gap_kernel <- function() {
  mode <- pick(list("chars", "codes", "tokens"))
  x <- rand_seq(mode)
  y <- rand_seq(mode)
  kmax <- sample(1:5, 1L)
  k <- if (chance(0.5)) kmax else seq.int(sample.int(kmax, 1L), kmax)
  if (chance(0.3)) k <- as.integer(k)
  lambda <- pick(list(0.5, runif(1L), 1, 2, 0.1))
  args <- list(x = x, y = y, k = k, lambda = lambda)
  cls <- if (single_ok(x, mode) && single_ok(y, mode)) "valid" else "invalid"
  if (chance(0.5)) {
    cls <- "invalid"
    what <- sample.int(6L, 1L)
    switch(what,
           args$x <- bad_seq(),
           args$y <- bad_seq(),
           args$k <- pick(list(junk(), 0, -1, c(1, 3), c(3, 2), 2.5, NA, c(1, NA), INT_MAX + 1,
                               c(2L, 1L), "2", integer(0))),
           args$lambda <- pick(list(bad_double(), 0, -1, "a")),
           args$z <- 1,
           { args$x <- rand_tokens(); args$y <- rand_codes() })
  }
  list(target = "gap_kernel", args = args, cls = cls, mode = mode)
}

ref_gap_kernel <- function(g) {
  a <- g$args
  ref_gap(keys_of(a$x, g$mode), keys_of(a$y, g$mode), min(a$k), max(a$k), a$lambda)
}

gen_word_kernel <- function() {
  mode <- pick(list("chars", "codes", "tokens"))
  text <- rand_seq(mode)
  x <- rand_collection(mode, sample(0:4, 1L))
  type <- pick(list("constant", "exponential", "spectrum", "boundrange"))
  param <- switch(type, constant = pick(list(NULL, 3)), exponential = pick(list(2, 0.5, 1, 1.7)),
                  spectrum = pick(list(1, 2, 3)), boundrange = pick(list(1, 2, 5)))
  args <- list(text = text, x = x, type = type, param = param)
  if (is.null(param)) args$param <- NULL
  cls <- if (single_ok(text, mode)) "valid" else "invalid"
  if (chance(0.5)) {
    cls <- "invalid"
    switch(sample.int(7L, 1L),
           args$text <- bad_seq(),
           args$x <- pick(list(bad_seq(), c(1, 2, 3), list(bad_seq()), NA_character_)),
           args["type"] <- list(pick(list(junk(), "Constant", "bogus", c("constant", "spectrum")))),
           args["param"] <- list(pick(list(bad_double(), 0, -1, "2", c(1, 2), 2.5))),
           { args$type <- "spectrum"; args$param <- NULL },
           args$extra <- TRUE,
           { # more distinct symbols than the substring kernel supports
             args$text <- 1:70000
             args$x <- list(1:3)
           })
  }
  list(target = "word_kernel", args = args, cls = cls, mode = mode)
}

word_type_code <- function(type) match(type, c("constant", "exponential", "spectrum", "boundrange"))

ref_word_kernel <- function(g) {
  a <- g$args
  tk <- keys_of(a$text, g$mode)
  p <- if (is.null(a$param)) 0 else a$param
  vapply(coll_keys(a$x, g$mode), function(xk) ref_word(tk, xk, word_type_code(a$type), p),
         numeric(1))
}

rand_kernel <- function() {
  pick(list(
    list(kernel = "spectrum", param = sample(1:3, 1L)),
    list(kernel = "constant"),
    list(kernel = "exponential", param = pick(list(2, 0.5, 1))),
    list(kernel = "boundrange", param = sample(1:3, 1L)),
    list(kernel = "gap", k = pick(list(1, 2, 1:2, 2:3)), lambda = pick(list(0.5, 1, 0.25))),
    list(kernel = substring_kernel("spectrum", 2)),
    list(kernel = substring_kernel("constant")),
    list(kernel = gap_weighted_kernel(k = 1:2, lambda = 0.5))))
}

gen_kernel_matrix <- function() {
  mode <- pick(list("chars", "codes", "tokens"))
  x <- rand_collection(mode, sample(0:3, 1L))
  y <- if (chance(0.5)) NULL else rand_collection(mode, sample(0:3, 1L))
  kern <- rand_kernel()
  args <- c(list(x = x, y = y), kern, list(normalize = chance(0.5), cores = 1L, progress = FALSE))
  if (is.null(y)) args["y"] <- list(NULL)
  cls <- "valid"
  if (chance(0.05)) args$cores <- 2L
  if (chance(0.5)) {
    cls <- "invalid"
    switch(sample.int(9L, 1L),
           args$x <- pick(list(bad_seq(), c(1, 2), list(1, NA), list("a", 1))),
           args["y"] <- list(pick(list(bad_seq(), 1, list(NA)))),
           args["kernel"] <- list(pick(list(junk(), "bogus", c("gap", "spectrum"), list(kind = "x")))),
           args["normalize"] <- list(pick(list(junk(), NA, "yes", c(TRUE, FALSE)))),
           args["cores"] <- list(pick(list(junk(), 0, -1, 1.5, NA, "2", Inf))),
           args["cl"] <- list(pick(list(junk(), "cluster", list(1, 2), structure(list(), class = "cluster")))),
           args["progress"] <- list(pick(list(junk(), NA, "no"))),
           args$bogus <- 1,
           args[["param"]] <- pick(list(-1, 0, NA, "x")))
  }
  list(target = "kernel_matrix", args = args, cls = cls, mode = mode)
}

kernel_def_of <- function(a) {
  kern <- a$kernel
  if (inherits(kern, "tolmaric_kernel")) return(attr(kern, "kdef"))
  if (kern == "gap") return(list(kind = "gap", k = range(a$k), lambda = a$lambda))
  list(kind = "substring", type = kern, param = if (is.null(a$param)) 0 else a$param)
}

ref_kernel_matrix <- function(g) {
  a <- g$args
  kdef <- kernel_def_of(a)
  xk <- coll_keys(a$x, g$mode)
  yk <- if (is.null(a$y)) xk else coll_keys(a$y, g$mode)
  one <- function(s, t) {
    if (kdef$kind == "gap") ref_gap(s, t, kdef$k[1L], kdef$k[2L], kdef$lambda)
    else ref_word(s, t, word_type_code(kdef$type), kdef$param)
  }
  nk <- if (kdef$kind == "gap") kdef$k[2L] - kdef$k[1L] + 1L else 1L
  mats <- lapply(seq_len(nk), function(e) {
    m <- matrix(0, length(xk), length(yk))
    for (i in seq_along(xk)) for (j in seq_along(yk)) m[i, j] <- one(xk[[i]], yk[[j]])[e]
    if (isTRUE(a$normalize) && length(m)) {
      dx <- vapply(xk, function(s) one(s, s)[e], numeric(1))
      dy <- vapply(yk, function(s) one(s, s)[e], numeric(1))
      d <- sqrt(outer(dx, dy))
      m[d == 0] <- 0
      m[d != 0] <- m[d != 0] / d[d != 0]
    }
    m
  })
  if (nk == 1L) mats[[1L]] else mats
}

# predict() of a model from as_kernel_model(), trained on one collection and
# scoring another of the same form; args holds the model's arguments plus
# newdata and threads.
gen_predict <- function() {
  mode <- pick(list("chars", "codes", "tokens"))
  x <- rand_collection(mode, sample(1:3, 1L))
  kern <- rand_kernel()
  if (inherits(kern$kernel, "tolmaric_kernel") && attr(kern$kernel, "kdef")$kind == "gap") {
    kern$kernel <- gap_weighted_kernel(k = 2, lambda = 0.5)
  }
  if (!is.null(kern[["k"]])) kern[["k"]] <- kern[["k"]][1L]
  cols <- sample(1:2, 1L)
  alpha <- matrix(sample(c(0, 1, -0.5, 2), length(x) * cols, replace = TRUE), length(x), cols)
  args <- c(list(x = x, alpha = alpha), kern,
            list(intercept = pick(list(0, 1.5)), normalize = chance(0.5),
                 newdata = rand_collection(mode, sample(0:3, 1L)), threads = pick(list(1L, 2L))))
  cls <- "valid"
  if (chance(0.4)) {
    cls <- "invalid"
    other <- pick(setdiff(c("chars", "codes", "tokens"), mode))
    switch(sample.int(5L, 1L),
           args["newdata"] <- list(pick(list(rand_collection(other, 2L), bad_seq(), 1, list(NA)))),
           args["threads"] <- list(pick(list(junk(), 0, -1, 1.5, NA, "2"))),
           args["alpha"] <- list(pick(list(junk(), c(1, NA), numeric(0), "a"))),
           args["intercept"] <- list(pick(list(junk(), NA, c(1, 2, 3), "b"))),
           args["normalize"] <- list(pick(list(junk(), NA, "yes"))))
  }
  list(target = "predict", args = args, cls = cls, mode = mode)
}

run_predict <- function(a) {
  newdata <- a$newdata
  threads <- a$threads
  a$newdata <- NULL
  a$threads <- NULL
  m <- do.call(as_kernel_model, a, quote = TRUE)
  predict(m, newdata, threads = threads)
}

# sum_i alpha_i k(x_i, new) + b from the pairwise reference.
ref_predict <- function(g) {
  a <- g$args
  ka <- a[setdiff(names(a), c("x", "alpha", "intercept", "newdata", "threads"))]
  K <- ref_kernel_matrix(list(args = c(list(x = a$newdata, y = a$x), ka), mode = g$mode))
  sweep(K %*% a$alpha, 2L, rep_len(a$intercept, ncol(a$alpha)), `+`)
}

gen_constructor <- function() {
  if (chance(0.5)) {
    args <- list(type = pick(list("spectrum", "constant", "exponential", "boundrange")),
                 param = pick(list(1, 2, 0.5)))
    target <- "substring_kernel"
    if (chance(0.7)) {
      args[pick(list("type", "param"))] <- list(pick(list(junk(), bad_double(), "x", NA)))
    }
  } else {
    args <- list(k = pick(list(1, 2, 1:3)), lambda = pick(list(0.5, 1, 2)))
    target <- "gap_weighted_kernel"
    if (chance(0.7)) {
      args[pick(list("k", "lambda"))] <- list(pick(list(junk(), bad_double(), c(2, 1), 0)))
    }
  }
  list(target = target, args = args, cls = "invalid")
}

# A kernel object called on random arguments.
gen_kernel_object <- function() {
  kern <- rand_kernel()$kernel
  if (!inherits(kern, "tolmaric_kernel")) kern <- substring_kernel("spectrum", 2)
  mode <- pick(list("chars", "codes", "tokens"))
  args <- list(x = rand_collection(mode, sample(1:3, 1L)))
  if (chance(0.5)) args$y <- rand_collection(mode, sample(1:3, 1L))
  if (chance(0.5)) args$normalize <- chance(0.5)
  if (chance(0.5)) args[[pick(list("x", "y", "normalize", "lambda"))]] <- bad_seq()
  list(target = "kernel_object", args = args, cls = "invalid", fun = kern)
}

# ---- The newer entries, called directly with broken arguments ---------------

# gapkernel_matrix, seqkernel_matrix, seqkernel_features, self_kernels and
# the model_index_* entries: a well-formed argument list as the R side
# builds it, then one to three arguments replaced by bad values, or the
# argument count changed.  Every call is "invalid": an R error or any
# result is fine, an internal error or a crash is not.
raw_codes <- function(n, size, len = sample(0:8, 1L)) {
  lapply(seq_len(n), function(i) sample.int(size, len, replace = TRUE) - 1L)
}

# Codes of a model's sequences: 1.. with 10 left out for the separator.
model_codes <- function(n) {
  lapply(seq_len(n), function(i) {
    v <- sample(c(1:9, 11:14), sample(1:8, 1L), replace = TRUE)
    v
  })
}

model_index_of <- function(seqs) {
  leaves <- matrix(runif(length(seqs) * 2L), length(seqs), 2L)
  .Call("model_index_build", seqs, leaves, pick(list(1L, 3L)), 2, PACKAGE = "tolmaric")
}

bad_list <- function(size) {
  pick(list(junk(), list(c(0L, size)), list(c(-1L, 0L)), list(NA_integer_), list(1.5),
            list("a"), list(NULL), list(c(0L, INT_MAX)), list(integer(0)), list(list(1L))))
}

gen_entry <- function() {
  entry <- pick(list("gapkernel_matrix", "seqkernel_matrix", "seqkernel_features",
                     "self_kernels", "model_index_build", "model_index_score",
                     "model_index_intervals", "model_index_live"))
  n <- sample(1:3, 1L)
  args <- switch(entry,
    gapkernel_matrix = {
      size <- sample(1:4, 1L)
      kmax <- sample(1:3, 1L)
      mode <- sample(0:2, 1L)
      list(raw_codes(n, size), if (mode == 0L) raw_codes(2L, size) else list(), size, kmax,
           sample.int(kmax, 1L), 0.5, mode, pick(list(1L, 2L)), FALSE)
    },
    seqkernel_matrix = {
      kind <- sample(1:4, 1L)
      p <- switch(kind, list(2L, 0L), list(2L, 0L), list(3L, 1L), list(2L, 1L))
      len <- sample(3:8, 1L)
      list(raw_codes(n + 1L, 4L, len), n, kind, p[[1L]], p[[2L]], 4L, kind == 2L,
           chance(0.3), pick(list(1L, 2L)), FALSE)
    },
    seqkernel_features = {
      kind <- sample(2:4, 1L)
      p <- switch(kind, NULL, list(2L, 0L), list(3L, 1L), list(2L, 1L))
      list(raw_codes(n, 4L, sample(3:8, 1L)), kind, p[[1L]], p[[2L]], 4L, kind == 2L)
    },
    self_kernels = list(model_codes(n), sample(1:4, 1L), pick(list(0, 2, 0.5)),
                        pick(list(1L, 2L))),
    model_index_build = {
      s <- model_codes(n)
      list(s, matrix(runif(n * 2L), n, 2L), sample(1:4, 1L), 2)
    },
    model_index_score = list(model_index_of(model_codes(n)), model_codes(2L), chance(0.5),
                             chance(0.5), pick(list(1L, 2L))),
    model_index_intervals = list(model_index_of(model_codes(n)), sample(1:5, 1L)),
    model_index_live = list(model_index_of(model_codes(n))))
  for (r in seq_len(sample(1:3, 1L))) {
    i <- sample.int(length(args), 1L)
    if (chance(0.1)) {
      # wrong argument count
      args <- if (chance(0.5)) args[-i] else c(args, list(1L))
      break
    }
    args[i] <- list(if (is.list(args[[i]]) && !is.data.frame(args[[i]])) bad_list(4L)
                    else pick(list(junk(), bad_int(), bad_double(), if (is.integer(args[[i]])) 
                      pick(list(0L, -1L, 5L, 100L, INT_MAX)))))
  }
  list(target = "entries", args = c(list(.entry = entry), args), cls = "invalid")
}

run_entry <- function(g) {
  do.call(.Call, c(unname(g$args), list(PACKAGE = "tolmaric")), quote = TRUE)
}

# ---- Driver -----------------------------------------------------------------

generators <- list(gen_gapkernel_range, gen_wordkernel, gen_gap_kernel, gen_word_kernel,
                   gen_kernel_matrix, gen_constructor, gen_kernel_object, gen_predict, gen_entry)
gen_weights <- c(4, 4, 2, 2, 1.5, 0.5, 0.5, 1, 1.5)

bad_error <- function(msg) {
  grepl("internal error|out of memory|unknown C\\+\\+ exception|cannot allocate", msg)
}

is_double_result <- function(v) {
  if (is.list(v)) return(length(v) > 0L && all(vapply(v, is.double, logical(1))))
  is.double(v)
}

has_nan <- function(v) {
  if (is.list(v)) any(vapply(v, function(m) anyNA(m), logical(1))) else anyNA(v)
}

# Shape of a successful result: length for the entries and the vector
# functions, dim (per matrix) for kernel_matrix.
check_shape <- function(g, v) {
  a <- g$args
  switch(g$target,
         gapkernel_range = {
           n <- shape_gapkernel_range(a)
           is.null(n) || (is.double(v) && length(v) == n)
         },
         wordkernel = {
           n <- shape_wordkernel(a)
           is.null(n) || (is.double(v) && length(v) == n)
         },
         gap_kernel = is.double(v) && (!is.numeric(a$k) || length(v) == length(a$k)),
         word_kernel = is.double(v) && (!is.list(a$x) && !is.character(a$x) ||
                                          length(v) == length(a$x)),
         kernel_matrix = is_double_result(v),
         substring_kernel = , gap_weighted_kernel = inherits(v, "tolmaric_kernel"),
         kernel_object = is_double_result(v),
         predict = is.double(v) && is.matrix(v) && nrow(v) == length(a$newdata),
         entries = TRUE)
}

reference <- function(g) {
  switch(g$target,
         gapkernel_range = ref_gapkernel_range(g$args),
         wordkernel = ref_wordkernel(g$args),
         gap_kernel = ref_gap_kernel(g),
         word_kernel = ref_word_kernel(g),
         kernel_matrix = ref_kernel_matrix(g),
         predict = ref_predict(g),
         NULL)
}

call_target <- function(g) {
  switch(g$target,
         gapkernel_range = run_gapkernel_range(g$args),
         wordkernel = run_wordkernel(g$args),
         kernel_object = do.call(g$fun, g$args, quote = TRUE),
         predict = run_predict(g$args),
         entries = run_entry(g),
         do.call(getExportedValue("tolmaric", g$target), g$args, quote = TRUE))
}

record_last <- function(g) {
  if (nzchar(opt$last)) writeLines(show_call(g$target, g$args), opt$last)
}

# Open defects of the C++ core, each with its disabled regression test in
# tests/cpp/test_fuzz_findings.cpp.  A NaN or a wrong value that matches
# one of them exactly (symptom and parameter range) is counted under its
# name and printed at the end, not as a failure; anything else still fails.
# Remove an entry together with the fix of its defect.
known_issues <- list()
known_count <- setNames(integer(length(known_issues)), names(known_issues))

# The decay factor of a gap-weighted call, or NULL.
gap_lambda <- function(g) {
  a <- g$args
  lam <- switch(g$target,
                gapkernel_range = , gap_kernel = a$lambda,
                kernel_matrix = {
                  kdef <- tryCatch(kernel_def_of(a), error = function(e) NULL)
                  if (identical(kdef$kind, "gap")) kdef$lambda
                },
                NULL)
  if (is.double(lam) && length(lam) == 1L) lam
}

# The decay factor of an exponentially weighted substring call, or NULL.
exp_lambda <- function(g) {
  a <- g$args
  lam <- switch(g$target,
                wordkernel = if (identical(a$type, 2L)) a$param,
                word_kernel = if (identical(a$type, "exponential")) a$param,
                kernel_matrix = {
                  kdef <- tryCatch(kernel_def_of(a), error = function(e) NULL)
                  if (identical(kdef$type, "exponential")) kdef$param
                },
                NULL)
  if (is.double(lam) && length(lam) == 1L) lam
}

is_known <- function(g, symptom) {
  for (k in names(known_issues)) {
    ki <- known_issues[[k]]
    if (ki$symptom == symptom && ki$applies(g)) {
      known_count[[k]] <<- known_count[[k]] + 1L
      return(TRUE)
    }
  }
  FALSE
}

slowest <- data.frame(seconds = numeric(0), call = character(0))
iter <- 0L
capped <- FALSE
warnings_seen <- 0L
while (iter < opt$iterations) {
  if (proc.time()[["elapsed"]] - started > opt$time) {
    capped <- TRUE
    break
  }
  iter <- iter + 1L
  g <- suppressWarnings(generators[[sample.int(length(generators), 1L, prob = gen_weights)]]())
  tg <- g$target
  count[tg, "calls"] <- count[tg, "calls"] + 1L
  count[tg, g$cls] <- count[tg, g$cls] + 1L
  record_last(g)
  t0 <- proc.time()[["elapsed"]]
  out <- withCallingHandlers(
    tryCatch(list(ok = TRUE, value = call_target(g)),
             error = function(e) list(ok = FALSE, msg = conditionMessage(e))),
    warning = function(w) {
      warnings_seen <<- warnings_seen + 1L
      invokeRestart("muffleWarning")
    })
  dt <- proc.time()[["elapsed"]] - t0
  if (nrow(slowest) < 5L || dt > min(slowest$seconds)) {
    slowest <- rbind(slowest, data.frame(seconds = dt, call = substr(show_call(tg, g$args), 1L, 300L)))
    slowest <- head(slowest[order(-slowest$seconds), ], 5L)
  }
  if (!out$ok) {
    count[tg, "errors"] <- count[tg, "errors"] + 1L
    if (!is.character(out$msg) || !nzchar(out$msg)) {
      fail(tg, g$args, "error without a message")
    } else if (bad_error(out$msg)) {
      fail(tg, g$args, paste("user input reached:", out$msg))
    } else if (g$cls == "valid") {
      fail(tg, g$args, paste("a valid call raised an error:", out$msg))
    }
    next
  }
  count[tg, "results"] <- count[tg, "results"] + 1L
  v <- out$value
  if (!check_shape(g, v)) {
    fail(tg, g$args, sprintf("result of wrong type or shape: %s",
                             paste(deparse(v, nlines = 3L), collapse = " ")))
    next
  }
  if (g$cls %in% c("valid", "edge")) {
    if (has_nan(v)) {
      if (!is_known(g, "nan"))
        fail(tg, g$args, sprintf("NaN in the result of a %s call: %s", g$cls,
                                 paste(deparse(v, nlines = 3L), collapse = " ")))
      next
    }
    want <- if (isTRUE(g$noref)) NULL else reference(g)
    got <- if (is.list(v)) unlist(lapply(v, as.vector)) else as.vector(v)
    if (is.list(want)) want <- unlist(lapply(want, as.vector))
    if (!is.null(want) && !same(got, want) && !is_known(g, "value")) {
      fail(tg, g$args, sprintf("value %s, expected %s",
                               paste(format(got, digits = 15), collapse = " "),
                               paste(format(want, digits = 15), collapse = " ")))
    }
  }
}

elapsed <- proc.time()[["elapsed"]] - started
if (nzchar(opt$last)) writeLines("finished", opt$last)
cat(sprintf("fuzz_entries: seed %d, %d of %d iterations in %.1f s%s\n", opt$seed, iter,
            opt$iterations, elapsed, if (capped) " (time cap reached)" else ""))
print(rbind(count, total = colSums(count)))
tot <- colSums(count)
cat("slowest calls:\n")
for (i in seq_len(nrow(slowest))) cat(sprintf("  %.2f s  %s\n", slowest$seconds[i], slowest$call[i]))
for (k in names(known_issues)) {
  if (known_count[[k]] > 0L)
    cat(sprintf("known core defect, %d calls: %s\n", known_count[[k]], known_issues[[k]]$what))
}
cat(sprintf("calls=%d results=%d errors=%d bad_inputs=%d warnings=%d known=%d failures=%d\n",
            tot[["calls"]], tot[["results"]], tot[["errors"]], tot[["edge"]] + tot[["invalid"]],
            warnings_seen, sum(known_count), length(failures)))
if (length(failures)) {
  if (length(failures) > opt$show)
    message(sprintf("... and %d more failures", length(failures) - opt$show))
  message("failures by kind:")
  kinds <- sort(table(failure_kinds), decreasing = TRUE)
  for (k in names(kinds)) message(sprintf("  %5d  %s", kinds[[k]], k))
  quit(status = 1L)
}
