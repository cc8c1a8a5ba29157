# Fixed results of the package on seeded random inputs, for checking that a
# change leaves every value bit-identical.
#
#   Rscript tools/fixed_results.R save FILE      computes the results, saveRDS
#   Rscript tools/fixed_results.R compare FILE   computes them again and
#                                                compares with identical();
#                                                exits 1 on any difference
#
# Run against an installed package (R_LIBS=build/rlib after `make install`).
# It covers the three raw entries (wordkernel, gapkernel_range,
# collection_kernel) and the exported functions, every weighting, square
# and rectangular matrices, normalised or not, and the matrix routes behind
# the options.  Sequences hold no separator symbol 10 and no symbol outside
# 1..65535: the entries refuse those.
suppressPackageStartupMessages(library(tolmaric))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L || !args[1L] %in% c("save", "compare")) {
  stop("usage: Rscript tools/fixed_results.R save|compare FILE", call. = FALSE)
}

# Symbol codes without the separator 10.
codes <- function(len, alphabet) {
  pool <- setdiff(seq_len(alphabet + 1L), 10L)
  as.integer(pool[sample.int(length(pool), len, replace = TRUE)])
}
strings <- function(n, lo, hi, letters_) {
  vapply(seq_len(n), function(i) {
    paste(sample(letters_, sample(lo:hi, 1L), replace = TRUE), collapse = "")
  }, "")
}
# Slices of one text: many shared substrings (the heavy-chain walk).
slices <- function(n, len, text_len, alphabet) {
  base <- codes(text_len, alphabet)
  lapply(seq_len(n), function(i) {
    at <- sample.int(text_len - len, 1L)
    base[at:(at + len - 1L)]
  })
}
with_options <- function(opts, expr) {
  old <- options(opts)
  on.exit(options(old))
  expr
}

# Weightings: code, parameter (the raw entries) and R name, parameter.
weights <- list(
  list(code = 1L, param = 0, type = "constant", p = NULL),
  list(code = 2L, param = 0.5, type = "exponential", p = 0.5),
  list(code = 2L, param = 1.7, type = "exponential", p = 1.7),
  list(code = 3L, param = 3, type = "spectrum", p = 3),
  list(code = 3L, param = 1, type = "spectrum", p = 1),
  list(code = 4L, param = 4, type = "boundrange", p = 4)
)

