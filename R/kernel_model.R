#' Kernel models from coefficients
#'
#' \code{as_kernel_model()} turns training sequences and the coefficients of
#' any kernel learner into a model that scores new sequences:
#' \deqn{f_c(x) = \sum_i \alpha_{ic} k(x_i, x) + b_c}{f_c(x) = sum_i alpha[i, c] k(x[i], x) + b[c]}
#' for every column \eqn{c} of the coefficients (one per output or class),
#' with \eqn{k} divided by \eqn{\sqrt{k(x_i, x_i) k(x, x)}}{sqrt(k(x[i], x[i]) k(x, x))}
#' when \code{normalize = TRUE} (0 where a self-kernel is 0, as in
#' \code{\link{kernel_matrix}}).
#'
#' For the four substring weightings, \code{predict()} does not compute a
#' kernel matrix: the training sequences with a coefficient other than 0 are
#' laid end to end in one index, each suffix weighted by the coefficients of
#' its sequence, and each new sequence is scored in one pass linear in its
#' length, whatever the number of training sequences, all columns in the
#' same pass (its own self-kernel, for normalisation, from one pass over its
#' own suffix array). The index is built on the first \code{predict()} and
#' kept with the model (it takes about 25 bytes per training symbol plus 16
#' per symbol and column); it is not saved by \code{saveRDS()}, and a loaded
#' model rebuilds it on its first \code{predict()}. The gap-weighted kernel
#' has no such linear form: its models score through the rectangular matrix
#' \code{kernel_matrix(newdata, x)} and the coefficients, and so does any
#' kernel without a linear form.
#'
#' @param x The training sequences, in any form \code{\link{kernel_matrix}}
#'   takes (a character vector, a list of code vectors or of token vectors).
#'   New sequences must come in the same form: a model trained on character
#'   strings refuses tokens or codes, and so on.
#' @param alpha The coefficients: a numeric vector with one value per
#'   training sequence, or a matrix with one row per sequence and one column
#'   per output (its column names name the outputs).
#' @param kernel The kernel, as in \code{\link{kernel_matrix}}; the
#'   gap-weighted kernel with one length \code{k}.
#' @param intercept The intercept: one value, or one per column of
#'   \code{alpha}.
#' @param normalize Whether the kernel is normalised.
#' @param ... Parameters of a kernel given by name (as in
#'   \code{\link{kernel_matrix}}).
#' @param k,lambda Parameters of a kernel given by name.
#' @return A model of class \code{"tolmaric_model"}: a list with the
#'   training sequences \code{x}, the coefficient matrix \code{alpha}, the
#'   \code{intercept}, the \code{kernel}, \code{normalize} and the training
#'   self-kernels \code{self} (when normalised).
#' @examples
#' x <- c("banana", "bandana", "cabana", "ananas", "canal", "panama")
#' y <- c(1, 1, -1, 1, -1, -1)
#' # kernel ridge regression written in base R
#' K <- kernel_matrix(x, kernel = "spectrum", k = 2, normalize = TRUE)
#' alpha <- solve(K + 0.1 * diag(length(x)), y)
#' m <- as_kernel_model(x, alpha, substring_kernel("spectrum", k = 2), normalize = TRUE)
#' m
#' predict(m, c("banal", "nabana"))
#' # the same scores through the matrix of new against training strings
#' kernel_matrix(c("banal", "nabana"), x, kernel = "spectrum", k = 2,
#'               normalize = TRUE) %*% alpha
#' @seealso \code{\link{kernel_ridge}}, \code{\link{feature_weights}}
#' @export
as_kernel_model <- function(x, alpha, kernel, intercept = 0, normalize = FALSE, ...,
                            k = NULL, lambda = NULL) {
  kdef <- .model_kernel(kernel, list(...), k, lambda, normalize)
  coded <- .strings_codes(x, form = "word")
  recs <- if (is.null(coded)) .sequence_collection(x, "x")
  n <- if (is.null(coded)) length(recs) else length(coded$seqs)
  if (n == 0L) stop("'x' holds no sequences", call. = FALSE)
  if (is.data.frame(alpha)) alpha <- as.matrix(alpha)
  if (!is.numeric(alpha) || (!is.null(dim(alpha)) && length(dim(alpha)) != 2L)) {
    stop(sprintf("'alpha' must be a numeric vector or matrix, not %s", .describe(alpha)),
         call. = FALSE)
  }
  if (!is.matrix(alpha)) alpha <- matrix(alpha, ncol = 1L)
  if (nrow(alpha) != n || ncol(alpha) < 1L) {
    stop(sprintf("'alpha' must have one %s per sequence of 'x' (%d), not %d",
                 if (ncol(alpha) > 1L) "row" else "value", n, nrow(alpha)), call. = FALSE)
  }
  if (!all(is.finite(alpha))) stop("'alpha' must hold finite numbers", call. = FALSE)
  storage.mode(alpha) <- "double"
  if (!is.numeric(intercept) || !length(intercept) || !all(is.finite(intercept)) ||
      !length(intercept) %in% c(1L, ncol(alpha))) {
    stop(sprintf("'intercept' must be one finite number or one per column of 'alpha' (%d)",
                 ncol(alpha)), call. = FALSE)
  }
  intercept <- rep_len(as.double(intercept), ncol(alpha))
  if (is.null(colnames(alpha)) && ncol(alpha) > 1L) colnames(alpha) <- paste0("y", seq_len(ncol(alpha)))
  names(intercept) <- colnames(alpha)
  self <- if (normalize) .model_self(x, recs, kdef, coded) else NULL
  .new_model(list(x = x, alpha = alpha, intercept = intercept, kernel = kdef,
                  normalize = normalize, self = self, kind = .sequence_kind(x, recs)))
}

