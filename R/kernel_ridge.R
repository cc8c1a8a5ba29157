#' Kernel ridge regression and classification
#'
#' Fits \eqn{f(x) = \sum_i \alpha_i k(x_i, x) + b}{f(x) = sum_i alpha[i] k(x[i], x) + b}
#' by minimising
#' \deqn{\sum_i (y_i - f(x_i))^2 + \lambda \|f\|^2}{sum_i (y[i] - f(x[i]))^2 + lambda ||f||^2}
#' with an unpenalised intercept \eqn{b}: the coefficients solve
#' \eqn{(K + \lambda I)\alpha = y - b}{(K + lambda I) alpha = y - b} with
#' \eqn{\sum_i \alpha_i = 0}{sum(alpha) = 0}.
#'
#' A numeric \code{y} gives regression. A factor (or character) \code{y} gives
#' classification: for two classes one column coded \eqn{-1}{-1} (first
#' class) and \eqn{+1}{+1} (second class); for more classes one column per
#' class, \eqn{+1}{+1} for its class and \eqn{-1}{-1} for the others
#' (one-vs-rest), all solved with the same factorisation. A new sequence
#' gets the class of the column with the largest score.
#'
#' @section Penalty search:
#' With \code{penalty = NULL} the penalty is chosen from the grid
#' \eqn{\bar d \times 10^{-3}, 10^{-2.5}, \ldots, 10^{3}}{mean(diag(K)) * 10^seq(-3, 3, by = 0.5)}
#' (13 values; \eqn{\bar d}{mean(diag(K))} is the mean self-kernel, 1 when
#' normalised). A vector of penalties is searched the same way; a single
#' value is used as it is. The search is a \code{folds}-fold
#' cross-validation on at most \code{search_size} of the sequences: drawn
#' with \code{seed} (the session's random numbers are left as they were),
#' stratified by class both in the draw and in the folds, every drawn
#' sequence is held out once, scored by the models of each penalty fitted
#' on the drawn sequences of the other folds. Over all the held-out
#' sequences together the penalty with the fewest misclassified sequences
#' wins; ties go to the lowest mean squared error of the scores against the
#' \eqn{\pm 1}{+-1} coding, then to the larger penalty. For regression the
#' lowest mean squared error wins (ties: the larger penalty). The final
#' model is fitted on all sequences with the chosen penalty, as it is.
#'
#' Linear algebra goes through R's LAPACK and BLAS (an optimised BLAS makes
#' it faster): one Cholesky factorisation per fold and penalty, of the
#' fold's training part (at most \code{(folds - 1) / folds * search_size}
#' sequences; 1,200 by default), and one of the whole matrix for the final
#' fit. Besides the kernel matrix, one factor of at most its size is held
#' (in the search, the fold's training matrix and its factor).
#'
#' @param x The training sequences (any form of \code{\link{kernel_matrix}}).
#' @param y The responses: a numeric vector (regression), or a factor or
#'   character vector (classification), one per sequence, without NA.
#' @param kernel The kernel, as in \code{\link{kernel_matrix}}.
#' @param penalty \code{NULL} (search the default grid), a vector of
#'   positive penalties to search, or one penalty to use.
#' @param normalize Whether to normalise the kernel.
#' @param ... Parameters of a kernel given by name.
#' @param k,lambda Parameters of a kernel given by name.
#' @param folds The number of folds of the penalty search (at least 2).
#' @param search_size The number of sequences the search draws (all when
#'   there are fewer).
#' @param seed The seed of the search's draw and folds.
#' @param threads,cl,cores,progress Passed to \code{\link{kernel_matrix}}.
#' @return A model of class \code{c("tolmaric_ridge", "tolmaric_model")} (see
#'   \code{\link{as_kernel_model}}), with besides its fields \code{penalty}
#'   (the penalty used), \code{validation} (a data frame of the penalties
#'   searched with their cross-validated \code{error} (share of the held-out
#'   sequences misclassified) for classes and \code{mse},
#'   \code{NULL} for one given penalty), \code{classes} (\code{NULL} for
#'   regression), \code{fitted} (the training scores) and \code{y}.
#'   \code{predict()} gives classes or scores, \code{coef()} the intercept and
#'   the coefficients.
#' @examples
#' # three "languages": strings from three letter distributions
#' set.seed(1)
#' lang <- function(p, n) replicate(n, paste(sample(letters[1:6], 30, TRUE, p), collapse = ""))
#' p <- list(a = c(5, 1, 1, 1, 1, 1), b = c(1, 1, 5, 1, 1, 1), c = c(1, 1, 1, 1, 1, 5))
#' x <- unlist(lapply(p, lang, n = 20))
#' y <- factor(rep(names(p), each = 20))
#' m <- kernel_ridge(x, y, substring_kernel("spectrum", k = 2))
#' m
#' summary(m)
#' new <- unlist(lapply(p, lang, n = 3))
#' table(predict(m, new), rep(names(p), each = 3))
#' predict(m, new[1:2], type = "score")
#' @seealso \code{\link{as_kernel_model}}, \code{\link{predict.tolmaric_model}},
#'   \code{\link{feature_weights}}
#' @export
kernel_ridge <- function(x, y, kernel = substring_kernel("spectrum", 3), penalty = NULL,
                         normalize = TRUE, ..., k = NULL, lambda = NULL, folds = 3L,
                         search_size = 1800L, seed = 1L, threads = NULL, cl = NULL, cores = NULL,
                         progress = .progress_default()) {
  kdef <- .model_kernel(kernel, list(...), k, lambda, normalize)
  coded <- .strings_codes(x, form = "word")
  recs <- if (is.null(coded)) .sequence_collection(x, "x")
  n <- if (is.null(coded)) length(recs) else length(coded$seqs)
  resp <- .ridge_response(y, n)
  if (!is.null(penalty)) {
    if (!is.numeric(penalty) || !length(penalty) || anyNA(penalty) || any(!is.finite(penalty)) ||
        any(penalty <= 0)) {
      stop("'penalty' must be NULL or a vector of finite numbers > 0", call. = FALSE)
    }
    penalty <- sort(unique(as.double(penalty)))
  }
  folds <- .check_number(folds, "folds", lower = 2, whole = TRUE)
  search_size <- .check_number(search_size, "search_size", lower = 2, whole = TRUE)
  seed <- .check_number(seed, "seed", whole = TRUE)

  K <- kernel_matrix(x, kernel = kdef, normalize = normalize, threads = threads, cl = cl,
                     cores = cores, progress = progress)
  dimnames(K) <- NULL
  dbar <- mean(diag(K))
  if (!is.finite(dbar)) stop("the kernel matrix holds values that are not finite", call. = FALSE)
  if (dbar <= 0) dbar <- 1
  grid <- if (is.null(penalty)) dbar * 10^seq(-3, 3, by = 0.5) else penalty

  validation <- NULL
  if (length(grid) == 1L) {
    chosen <- grid
  } else {
    if (n < 4L) stop("a penalty search needs at least 4 sequences; give one 'penalty'", call. = FALSE)
    fold <- .ridge_folds(resp, folds, search_size, seed)
    validation <- .ridge_search(K, resp, grid, fold)
    chosen <- validation$penalty[.ridge_best(validation, resp$classes)]
  }
  # The final factor from K itself, its diagonal raised in place: besides K
  # only the factor is held, and K is dropped before the solves.
  d <- cbind(seq_len(n), seq_len(n))
  K[d] <- K[d] + chosen
  R <- .ridge_chol(K, chosen)
  rm(K)
  fit <- .ridge_solve(R, resp$Y, chosen)
  rm(R)
  self <- if (normalize) .model_self(x, recs, kdef, coded) else NULL
  alpha <- fit$alpha
  colnames(alpha) <- resp$columns
  intercept <- stats::setNames(fit$b, resp$columns)
  fitted <- fit$fitted
  colnames(fitted) <- resp$columns
  .new_model(list(x = x, alpha = alpha, intercept = intercept, kernel = kdef,
                  normalize = normalize, self = self, kind = .sequence_kind(x, recs),
                  penalty = chosen, validation = validation, classes = resp$classes,
                  fitted = fitted, y = y),
             class = "tolmaric_ridge")
}