compute <- function() {
  set.seed(20261225)
  out <- list()
  put <- function(name, value) out[[name]] <<- value

  # wordkernel: texts end with the sentinel 10.
  for (case in 1:12) {
    alphabet <- c(2L, 4L, 20L, 300L)[(case - 1L) %% 4L + 1L]
    text <- c(codes(sample(5:200, 1L), alphabet), 10L)
    seqs <- lapply(seq_len(sample(1:6, 1L)), function(i) codes(sample(0:80, 1L), alphabet))
    for (w in weights) {
      put(sprintf("wordkernel/%d/%d/%g", case, w$code, w$param),
          .Call("wordkernel", text, seqs, length(seqs), length(text), lengths(seqs),
                w$code, w$param, PACKAGE = "tolmaric"))
    }
  }

  # gapkernel_range: symbols 0..alphabetsize-1, ranges of lengths.
  for (case in 1:15) {
    asize <- c(2L, 4L, 26L)[(case - 1L) %% 3L + 1L]
    s <- sample.int(asize, sample(0:60, 1L), replace = TRUE) - 1L
    t <- sample.int(asize, sample(1:60, 1L), replace = TRUE) - 1L
    for (lam in c(0.01, 0.5, 1, 1.5)) {
      kmax <- sample(1:5, 1L)
      kmin <- if (case %% 2L) -1L else sample(seq_len(kmax), 1L)
      put(sprintf("gapkernel_range/%d/%g", case, lam),
          .Call("gapkernel_range", s, t, length(s), length(t), asize, kmax, kmin, lam,
                PACKAGE = "tolmaric"))
    }
  }

  # collection_kernel: square and rectangular, normalised or not; random
  # sequences, many short ones (dense block) and slices of one text (chains).
  collections <- list(
    random = lapply(1:25, function(i) codes(sample(0:60, 1L), 4L)),
    letters = lapply(1:30, function(i) codes(sample(1:40, 1L), 26L)),
    many = lapply(1:300, function(i) codes(sample(3:12, 1L), 2L)),
    slices = slices(60, 80, 400, 4L)
  )
  for (cn in names(collections)) {
    x <- collections[[cn]]
    nx <- length(x) %/% 3L
    for (w in weights) {
      for (norm in c(FALSE, TRUE)) {
        key <- sprintf("collection_kernel/%s/%d/%g/%d", cn, w$code, w$param, norm)
        put(paste0(key, "/square"),
            .Call("collection_kernel", x, NA_integer_, w$code, w$param, norm, FALSE,
                  PACKAGE = "tolmaric"))
        put(paste0(key, "/cross"),
            .Call("collection_kernel", x, nx, w$code, w$param, norm, FALSE, PACKAGE = "tolmaric"))
      }
    }
  }

  # Exported functions.
  dna <- strings(40, 0, 50, c("a", "c", "g", "t"))
  eng <- strings(25, 1, 60, c(letters[1:8], " "))
  toks <- lapply(1:15, function(i) sample(c("the", "cat", "sat", "on", "mat"), sample(0:9, 1L),
                                          replace = TRUE))
  inputs <- list(dna = dna, eng = eng, toks = toks)
  routes <- list(default = list(), rows = list(tolmaric.matrix_route = "rows"),
                 rows_rowwise = list(tolmaric.matrix_route = "rows",
                                     tolmaric.spectrum_profiles = FALSE))
  for (inp in names(inputs)) {
    x <- inputs[[inp]]
    y <- x[seq_len(length(x) %/% 2L)]
    x2 <- x[-seq_len(length(x) %/% 2L)]
    for (w in weights) {
      kern <- substring_kernel(w$type, param = w$p)
      for (rn in names(routes)) {
        with_options(routes[[rn]], {
          for (norm in c(FALSE, TRUE)) {
            key <- sprintf("kernel_matrix/%s/%s/%g/%s/%d", inp, w$type, w$param, rn, norm)
            put(paste0(key, "/square"), kernel_matrix(x, kernel = kern, normalize = norm,
                                                      progress = FALSE))
            put(paste0(key, "/cross"), kernel_matrix(x2, y, kernel = kern, normalize = norm,
                                                     with_self = TRUE, progress = FALSE))
          }
          put(sprintf("self_kernel/%s/%s/%g/%s", inp, w$type, w$param, rn),
              self_kernel(x, kernel = kern, progress = FALSE))
        })
      }
      if (inp != "toks") {
        put(sprintf("word_kernel/%s/%s/%g", inp, w$type, w$param),
            word_kernel(paste(x, collapse = ""), x, type = w$type, param = w$p))
      }
    }
    small <- x[1:8]
    for (k in list(2, 1:3)) {
      for (lam in c(0.3, 1)) {
        gk <- gap_weighted_kernel(k = k, lambda = lam)
        key <- sprintf("gap/%s/%s/%g", inp, paste(k, collapse = ":"), lam)
        put(paste0(key, "/matrix"), kernel_matrix(small, kernel = gk, progress = FALSE))
        put(paste0(key, "/normalised"), kernel_matrix(small, small[1:3], kernel = gk,
                                                      normalize = TRUE, progress = FALSE))
        put(paste0(key, "/self"), self_kernel(small, kernel = gk, progress = FALSE))
        put(paste0(key, "/pair"), gap_kernel(small[[1L]], small[[2L]], k = k, lambda = lam))
      }
    }
    for (k in list(1, 3, 2:4)) {
      put(sprintf("spectrum_features/%s/%s", inp, paste(k, collapse = ":")),
          spectrum_features(x, k = k))
    }
  }
  out
}

res <- compute()
if (args[1L] == "save") {
  saveRDS(res, args[2L])
  cat(sprintf("saved %d results to %s\n", length(res), args[2L]))
} else {
  old <- readRDS(args[2L])
  keys <- union(names(old), names(res))
  bad <- keys[!vapply(keys, function(k) identical(old[[k]], res[[k]]), TRUE)]
  cat(sprintf("compared %d results: %d differ\n", length(keys), length(bad)))
  if (length(bad)) {
    cat(head(bad, 30), sep = "\n")
    quit(status = 1)
  }
}