# The kernel of a model, from the arguments as kernel_matrix() takes them:
# one length only, since a model scores with one kernel.
.model_kernel <- function(kernel, dots, k, lambda, normalize) {
  kdef <- .resolve_kernel(kernel, .kernel_args(dots, k, lambda))
  .check_flag(normalize, "normalize")
  if (.n_lengths(kdef) != 1L) {
    stop("a model needs a kernel of one length; give the gap-weighted kernel a single 'k'",
         call. = FALSE)
  }
  kdef
}

.new_model <- function(fields, class = character(0)) {
  fields$cache <- new.env(parent = emptyenv())
  structure(fields, class = c(class, "tolmaric_model"))
}

# The form of a collection: "characters" (a character vector), "tokens" or
# "codes" (lists), "empty" (a list of empty sequences only).
.sequence_kind <- function(x, recs) {
  if (is.character(x) || is.factor(x)) return("characters")
  nonempty <- lengths(lapply(recs, `[[`, "keys")) > 0L
  if (!any(nonempty)) return("empty")
  if (any(vapply(recs[nonempty], `[[`, NA, "tokens"))) "tokens" else "codes"
}

.kind_words <- c(characters = "character strings (a character vector)",
                 tokens = "token vectors (a list of character vectors)",
                 codes = "code vectors (a list of whole-number vectors)")

# The sequences of `newdata`, refused when of another form than the
# training sequences: list(recs, coded), their key records, or for a
# character vector coded in compiled code its dense codes (`coded`, from
# .strings_codes(); `recs` is then NULL).
.model_newdata <- function(object, newdata) {
  coded <- .strings_codes(newdata)
  recs <- if (is.null(coded)) .sequence_collection(newdata, "newdata")
  kind <- .sequence_kind(newdata, recs)
  if (kind != "empty" && object$kind != "empty" && kind != object$kind) {
    stop(sprintf("the model was trained on %s; 'newdata' holds %s", .kind_words[[object$kind]],
                 .kind_words[[kind]]), call. = FALSE)
  }
  list(recs = recs, coded = coded)
}

# Training self-kernels of a model (one value per sequence): for any
# kernel but the substring ones (coded here already: key records, or the
# strings in the substring kernel's codes) through self_kernel().
.model_self <- function(x, recs, kdef, coded = NULL) {
  if (kdef$kind == "substring") {
    seqs <- if (is.null(coded)) .word_codes(recs) else coded$seqs
    return(.substring_self(seqs, kdef, .threads()))
  }
  unname(self_kernel(x, kernel = kdef, progress = FALSE))
}

# Self-kernels of coded sequences of a substring kernel: one pass over each
# sequence's own suffix and LCP tables.
.substring_self <- function(seqs, kdef, threads = 1L) {
  .Call("self_kernels", unname(seqs), match(kdef$type, .word_types),
        as.double(if (is.null(kdef$param)) 0 else kdef$param), as.integer(threads),
        PACKAGE = "tolmaric")
}

