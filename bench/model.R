# Fitted kernel models against their peers, in one run.
#
# Tasks (synthetic, generated here with fixed seeds):
#  - sentiment: reviews of 110 to 150 words (about 700 characters) from a
#    Zipf-distributed neutral vocabulary of 3,000 made-up words, with words
#    of a positive or a negative list mixed in at a class-dependent rate
#    (and some of the other list, and negations "not <word>"); 4,000
#    training and 1,000 test reviews, normalised 5-spectrum kernel over the
#    characters;
#  - languages: 17 "languages", each a first-order Markov chain over 26
#    letters and the space: a common transition matrix with a fifth of a
#    language's own mixed in; strings of 20 to 50 characters, 120 per
#    language to train, 60 to test, normalised 3-spectrum kernel.
# Peers: kernel ridge written by hand in base R (the kernel matrix, the
# penalty out of 7 by 3-fold cross-validation on 1,800 training strings,
# one solve() per fold and penalty, one more on all of them), and glmnet on
# k-mer count features (spectrum_features, penalty chosen on a held-out
# quarter).  Printed: the fit time of kernel_ridge() and its ratio to the
# kernel matrix plus one solve(); the predict times (the first call with
# its index build, one review, 1,000 reviews) and the matrix route
# kernel_matrix(new, train) %*% alpha, both on one thread and both on the
# default threads; the accuracies; the multi-class model scored in one pass for all
# 17 columns against one pass per column; self_kernel() against the
# training matrix.  Exits non-zero when predict() and the matrix route
# differ by more than 1e-9 relative, or a self-kernel differs from the
# matrix diagonal.
# Run: make -C bench run-model  (or R_LIBS=build/rlib Rscript bench/model.R)
suppressPackageStartupMessages(library(tolmaric))
have_glmnet <- requireNamespace("glmnet", quietly = TRUE)

timed <- function(expr) {
  t <- system.time(v <- force(expr))[["elapsed"]]
  list(value = v, time = t)
}
failures <- character(0)
fail <- function(what) failures <<- c(failures, what)

# ---- data ---------------------------------------------------------------
made_words <- function(n, rng_seed) {
  set.seed(rng_seed)
  syl <- c(outer(c("b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w",
                   "br", "st", "tr", "pl", "ch", "sh"),
                 c("a", "e", "i", "o", "u", "ea", "ou", "ai"), paste0))
  w <- unique(vapply(seq_len(n * 2), function(i) {
    paste(sample(syl, sample(1:3, 1, prob = c(3, 4, 2))), collapse = "")
  }, ""))
  w[seq_len(n)]
}
sentiment <- function(n, seed) {
  words <- made_words(3100, 11)
  neutral <- words[1:3000]
  pos <- words[3001:3050]
  neg <- words[3051:3100]
  set.seed(seed)
  zipf <- 1 / seq_along(neutral)
  y <- sample(c("neg", "pos"), n, TRUE)
  x <- vapply(seq_len(n), function(i) {
    len <- sample(110:150, 1)
    w <- sample(neutral, len, TRUE, zipf)
    own <- if (y[i] == "pos") pos else neg
    other <- if (y[i] == "pos") neg else pos
    r <- runif(len)
    mine <- r < 0.035
    theirs <- r > 0.985
    w[mine] <- sample(own, sum(mine), TRUE)
    w[theirs] <- sample(other, sum(theirs), TRUE)
    # a negation reverses a word of the other list
    flip <- which(theirs)[runif(sum(theirs)) < 0.5]
    w[flip] <- paste("not", w[flip])
    paste(w, collapse = " ")
  }, "")
  list(x = x, y = factor(y, levels = c("neg", "pos")))
}
languages <- function(per, seed, chains) {
  set.seed(seed)
  ab <- c(letters, " ")
  x <- character(0)
  y <- character(0)
  for (l in seq_along(chains)) {
    P <- chains[[l]]
    for (i in seq_len(per)) {
      len <- sample(20:50, 1)
      s <- integer(len)
      s[1] <- sample(27, 1)
      for (t in 2:len) s[t] <- sample(27, 1, prob = P[s[t - 1], ])
      x <- c(x, paste(ab[s], collapse = ""))
      y <- c(y, sprintf("L%02d", l))
    }
  }
  list(x = x, y = factor(y))
}
# Languages that share most of their letter statistics: each chain is a
# common chain with a fifth of its own mixed in.
make_chains <- function(L, seed) {
  set.seed(seed)
  norm <- function(P) P / rowSums(P)
  common <- norm(matrix(rexp(27 * 27)^3, 27))
  lapply(seq_len(L), function(l) 0.8 * common + 0.2 * norm(matrix(rexp(27 * 27)^3, 27)))
}