# The response as a matrix of columns to fit: numeric y as it is, classes
# as +-1 columns.
.ridge_response <- function(y, n) {
  if (length(y) != n) {
    stop(sprintf("'y' must have one value per sequence of 'x' (%d), not %d", n, length(y)),
         call. = FALSE)
  }
  if (anyNA(y)) stop(sprintf("'y' holds NA at position %d", which(is.na(y))[1L]), call. = FALSE)
  if (is.character(y)) y <- factor(y)
  if (is.logical(y)) y <- factor(y, levels = c(FALSE, TRUE))
  if (is.factor(y)) {
    y <- droplevels(y)
    classes <- levels(y)
    if (length(classes) < 2L) {
      stop(sprintf("'y' must hold at least two classes, not %d", length(classes)), call. = FALSE)
    }
    codes <- as.integer(y)
    if (length(classes) == 2L) {
      Y <- matrix(ifelse(codes == 2L, 1, -1), ncol = 1L)
      columns <- classes[2L]
    } else {
      Y <- matrix(-1, n, length(classes))
      Y[cbind(seq_len(n), codes)] <- 1
      columns <- classes
    }
    return(list(Y = Y, classes = classes, codes = codes, columns = columns))
  }
  if (!is.numeric(y) || is.object(y)) {
    stop(sprintf("'y' must be a numeric vector, a factor or a character vector, not %s",
                 .describe(y)), call. = FALSE)
  }
  if (!all(is.finite(y))) stop("'y' must hold finite numbers", call. = FALSE)
  list(Y = matrix(as.double(y), ncol = 1L), classes = NULL, codes = NULL, columns = NULL)
}