# The symbol map of a model: the distinct keys of its training sequences,
# sorted; the key of rank r (1-based) has the code r, or r + 1 from 10 on
# (10 separates the sequences in the index).  Keys unseen in training get
# codes from 65536 up, one per distinct key of the call: they match nothing
# in the index, and keep their identity for the sequence's self-kernel.
.model_alphabet <- function(recs) {
  keys <- unlist(lapply(recs, `[[`, "keys"), use.names = FALSE)
  if (is.null(keys)) keys <- integer(0)
  a <- if (is.character(keys)) sort(unique(keys), method = "radix") else sort(unique(keys))
  if (length(a) > 65534L) {
    stop(sprintf("the training sequences use %d distinct symbols; at most 65534 are supported",
                 length(a)), call. = FALSE)
  }
  a
}

# .model_codes() for strings in dense codes (from .strings_codes()) whose
# characters all occur in the training alphabet; NULL when some do not
# (.model_codes() of their records gives those their codes from 65536 up).
.model_string_codes <- function(coded, alphabet) {
  if (!is.integer(alphabet)) return(NULL)
  r <- match(coded$alphabet, alphabet)
  if (anyNA(r)) return(NULL)
  map <- r + (r >= 10L)
  lapply(coded$seqs, function(s) map[s + 1L])
}

.model_codes <- function(recs, alphabet) {
  keys <- lapply(recs, `[[`, "keys")
  lens <- lengths(keys)
  pooled <- unlist(keys, use.names = FALSE)
  if (is.null(pooled)) pooled <- integer(0)
  if (is.character(pooled) != is.character(alphabet) && length(pooled) && length(alphabet)) {
    stop("'newdata' must hold the same kind of symbols as the training sequences", call. = FALSE)
  }
  r <- match(pooled, alphabet)
  codes <- r + (r >= 10L)
  new <- which(is.na(r))
  if (length(new)) codes[new] <- 65535L + match(pooled[new], unique(pooled[new]))
  codes <- as.integer(codes)
  ends <- cumsum(lens)
  lapply(seq_along(lens), function(i) codes[seq.int(ends[i] - lens[i] + 1L, length.out = lens[i])])
}

# The model's index, built on first use and kept in the model's cache
# environment (an external pointer: saveRDS() writes it as a null pointer,
# which model_index_live() reports, so a loaded model builds it again).
.model_index <- function(object) {
  cache <- object$cache
  if (!is.environment(cache)) stop("'object' is not a complete model (its cache is missing)", call. = FALSE)
  idx <- cache$index
  if (!is.null(idx) && identical(cache$alpha, object$alpha) &&
      identical(cache$normalize, object$normalize) &&
      .Call("model_index_live", idx, PACKAGE = "tolmaric")) {
    return(idx)
  }
  # The training strings' codes are the substring kernel's symbols (a rank
  # r from 1 up is r, or r + 1 from 10 on), and their alphabet the sorted
  # code points.
  coded <- .strings_codes(object$x, form = "word")
  if (is.null(coded)) {
    recs <- .sequence_collection(object$x, "x")
    alphabet <- .model_alphabet(recs)
    seqs <- .model_codes(recs, alphabet)
  } else {
    alphabet <- coded$alphabet
    seqs <- coded$seqs
  }
  leaves <- object$alpha
  if (object$normalize) {
    root <- sqrt(object$self)
    leaves <- leaves / root
    leaves[root == 0, ] <- 0
  }
  kdef <- object$kernel
  idx <- .Call("model_index_build", seqs, leaves, match(kdef$type, .word_types),
               as.double(if (is.null(kdef$param)) 0 else kdef$param), PACKAGE = "tolmaric")
  cache$index <- idx
  cache$alphabet <- alphabet
  cache$alpha <- object$alpha
  cache$normalize <- object$normalize
  idx
}

#' Predictions of a kernel model
#'
#' Scores new sequences with a model from \code{\link{as_kernel_model}} or
#' \code{\link{kernel_ridge}}.
#'
#' @param object A model.
#' @param newdata The new sequences, in the form of the training sequences.
#' @param type \code{"score"}: the matrix of scores, one row per sequence and
#'   one column per column of the coefficients; \code{"class"}: for a
#'   classifier from \code{\link{kernel_ridge}}, the class of each sequence
#'   (the column with the largest score; for two classes, the second class
#'   where the one score is positive). By default \code{"class"} for
#'   classifiers and \code{"score"} otherwise.
#' @param threads The number of threads that score the new sequences of the
#'   substring kernels (see \code{\link{tolmaric_threads}} for the default).
#'   They share the model's one index; the scores do not depend on the
#'   number of threads.
#' @param ... Unused.
#' @return A numeric matrix of scores (rows named after \code{newdata}), or a
#'   factor of classes.
#' @seealso \code{\link{as_kernel_model}}
#' @export
predict.tolmaric_model <- function(object, newdata, type = NULL, threads = NULL, ...) {
  classes <- object$classes
  if (is.null(type)) type <- if (is.null(classes)) "score" else "class"
  type <- match.arg(type, c("score", "class"))
  if (type == "class" && is.null(classes)) {
    stop("type = \"class\" needs a classifier (a model from kernel_ridge() with a factor 'y')",
         call. = FALSE)
  }
  threads <- .threads(threads)
  if (missing(newdata)) stop("'newdata' is required", call. = FALSE)
  recs <- .model_newdata(object, newdata)
  scores <- .model_scores(object, newdata, recs, threads = threads)
  scores <- sweep(scores, 2L, object$intercept, `+`)
  dimnames(scores) <- list(names(newdata), colnames(object$alpha))
  if (type == "score") return(scores)
  .scores_to_class(scores, classes)
}