# ---- the hand-written peers -------------------------------------------------
# Kernel ridge as a user writes it: the penalty by 3-fold cross-validation
# on 1,800 of the training strings (the budget of kernel_ridge()'s search),
# one solve() per fold and penalty, one more on all; no intercept.
hand_ridge <- function(K, Y, grid, folds = 3, size = 1800) {
  n <- nrow(K)
  set.seed(3)
  use <- sample(n, min(n, size))
  fold <- rep_len(seq_len(folds), length(use))
  truth_of <- function(Yh) if (ncol(Yh) == 1L) Yh[, 1] > 0 else max.col(Yh)
  err <- vapply(grid, function(l) {
    wrong <- 0
    for (f in seq_len(folds)) {
      tr <- use[fold != f]
      held <- use[fold == f]
      a <- solve(K[tr, tr] + l * diag(length(tr)), Y[tr, , drop = FALSE])
      s <- K[held, tr] %*% a
      cls <- if (ncol(Y) == 1L) s[, 1] > 0 else max.col(s)
      wrong <- wrong + sum(cls != truth_of(Y[held, , drop = FALSE]))
    }
    wrong
  }, 0)
  l <- grid[which.min(err)]
  list(alpha = solve(K + l * diag(n), Y), penalty = l)
}
class_matrix <- function(y) {
  lv <- levels(y)
  if (length(lv) == 2L) return(matrix(ifelse(y == lv[2], 1, -1), ncol = 1))
  Y <- matrix(-1, length(y), length(lv))
  Y[cbind(seq_along(y), as.integer(y))] <- 1
  Y
}
accuracy <- function(scores, y) {
  lv <- levels(y)
  pred <- if (ncol(scores) == 1L) lv[1 + (scores[, 1] > 0)] else lv[max.col(scores)]
  mean(pred == as.character(y))
}
rel_diff <- function(a, b) max(abs(a - b)) / max(abs(b), 1e-300)

# ---- sentiment --------------------------------------------------------------
tr <- sentiment(4000, 1)
te <- sentiment(1000, 2)
kern <- substring_kernel("spectrum", k = 5)
cat(sprintf("sentiment_data train=%d test=%d mean_chars=%.0f threads=%d (synthetic reviews)\n",
            length(tr$x), length(te$x), mean(nchar(tr$x)), tolmaric_threads()))

fit <- timed(kernel_ridge(tr$x, tr$y, kern, progress = FALSE))
m <- fit$value
K <- timed(kernel_matrix(tr$x, kernel = kern, normalize = TRUE, progress = FALSE))
Y <- class_matrix(tr$y)
s1 <- timed(solve(K$value + m$penalty * diag(length(tr$x)), Y))
base_time <- K$time + s1$time
cat(sprintf("sentiment_fit kernel_ridge=%.2fs matrix=%.2fs one_solve=%.2fs matrix_plus_solve=%.2fs ratio=%.2f (limit 3) penalty=%.3g\n",
            fit$time, K$time, s1$time, base_time, fit$time / base_time, m$penalty))

hand <- timed(hand_ridge(K$value, Y, 10^(-3:3)))
Kt <- timed(kernel_matrix(te$x, tr$x, kernel = kern, normalize = TRUE, progress = FALSE))
hand_acc <- accuracy(Kt$value %*% hand$value$alpha, te$y)

# predict: the first call builds the index
m2 <- unserialize(serialize(m, NULL))   # a fresh copy without an index
first <- timed(predict(m2, te$x[1], type = "score"))
one <- vapply(1:10, function(i) timed(predict(m2, te$x[i], type = "score"))$time, 0)
# 1,000 reviews and the matrix route at equal thread counts: one, and the
# default
nthr <- tolmaric_threads()
many1 <- timed(predict(m2, te$x, type = "score", threads = 1))
route1 <- timed(kernel_matrix(te$x, tr$x, kernel = kern, normalize = TRUE, dy = m$self,
                              threads = 1, progress = FALSE) %*% m$alpha)
many <- timed(predict(m2, te$x, type = "score"))
route <- timed(kernel_matrix(te$x, tr$x, kernel = kern, normalize = TRUE, dy = m$self,
                             progress = FALSE) %*% m$alpha)
route_scores <- sweep(route$value, 2, m$intercept, `+`)
d <- max(rel_diff(unname(many$value), unname(route_scores)),
         rel_diff(unname(many1$value), unname(route_scores)),
         rel_diff(route1$value, route$value))
if (!(d <= 1e-9)) fail(sprintf("sentiment predict differs from the matrix route by %.1e", d))
acc <- accuracy(many$value, te$y)
cat(sprintf("sentiment_predict first_call_with_index=%.2fs one_review_median=%.4fs max_rel_diff=%.1e\n",
            first$time, median(one), d))