# The search's folds: fold[i] in 1..folds for the sequences drawn, 0 for
# the others.  At most `search_size` sequences are drawn, the same share of
# each class (of all sequences for regression); the drawn sequences of
# each class, in random order, are dealt to the folds in turn, the turn
# going on from one class to the next, so that the folds differ in size by
# at most one sequence and in each class by at most one.
# The session's random state is put back afterwards.
.ridge_folds <- function(resp, folds, search_size, seed) {
  n <- nrow(resp$Y)
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = globalenv()) else
    suppressWarnings(rm(".Random.seed", envir = globalenv())))
  set.seed(seed)
  folds <- min(folds, n)
  share <- min(1, search_size / n)
  groups <- if (is.null(resp$codes)) list(seq_len(n)) else split(seq_len(n), resp$codes)
  # min(n, search_size) drawn in all: each class its share rounded down, the
  # sequences left over to the classes of the largest remainders.
  quota <- share * lengths(groups)
  size <- floor(quota)
  extra <- min(n, search_size) - sum(size)
  if (extra > 0) {
    up <- order(-(quota - size))[seq_len(extra)]
    size[up] <- size[up] + 1
  }
  size <- pmax(1, size)
  fold <- integer(n)
  start <- 0L
  for (i in seq_along(groups)) {
    g <- groups[[i]]
    take <- g[sample.int(length(g), size[i])]
    fold[take] <- (start + seq_along(take) - 1L) %% folds + 1L
    start <- (start + length(take)) %% folds
  }
  if (any(tabulate(fold[fold > 0L], folds) == 0L) || sum(fold > 0L) < 2L) {
    stop("the penalty search has a fold without sequences; give one 'penalty' or fewer 'folds'",
         call. = FALSE)
  }
  fold
}

.ridge_chol <- function(A, penalty) {
  tryCatch(chol(A), error = function(e) {
    stop(sprintf("the kernel matrix plus the penalty %s is not positive definite (%s); use a larger penalty",
                 format(penalty), conditionMessage(e)), call. = FALSE)
  })
}