.scores_to_class <- function(scores, classes) {
  pick <- if (length(classes) == 2L) ifelse(scores[, 1L] > 0, 2L, 1L) else max.col(scores, "first")
  factor(classes[pick], levels = classes)
}

# Sums of coefficients times kernel values (no intercept): through the
# model's index for the substring kernels, else through the matrix of new
# against training sequences.
.model_scores <- function(object, newdata, data, by_column = FALSE, threads = 1L) {
  kdef <- object$kernel
  C <- ncol(object$alpha)
  n <- if (is.null(data$coded)) length(data$recs) else length(data$coded$seqs)
  if (!n) return(matrix(0, 0L, C))
  if (kdef$kind == "substring") {
    idx <- .model_index(object)
    seqs <- if (!is.null(data$coded)) .model_string_codes(data$coded, object$cache$alphabet)
    if (is.null(seqs)) {
      recs <- if (is.null(data$coded)) data$recs else .sequence_collection(newdata, "newdata")
      seqs <- .model_codes(recs, object$cache$alphabet)
    }
    return(.Call("model_index_score", idx, seqs, object$normalize, by_column, as.integer(threads),
                 PACKAGE = "tolmaric"))
  }
  K <- kernel_matrix(newdata, object$x, kernel = kdef, normalize = object$normalize,
                     dy = object$self, progress = FALSE)
  if (is.list(K)) stop("the model's kernel yields several matrices; a model needs one", call. = FALSE)
  unname(K %*% object$alpha)
}

#' @export
print.tolmaric_model <- function(x, ...) {
  cat("<tolmaric model> ", sub("^<tolmaric kernel> ", "", .kernel_label(x$kernel)), if (x$normalize) ", normalised" else "", "\n",
      sep = "")
  cat(sprintf("  %d training sequences (%s), %d with a coefficient other than 0\n",
              nrow(x$alpha), x$kind, sum(rowSums(x$alpha != 0) > 0)))
  if (!is.null(x$classes)) {
    cat(sprintf("  classes: %s\n", paste(x$classes, collapse = ", ")))
  } else {
    cat(sprintf("  %d output%s\n", ncol(x$alpha), if (ncol(x$alpha) > 1L) "s" else ""))
  }
  if (!is.null(x$penalty)) cat(sprintf("  penalty: %s\n", format(x$penalty, digits = 4)))
  invisible(x)
}

#' @export
coef.tolmaric_model <- function(object, ...) {
  a <- rbind(`(Intercept)` = object$intercept, object$alpha)
  rn <- names(object$x)
  rownames(a) <- c("(Intercept)", if (is.null(rn)) seq_len(nrow(object$alpha)) else rn)
  if (ncol(a) == 1L) {
    out <- a[, 1L]
    names(out) <- rownames(a)
    return(out)
  }
  a
}