cat(sprintf("sentiment_predict_1000 threads=1 predict=%.3fs matrix_route=%.2fs speedup=%.1f (limit 5) | threads=%d predict=%.3fs matrix_route=%.2fs speedup=%.1f\n",
            many1$time, route1$time, route1$time / many1$time, nthr, many$time, route$time,
            route$time / many$time))

glm_acc <- NA
glm_time <- NA
if (have_glmnet) {
  g <- timed({
    f <- spectrum_features(c(tr$x, te$x), 5)
    ftr <- f[seq_along(tr$x), ]
    fte <- f[length(tr$x) + seq_along(te$x), ]
    set.seed(3)
    held <- sample(length(tr$x), 1000)
    g1 <- glmnet::glmnet(ftr[-held, ], tr$y[-held], family = "binomial")
    e <- colMeans((predict(g1, ftr[held, ], type = "class")) != as.character(tr$y[held]))
    g2 <- glmnet::glmnet(ftr, tr$y, family = "binomial", lambda = g1$lambda)
    mean(predict(g2, fte, type = "class", s = g1$lambda[which.min(e)]) == as.character(te$y))
  })
  glm_acc <- g$value
  glm_time <- g$time
}
cat(sprintf("sentiment_accuracy kernel_ridge=%.4f hand_ridge=%.4f (diff %.1f points, limit 1) penalties=%.3g/%.3g glmnet_5mers=%.4f glmnet_time=%.1fs hand_ridge_time=%.1fs\n",
            acc, hand_acc, 100 * (acc - hand_acc), m$penalty, hand$value$penalty, glm_acc, glm_time,
            K$time + hand$time + Kt$time))

# self-kernels at index speed
sk <- timed(self_kernel(tr$x, kern, progress = FALSE))
Kraw <- timed(kernel_matrix(tr$x, kernel = kern, progress = FALSE))
if (!isTRUE(all.equal(unname(sk$value), diag(Kraw$value), tolerance = 1e-12))) {
  fail("self_kernel differs from the matrix diagonal")
}
cat(sprintf("self_kernel n=4000 self_kernel=%.3fs matrix=%.2fs ratio=%.3f (limit 0.5)\n",
            sk$time, Kraw$time, sk$time / Kraw$time))
rm(K, Kt, Kraw)
invisible(gc())

# ---- languages --------------------------------------------------------------
chains <- make_chains(17, 5)
ltr <- languages(120, 6, chains)
lte <- languages(60, 7, chains)
k3 <- substring_kernel("spectrum", k = 3)
lfit <- timed(kernel_ridge(ltr$x, ltr$y, k3, progress = FALSE))
lK <- kernel_matrix(ltr$x, kernel = k3, normalize = TRUE, progress = FALSE)
lhand <- hand_ridge(lK, class_matrix(ltr$y), 10^(-3:3))
lKt <- kernel_matrix(lte$x, ltr$x, kernel = k3, normalize = TRUE, progress = FALSE)
lhand_acc <- accuracy(lKt %*% lhand$alpha, lte$y)
lp <- predict(lfit$value, lte$x)
lacc <- mean(as.character(lp) == as.character(lte$y))
ls <- predict(lfit$value, lte$x, type = "score")
lroute <- sweep(lKt %*% lfit$value$alpha, 2, lfit$value$intercept, `+`)
ld <- rel_diff(unname(ls), unname(lroute))
if (!(ld <= 1e-9)) fail(sprintf("language predict differs from the matrix route by %.1e", ld))
recs <- tolmaric:::.model_newdata(lfit$value, lte$x)
one_pass <- timed(tolmaric:::.model_scores(lfit$value, lte$x, recs))
by_col <- timed(tolmaric:::.model_scores(lfit$value, lte$x, recs, by_column = TRUE))
if (rel_diff(by_col$value, one_pass$value) > 1e-12) fail("one pass and passes by column differ")
cat(sprintf("languages_data classes=17 train=%d test=%d (synthetic Markov chains)\n",
            length(ltr$x), length(lte$x)))
cat(sprintf("languages_accuracy kernel_ridge=%.4f hand_one_vs_rest=%.4f (diff %.1f points) penalties=%.3g/%.3g fit=%.2fs max_rel_diff=%.1e\n",
            lacc, lhand_acc, 100 * (lacc - lhand_acc), lfit$value$penalty, lhand$penalty, lfit$time, ld))
cat(sprintf("languages_columns one_pass_17_columns=%.3fs pass_per_column=%.3fs ratio=%.1f\n",
            one_pass$time, by_col$time, by_col$time / one_pass$time))

if (length(failures)) {
  cat("MISMATCH:", paste(failures, collapse = "; "), "\n")
  quit(status = 1)
}