# From the factor R of K + s I: the system solved for the columns of Y and
# for a column of ones; the intercept b makes the coefficients of each
# column sum to zero, alpha = H (Y - b) with H = (K + s I)^-1.
.ridge_solve <- function(R, Y, s) {
  C <- ncol(Y)
  Z <- backsolve(R, backsolve(R, cbind(Y, 1), transpose = TRUE))
  h <- Z[, C + 1L]
  b <- colSums(Z[, seq_len(C), drop = FALSE]) / sum(h)
  alpha <- Z[, seq_len(C), drop = FALSE] - outer(h, b)
  # K alpha = Y - b - s alpha, so the fitted values need no product with K.
  fitted <- Y - s * alpha
  list(alpha = alpha, b = b, fitted = fitted)
}

# Per penalty: the misclassified share and the mean squared error of the
# scores over all folds' held-out sequences.  Each fold's training matrix
# is taken out of K once; its diagonal is raised from one penalty to the
# next (the grid ascends).
.ridge_search <- function(K, resp, grid, fold) {
  C <- ncol(resp$Y)
  wrong <- numeric(length(grid))
  sq <- numeric(length(grid))
  held_n <- 0
  for (f in seq_len(max(fold))) {
    held <- which(fold == f)
    train <- which(fold > 0L & fold != f)
    A <- K[train, train]
    d <- cbind(seq_along(train), seq_along(train))
    diag0 <- A[d]
    Kh <- K[held, train, drop = FALSE]
    truth <- resp$Y[held, , drop = FALSE]
    for (g in seq_along(grid)) {
      p <- grid[g]
      A[d] <- diag0 + p
      R <- .ridge_chol(A, p)
      fit <- .ridge_solve(R, resp$Y[train, , drop = FALSE], p)
      rm(R)
      s <- sweep(Kh %*% fit$alpha, 2L, fit$b, `+`)
      sq[g] <- sq[g] + sum((s - truth)^2)
      if (!is.null(resp$classes)) {
        wrong[g] <- wrong[g] + sum(as.integer(.scores_to_class(s, resp$classes)) != resp$codes[held])
      }
    }
    held_n <- held_n + length(held)
    rm(A)
  }
  out <- data.frame(penalty = grid, error = wrong / held_n, mse = sq / (held_n * C))
  if (is.null(resp$classes)) out$error <- NULL
  out
}

# The row of the chosen penalty (see the help's penalty search).
.ridge_best <- function(v, classes) {
  o <- if (is.null(classes)) order(v$mse, -v$penalty) else order(v$error, v$mse, -v$penalty)
  o[1L]
}

#' @export
summary.tolmaric_ridge <- function(object, ...) {
  out <- list(model = object, n = nrow(object$alpha), penalty = object$penalty,
              validation = object$validation, classes = object$classes)
  if (!is.null(object$classes)) {
    pred <- .scores_to_class(object$fitted, object$classes)
    out$training_error <- mean(as.character(pred) != as.character(object$y))
  } else {
    out$training_rmse <- sqrt(mean((object$fitted[, 1L] - object$y)^2))
  }
  structure(out, class = "summary.tolmaric_ridge")
}

#' @export
print.summary.tolmaric_ridge <- function(x, ...) {
  cat("Kernel ridge ", if (is.null(x$classes)) "regression" else
    sprintf("classification (%d classes)", length(x$classes)), "\n", sep = "")
  cat("  ", sub("^<tolmaric kernel> ", "", .kernel_label(x$model$kernel)), if (x$model$normalize) ", normalised" else "",
      "\n", sep = "")
  cat(sprintf("  %d training sequences, penalty %s\n", x$n, format(x$penalty, digits = 4)))
  if (!is.null(x$classes)) {
    cat(sprintf("  training error: %.4f\n", x$training_error))
  } else {
    cat(sprintf("  training RMSE: %s\n", format(x$training_rmse, digits = 4)))
  }
  if (!is.null(x$validation)) {
    cat("  penalty search (cross-validation):\n")
    v <- x$validation
    v$chosen <- ifelse(v$penalty == x$penalty, "*", "")
    print(v, row.names = FALSE, digits = 4)
  }
  invisible(x)
}