#' What drives a kernel model
#'
#' The substrings with the largest weights in the model's score,
#' \eqn{w_u = \sum_i \alpha_i\, occ_{x_i}(u)\, w(|u|)}{w_u = sum_i alpha[i] occ(u in x[i]) w(|u|)}
#' (with \eqn{\alpha_i}{alpha[i]} divided by
#' \eqn{\sqrt{k(x_i, x_i)}}{sqrt(k(x[i], x[i]))} for a normalised model), so
#' that the score of a new sequence is the sum of \eqn{w_u} over its
#' substrings (divided by its own root self-kernel when normalised), plus the
#' intercept.
#'
#' For the spectrum and bounded-range kernels the substrings are all those of
#' the weighted lengths that occur in the training sequences. For the
#' constant and exponential weightings, whose substrings are far too many,
#' they are the strings of the index's intervals: the substrings that occur
#' at least twice in the training sequences and are not always followed by
#' the same symbol (the branching nodes of their suffix tree), each with the
#' weight of its own length.
#'
#' @param model A model of a substring kernel.
#' @param n The number of substrings per column.
#' @return A data frame with the columns \code{substring} (characters as a
#'   string, tokens joined by a space, codes by a comma), \code{length},
#'   \code{weight} and, for several columns, \code{output}; per output by
#'   decreasing \code{|weight|}.
#' @examples
#' x <- c("banana", "bandana", "cabana", "ananas", "canal", "panama")
#' m <- kernel_ridge(x, c(1, 1, -1, 1, -1, -1), substring_kernel("spectrum", k = 2),
#'                   penalty = 0.1)
#' feature_weights(m, n = 5)
#' @export
feature_weights <- function(model, n = 20) {
  if (!inherits(model, "tolmaric_model")) {
    stop(sprintf("'model' must be a model from as_kernel_model() or kernel_ridge(), not %s",
                 .describe(model)), call. = FALSE)
  }
  n <- as.integer(.check_number(n, "n", lower = 1, whole = TRUE))
  kdef <- model$kernel
  if (kdef$kind != "substring") {
    stop("feature weights exist for the substring kernels only", call. = FALSE)
  }
  # The training sequences' keys end to end, their lengths and their codes
  # (for character strings from the compiled coding; its dense codes
  # shifted into the substring kernel's symbols where those can hold them).
  coded <- .strings_codes(model$x)
  if (!is.null(coded) && coded$size > 65534L) coded <- NULL
  if (is.null(coded)) {
    recs <- .sequence_collection(model$x, "x")
    keys <- lapply(recs, `[[`, "keys")
    pooled <- unlist(keys, use.names = FALSE)
    lens_x <- lengths(keys)
  } else {
    pooled <- .strings_keys(coded)
    lens_x <- lengths(coded$seqs)
  }
  kind <- if (model$kind == "empty") "codes" else model$kind
  name_kind <- c(characters = "chars", tokens = "tokens", codes = "codes")[[kind]]
  leaves <- model$alpha
  if (model$normalize) {
    root <- sqrt(model$self)
    leaves <- leaves / root
    leaves[root == 0, ] <- 0
  }
  C <- ncol(leaves)
  outs <- if (is.null(colnames(model$alpha))) as.character(seq_len(C)) else colnames(model$alpha)
  if (kdef$type %in% c("spectrum", "boundrange")) {
    seqs <- if (is.null(coded)) unname(.word_codes(recs))
            else lapply(coded$seqs, function(d) d + 1L + (d >= 9L))
    lens <- if (kdef$type == "spectrum") ceiling(kdef$param) else seq_len(floor(kdef$param))
    if (kdef$type == "boundrange" && kdef$param > floor(kdef$param)) lens <- c(lens, ceiling(kdef$param))
    parts <- lapply(lens[lens <= max(c(0L, lengths(seqs)))], function(len) {
      p <- .spectrum_profiles(seqs, len)
      lw <- if (kdef$type == "boundrange") min(kdef$param, len) - (len - 1) else 1
      w <- as.matrix(Matrix::crossprod(p, leaves)) * lw
      list(w = w, name = .kmer_names(pooled, attr(p, "first"), len, name_kind),
           len = rep.int(len, ncol(p)))
    })
    w <- do.call(rbind, c(list(matrix(0, 0L, C)), lapply(parts, `[[`, "w")))
    nm <- unlist(lapply(parts, `[[`, "name"))
    ln <- unlist(lapply(parts, `[[`, "len"))
    rows <- lapply(seq_len(C), function(c) {
      o <- order(-abs(w[, c]))
      o <- utils::head(o[w[o, c] != 0], n)
      data.frame(substring = as.character(nm[o]), length = as.integer(ln[o]), weight = w[o, c],
                 output = rep(outs[c], length(o)), stringsAsFactors = FALSE)
    })
  } else {
    idx <- .model_index(model)
    iv <- .Call("model_index_intervals", idx, n, PACKAGE = "tolmaric")
    starts <- cumsum(c(0L, lens_x))[iv[[2L]]] + iv[[3L]]
    nm <- vapply(seq_along(starts), function(e) {
      .kmer_names(pooled, starts[e], iv[[4L]][e], name_kind)
    }, "")
    rows <- lapply(seq_len(C), function(c) {
      s <- iv[[1L]] == c
      data.frame(substring = nm[s], length = iv[[4L]][s], weight = iv[[5L]][s],
                 output = rep(outs[c], sum(s)), stringsAsFactors = FALSE)
    })
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  if (C == 1L) out$output <- NULL
  out
}
