#' Kernel matrix of a collection of sequences
#'
#' Computes the matrix of kernel values between the sequences of \code{x}
#' (rows) and those of \code{y} (columns), or of \code{x} with itself when
#' \code{y} is \code{NULL}.
#'
#' The substring-weighted kernels (constant, exponential, bounded range, and
#' the k-spectrum kernel) are computed from one
#' index of all sequences of \code{x} and \code{y}: one generalized suffix
#' array and one walk over its intervals give every entry at once, exact for
#' whole-number weights (within rounding otherwise) and many times quicker
#' than indexing one row at a time (the measured figures are in the
#' package's README); a rectangular matrix computes only the cross pairs,
#' and the self-kernels for \code{normalize} come from the same pass. The
#' row route (each row's sequence indexed once, every column streamed
#' through it) is kept behind \code{options(tolmaric.matrix_route = "rows")}
#' (see the options in \code{\link{tolmaric-package}}). On the row route the
#' k-spectrum kernel is computed from the sparse matrix P of k-mer counts of
#' all sequences (see \code{\link{spectrum_features}}), as
#' \eqn{P P^T}{P \%*\% t(P)}: the same values exactly (whole numbers), in time
#' linear in the total length plus the sparse product (set
#' \code{options(tolmaric.spectrum_profiles = FALSE)} for the row-wise route).
#' For the gap-weighted kernel every pair is one pass of the sparse dynamic
#' program, which yields all lengths of a range of \code{k} at once; its
#' values are Lodhi's gap-weighted subsequence kernel divided by
#' \eqn{\lambda^{2k}}{lambda^(2k)} (a contiguous common substring of length
#' \eqn{k} counts 1), which normalisation leaves unchanged.
#'
#' @param x The sequences of the rows: a character vector (each string a
#'   sequence of characters, any Unicode), a list of whole-number code vectors,
#'   or a list of character vectors (each a sequence of tokens, e.g. words).
#' @param y The sequences of the columns, in the same forms, or \code{NULL}
#'   for the square, symmetric matrix of \code{x}.
#' @param kernel The kernel: an object from \code{\link{substring_kernel}},
#'   \code{\link{gap_weighted_kernel}} or the sequence kernels
#'   (\code{\link{weighted_degree_kernel}}, \code{\link{mismatch_kernel}},
#'   \code{\link{gappy_pair_kernel}}), or a name (\code{"spectrum"},
#'   \code{"constant"}, \code{"exponential"}, \code{"boundrange"},
#'   \code{"gap"}, \code{"weighted_degree"}, \code{"mismatch"},
#'   \code{"gappy_pair"}) with its parameters in \code{...}.
#' @param normalize If \code{TRUE}, each entry is divided by the square root
#'   of the product of the two self-kernels,
#'   \eqn{k(x, y) / \sqrt{k(x, x) k(y, y)}}{k(x, y) / sqrt(k(x, x) k(y, y))}, so
#'   that a sequence has kernel 1 with itself. Where a self-kernel is 0 (an
#'   empty sequence, or one shorter than the spectrum length) the sequence has
#'   no features: its entries are set to 0, its diagonal entry included. An
#'   infinite self-kernel (values beyond the double range) gives entries 0
#'   (NaN where the entry itself is infinite, as on the diagonal) and a
#'   warning.
#' @param ... Further parameters of a kernel given by name: \code{param},
#'   the older name of \code{k} or \code{lambda} of the substring-weighted
#'   kernels, \code{revcomp} of the spectrum kernel, the parameters of the
#'   sequence kernels (\code{degree}, \code{shifts}, \code{m},
#'   \code{alphabet}, \code{revcomp}).
#' @param k,lambda Parameters of a kernel given by name: \code{k} for
#'   \code{"spectrum"} and \code{"boundrange"}, \code{lambda} for
#'   \code{"exponential"}, \code{k} and \code{lambda} for \code{"gap"}.
#' @param dx,dy Precomputed self-kernels of \code{x} and \code{y} (from
#'   \code{\link{self_kernel}} or the \code{"dx"} attribute of an earlier
#'   matrix), used for normalisation instead of computing them again: a
#'   numeric vector with one value per sequence, or for a range of \code{k} a
#'   list of such vectors, one per length. \code{dy} is for a given \code{y}
#'   only.
#' @param with_self If \code{TRUE}, the self-kernels of the rows and the
#'   columns are returned as the attributes \code{"dx"} and \code{"dy"} of each
#'   matrix (computed if need be), so that matrices can be summed and
#'   normalised afterwards with \code{\link{normalize_kernel}}. A list of
#'   matrices (a range of \code{k}) carries them as well, as lists with one
#'   vector per length: \code{dy = attr(G, "dx")} passes them on as they are.
#' @param threads The number of threads of the compiled core: by default
#'   the option \code{tolmaric.threads}, else half the logical cores, never
#'   more than 2 under \command{R CMD check} (see
#'   \code{\link{tolmaric_threads}}). The threads share one copy of the
#'   sequences; the result is identical for every count. The sequence
#'   kernels (\code{\link{sequence_kernels}}) compute on these threads in
#'   one pass of the compiled core (\code{cl} is not used for them).
#' @param cl A cluster from \code{parallel::makeCluster()} (local or spanning
#'   several machines), for work across machines; the pairs are computed in
#'   chunks handed to its workers as they free up. Each worker needs
#'   \pkg{tolmaric} installed. Given together with \code{cores}, it is an
#'   error.
#' @param cores The older name of \code{threads}, kept so that existing
#'   calls work: \code{cores = 4} computes on 4 threads (no forked
#'   processes any more). Give one of the two.
#' @param progress Whether to show a progress bar (a \pkg{cli} progress bar
#'   by work done, with the pairs finished, the elapsed time and the time
#'   left; it appears once the job has run for two seconds, see
#'   \code{cli.progress_show_after}). By default on in interactive sessions
#'   and off otherwise and under \command{R CMD check}; the option
#'   \code{tolmaric.progress} sets the default. The bar moves as work is
#'   done; on a cluster other than a socket one (e.g. MPI) the workers
#'   report once, when they have finished.
#' @return A numeric matrix with \code{length(x)} rows and \code{length(y)}
#'   columns (\code{length(x)} when \code{y} is \code{NULL}), dimnames taken
#'   from the names of \code{x} and \code{y}. For the gap-weighted kernel with
#'   a range of \code{k}: a list of such matrices named \code{"k=1"},
#'   \code{"k=2"}, ... A warning says so when entries are not finite.
#' @details Results do not depend on \code{threads}: every value is computed
#'   by one thread in the order of one thread, so the matrices are
#'   \code{identical()} for every count. The gap-weighted pairs are spread
#'   over the threads in runs of about equal work; on the one-index route
#'   the batched products of the walk are, by blocks of result columns,
#'   while the sort, the LCP pass, the walk itself and the dense products
#'   run on one thread. Nor do results depend on
#'   \code{cl}: every entry is
#'   computed by the same call as in serial work, except on the one-index
#'   route, where the workers compute block pairs (each a rectangular
#'   one-index job): equal to the serial matrix for whole-number weights and
#'   within rounding otherwise. The pairs of the row route are scheduled in
#'   chunks of about equal work, many more than workers, so that workers stay
#'   busy to the end; the sequences and the kernel reach each worker once per
#'   call. The k-spectrum matrix from profiles is one serial sparse product
#'   (a message says so when \code{cores} or \code{cl} is given).
#'
#'   The computation can be interrupted (Ctrl-C): threads stop within a few
#'   milliseconds and R is back at once; the workers of \code{cl} finish or drop the chunk they hold and
#'   are left idle, so the cluster can be used again at once.
#'
#' @section Train and test matrices:
#' For a model trained on \code{train} and applied to \code{test}, the
#' self-kernels of the training sequences are computed once:
#' \preformatted{K <- kernel_matrix(train, kernel = kern, normalize = TRUE,
#'                    with_self = TRUE)
#' Kt <- kernel_matrix(test, train, kernel = kern, normalize = TRUE,
#'                     dy = attr(K, "dx"))}
#' Kernels can be summed before normalising: sum the unnormalised matrices
#' and the self-kernels, then call \code{normalize_kernel(K1 + K2, d1 + d2)}.
#'
#' @section Using the matrix with kernel methods:
#' The normalised matrix is a valid kernel (Gram) matrix, for use with base R
#' (worked, runnable versions in \code{\link{tolmaric_recipes}}):
#' \itemize{
#'   \item kernel ridge regression: \code{alpha <- solve(K + 0.1 * diag(n), y)},
#'     predictions \code{Kt \%*\% alpha} with \code{Kt} the matrix of new
#'     sequences (rows) against the training sequences (columns);
#'   \item kernel PCA: centre the matrix and take its eigenvectors,
#'     \code{J <- diag(n) - 1/n; e <- eigen(J \%*\% K \%*\% J, symmetric = TRUE)};
#'     the scores are \code{e$vectors \%*\% diag(sqrt(pmax(e$values, 0)))};
#'   \item hierarchical clustering: the kernel distance
#'     \eqn{\sqrt{2 - 2k(x, y)}}{sqrt(2 - 2 k(x, y))} of the normalised kernel,
#'     \code{hclust(as.dist(sqrt(pmax(2 - 2 * K, 0))))}.
#' }
#' @examples
#' x <- c(alpha = "banana", beta = "bandana", gamma = "cabana", delta = "ananas")
#' kernel_matrix(x, kernel = "spectrum", k = 2)
#' K <- kernel_matrix(x, kernel = substring_kernel("constant"), normalize = TRUE)
#' round(K, 3)
#' plot(hclust(as.dist(sqrt(pmax(2 - 2 * K, 0)))))
#'
#' # test sequences against training sequences, self-kernels computed once
#' K <- kernel_matrix(x, kernel = "exponential", lambda = 2, normalize = TRUE,
#'                    with_self = TRUE)
#' kernel_matrix(c("banal", "nab"), x, kernel = "exponential", lambda = 2,
#'               normalize = TRUE, dy = attr(K, "dx"))
#'
#' # tokens, gap-weighted kernel for lengths 1 to 3 in one pass
#' docs <- list(c("the", "cat", "sat"), c("the", "cat", "ran"), c("a", "dog", "sat"))
#' kernel_matrix(docs, kernel = "gap", k = 1:3, lambda = 0.5)
#' @seealso \code{\link{self_kernel}}, \code{\link{normalize_kernel}},
#'   \code{\link{spectrum_features}}, \code{\link{word_kernel}},
#'   \code{\link{gap_kernel}}, \code{\link{substring_kernel}}
#' @export
kernel_matrix <- function(x, y = NULL, kernel = substring_kernel("spectrum", 3),
                          normalize = FALSE, ..., k = NULL, lambda = NULL,
                          dx = NULL, dy = NULL, with_self = FALSE,
                          threads = NULL, cl = NULL, cores = NULL,
                          progress = .progress_default()) {
  kdef <- .resolve_kernel(kernel, .kernel_args(list(...), k, lambda))
  .check_flag(normalize, "normalize")
  .check_flag(with_self, "with_self")
  .check_flag(progress, "progress")
  asked_cores <- !is.null(cores)
  threads <- .call_threads(cl, threads, cores)
  inp <- .matrix_inputs(x, y, kdef, dx, dy)
  if (.is_seq_kernel(kdef)) {
    return(.seq_kernel_matrix(x, y, inp, kdef, normalize, with_self, threads, progress))
  }

  symmetric <- inp$symmetric
  nx <- inp$nx
  ny <- inp$ny
  dx <- inp$dx
  dy <- inp$dy
  job <- .new_job(kdef, c(inp$rx, inp$ry), nx, symmetric, threads, inp$coded)
  nlen <- .n_lengths(kdef)
  if (kdef$kind == "substring") {
    .warn_beyond_lengths(kdef$type, kdef$param, lengths(c(job$x, job$y)))
  }
  need_self <- normalize || with_self
  # Refused before any work when the route's peak cannot be allocated.
  in_place <- normalize && is.null(dx) && is.null(dy) && !with_self
  route <- .matrix_route(kdef)
  .check_matrix_memory(nx, ny, .matrix_peak(job, route, nx, ny, nlen,
                                            normalize && !(in_place && route == "index")))
  # A route may normalise in place (no second n x n matrix) when the
  # self-kernels are neither given nor wanted back.
  res <- .route_matrices(job, in_place,
                         self_x = need_self && is.null(dx),
                         self_y = need_self && is.null(dy) && !symmetric,
                         cl = cl, cores = if (asked_cores) threads else 1L, progress = progress)
  # Taken out of the result, so that each matrix is held once and its
  # attributes are set in place.
  mats <- res$mats
  res$mats <- NULL
  normalized <- res$normalized
  if (is.null(dx)) dx <- res$dx
  if (symmetric) dy <- dx else if (is.null(dy)) dy <- res$dy
  .warn_nonfinite(kdef, sum(vapply(mats, .count_nonfinite, 0)),
                  "kernel matrix entries",
                  self_count = if (!normalize || normalized) 0 else if (symmetric) sum(is.infinite(unlist(dx)))
                               else sum(is.infinite(unlist(c(dx, dy)))))
  for (e in seq_len(nlen)) {
    if (normalize && !normalized) mats[[e]] <- .normalize(mats[[e]], dx[[e]], dy[[e]])
    mats[[e]] <- .label_matrix(mats[[e]], x, y, dx[[e]], dy[[e]], with_self)
  }
  if (nlen == 1L) return(mats[[1L]])
  names(mats) <- .length_names(kdef)
  if (with_self) {
    # The list carries them too, per length, in the form dx = and dy = take.
    attr(mats, "dx") <- stats::setNames(lapply(dx, stats::setNames, names(x)), names(mats))
    attr(mats, "dy") <- stats::setNames(lapply(dy, stats::setNames,
                                               if (symmetric) names(x) else names(y)), names(mats))
  }
  mats
}

#' Self-kernels of a collection of sequences
#'
#' Computes \eqn{k(x_i, x_i)}{k(x[i], x[i])} for every sequence of \code{x}:
#' the diagonal of \code{kernel_matrix(x)} without the rest of the matrix, in
#' one pass over the sequences. For the substring kernels each value comes
#' from one pass over the sequence's own suffix and LCP tables (the squared
#' counts of its repeated substrings), on \code{threads} threads (on the row
#' route of \code{options(tolmaric.matrix_route = "rows")}, from the
#' engine of its matrices); the gap-weighted kernel runs its dynamic program
#' once per sequence. These are the values that normalisation
#' divides by; give them to \code{kernel_matrix(dx = , dy = )} or
#' \code{\link{normalize_kernel}} to normalise without computing them again.
#'
#' @param x The sequences: a character vector (each string a sequence of
#'   characters), or a list of whole-number code vectors or of token vectors.
#' @inheritParams kernel_matrix
#' @return A numeric vector with one value per sequence, named after
#'   \code{x}; for the gap-weighted kernel with a range of \code{k}, a list of
#'   such vectors named \code{"k=1"}, \code{"k=2"}, ...
#' @examples
#' x <- c(a = "banana", b = "bandana", c = "nab")
#' self_kernel(x, kernel = "spectrum", k = 2)
#' self_kernel(x, gap_weighted_kernel(k = 1:2, lambda = 0.5))
#' @seealso \code{\link{kernel_matrix}}, \code{\link{normalize_kernel}}
#' @export
self_kernel <- function(x, kernel = substring_kernel("spectrum", 3), ..., k = NULL,
                        lambda = NULL, threads = NULL, cl = NULL, cores = NULL,
                        progress = .progress_default()) {
  kdef <- .resolve_kernel(kernel, .kernel_args(list(...), k, lambda))
  .check_flag(progress, "progress")
  threads <- .call_threads(cl, threads, cores)
  if (.is_seq_kernel(kdef)) return(.seq_self_kernel(x, kdef, threads))
  coded <- .strings_codes(x, form = .code_form(kdef))
  recs <- if (is.null(coded)) .sequence_collection(x, "x")
  job <- .new_job(kdef, recs, length(x), symmetric = TRUE, threads, coded)
  if (kdef$kind == "substring") {
    .warn_beyond_lengths(kdef$type, kdef$param, lengths(job$x))
  }
  vals <- if (is.null(cl) && .matrix_route(kdef) == "index") {
    # One pass over each sequence's own suffix and LCP tables.  The row
    # route keeps the engine's values, bit for bit those of its matrices.
    list(.substring_self(job$x, kdef, threads))
  } else if (.profile_route(kdef)) {
    p <- .spectrum_profiles(job$x, ceiling(kdef$param))
    list(Matrix::rowSums(p * p))
  } else {
    .self_values(job$x, job, cl, progress)
  }
  .warn_nonfinite(kdef, sum(!is.finite(unlist(vals))), "self-kernels")
  vals <- lapply(vals, function(v) stats::setNames(as.double(v), names(x)))
  if (length(vals) == 1L) return(vals[[1L]])
  names(vals) <- .length_names(kdef)
  vals
}

#' Normalise a kernel matrix by self-kernels
#'
#' Divides each entry of \code{K} by the square root of the product of the
#' self-kernels of its row and column,
#' \eqn{K_{ij} / \sqrt{d^x_i d^y_j}}{K[i, j] / sqrt(dx[i] dy[j])}, setting to 0
#' the entries of sequences whose self-kernel is 0 (no features). This is what
#' \code{kernel_matrix(normalize = TRUE)} does; on its own it normalises a sum
#' of kernels: sum the unnormalised matrices and their self-kernels, then
#' normalise.
#'
#' @param K A kernel matrix, or a list of them (one per subsequence length).
#' @param dx The self-kernels of the rows: a numeric vector with one value per
#'   row (a list of them for a list of matrices). By default the attribute
#'   \code{"dx"} of \code{K} (see \code{kernel_matrix(with_self = TRUE)}).
#' @param dy The self-kernels of the columns; by default the attribute
#'   \code{"dy"} of \code{K} when \code{dx} is not given either, otherwise
#'   (and for a square matrix without one) \code{dx}. Note that arithmetic
#'   keeps the attributes of its first operand: for a sum of matrices pass
#'   the summed self-kernels.
#' @return \code{K} normalised, with the self-kernels kept as its attributes
#'   \code{"dx"} and \code{"dy"}. A warning says so when a self-kernel is
#'   infinite (its entries are then 0, NaN where the entry itself is
#'   infinite).
#' @examples
#' x <- c("banana", "bandana", "cabana")
#' k2 <- kernel_matrix(x, kernel = "spectrum", k = 2, with_self = TRUE)
#' k3 <- kernel_matrix(x, kernel = "spectrum", k = 3, with_self = TRUE)
#' normalize_kernel(k2 + k3, attr(k2, "dx") + attr(k3, "dx"))
#' @seealso \code{\link{kernel_matrix}}, \code{\link{self_kernel}}
#' @export
normalize_kernel <- function(K, dx = attr(K, "dx"), dy = attr(K, "dy")) {
  # Given self-kernels of the rows serve the columns of a square matrix too:
  # the "dy" attribute of K may belong to another matrix (arithmetic keeps
  # the attributes of its first operand).
  if (missing(dy) && !missing(dx)) dy <- NULL
  if (is.list(K) && !is.data.frame(K)) {
    if (missing(dx)) dx <- lapply(K, attr, "dx")
    if (missing(dy)) dy <- lapply(K, attr, "dy")
    if (is.null(dy)) dy <- dx
    if (!is.list(dx) || !is.list(dy) || length(dx) != length(K) || length(dy) != length(K)) {
      stop("for a list of matrices, 'dx' and 'dy' must be lists of self-kernels of the same length",
           call. = FALSE)
    }
    out <- lapply(seq_along(K), function(e) normalize_kernel(K[[e]], dx[[e]], dy[[e]]))
    names(out) <- names(K)
    return(out)
  }
  if (!is.matrix(K) || !is.numeric(K)) {
    stop(sprintf("'K' must be a numeric matrix or a list of them, not %s", .describe(K)),
         call. = FALSE)
  }
  if (is.null(dx)) {
    stop("'dx' is required: the self-kernels of the rows (self_kernel(), or kernel_matrix(with_self = TRUE))",
         call. = FALSE)
  }
  same <- is.null(dy)
  if (same) {
    if (nrow(K) != ncol(K)) stop("'dy' is required for a matrix that is not square", call. = FALSE)
    dy <- dx
  }
  for (a in c("dx", "dy")) {
    d <- get(a)
    n <- if (a == "dx") nrow(K) else ncol(K)
    if (!is.numeric(d) || length(d) != n || anyNA(d) || any(d < 0)) {
      stop(sprintf("'%s' must hold %d non-negative self-kernels (one per %s of 'K'), not %s",
                   a, n, if (a == "dx") "row" else "column", .describe(d)), call. = FALSE)
    }
  }
  inf <- sum(is.infinite(dx)) + if (same) 0 else sum(is.infinite(dy))
  if (inf > 0) {
    warning(sprintf("%d self-kernel(s) are infinite (values beyond the double range), so the normalised entries of their sequences are 0 (NaN where the entry itself is infinite, as on their diagonal)",
                    inf), call. = FALSE)
  }
  out <- .normalize(K, as.double(dx), as.double(dy))
  attr(out, "dx") <- dx
  attr(out, "dy") <- dy
  out
}

# The parameters of a kernel given by name.  `k` and `lambda` are formal
# arguments of kernel_matrix() and self_kernel() (so that `k = ` cannot be
# taken as a partial `kernel = `); the others arrive in `...`.
.kernel_args <- function(dots, k, lambda) {
  if (!is.null(k)) dots$k <- k
  if (!is.null(lambda)) dots$lambda <- lambda
  dots
}

# The number of lengths a kernel yields (1, or the size of a range of k).
.n_lengths <- function(kdef) {
  if (kdef$kind == "gap") kdef$k[2L] - kdef$k[1L] + 1L else 1L
}

.length_names <- function(kdef) paste0("k=", seq.int(kdef$k[1L], kdef$k[2L]))

# The route of a matrix: "index" (one index over the whole collection,
# R/index_matrix.R), "profiles" (the k-spectrum kernel from k-mer profiles,
# R/features.R) or "pairs" (row by row, or pair by pair for the gap-weighted
# kernel, R/pair_matrix.R).
.matrix_route <- function(kdef) {
  if (kdef$kind == "substring") {
    route <- getOption("tolmaric.matrix_route", "auto")
    if (!is.character(route) || length(route) != 1L || !route %in% c("auto", "index", "rows")) {
      stop("option 'tolmaric.matrix_route' must be \"auto\", \"index\" or \"rows\"", call. = FALSE)
    }
    if (route != "rows") return("index")
  }
  if (.profile_route(kdef)) "profiles" else "pairs"
}

# The matrices of a job by its route, on job$threads threads where the route
# has them (`cores` only tells the profile route that old-style workers were
# asked for).  Every route returns
#   mats:       one matrix per length (one for the substring kernels);
#   dx, dy:     the self-kernels of the rows and the columns, as lists of one
#               vector per length: at least where `self_x`, `self_y` ask for
#               them (a route whose pass yields them returns them anyway),
#               not needed when the matrices come back normalised;
#   normalized: whether `mats` are normalised already (only where
#               `normalize` lets a route do it in place).
.route_matrices <- function(job, normalize, self_x, self_y, cl, cores, progress) {
  switch(.matrix_route(job$kdef),
         index = .index_matrix(job, normalize, cl, progress),
         profiles = .profile_matrix(job, cl, cores),
         pairs = .pair_matrices(job, self_x, self_y, cl, progress))
}

# The data every task of a matrix needs: the kernel, the coded sequences of
# the rows and columns (y is NULL for a symmetric matrix), from key records
# or from strings coded already in the kernel's form (`coded`, from
# .strings_codes()).
.new_job <- function(kdef, recs, nx, symmetric, threads = 1L, coded = NULL) {
  if (kdef$kind == "substring") {
    seqs <- if (is.null(coded)) .word_codes(recs) else coded$seqs
    size <- NA_integer_
  } else {
    if (is.null(coded)) coded <- .dense_codes(recs)
    seqs <- coded$seqs
    size <- coded$size
  }
  list(kdef = kdef, size = size, symmetric = symmetric, self = FALSE, threads = threads,
       x = unname(seqs[seq_len(nx)]),
       y = if (symmetric) NULL else unname(seqs[nx + seq_len(length(seqs) - nx)]))
}

# The front every kernel_matrix() route shares: the two collections, their
# sizes and the given self-kernels checked against them.
.matrix_inputs <- function(x, y, kdef, dx, dy) {
  symmetric <- is.null(y)
  if (symmetric && !is.null(dy)) {
    stop("'dy' is for the self-kernels of a given 'y'; without 'y' the columns are 'x' (use 'dx')",
         call. = FALSE)
  }
  # Character vectors are coded in compiled code where they can be; the
  # key records of R's coding are made otherwise (rx, ry NULL when coded).
  coded <- .strings_codes(x, y, .code_form(kdef))
  if (is.null(coded)) {
    rx <- .sequence_collection(x, "x")
    ry <- if (symmetric) list() else .sequence_collection(y, "y")
    nx <- length(rx)
    ny <- if (symmetric) nx else length(ry)
  } else {
    rx <- ry <- NULL
    nx <- length(x)
    ny <- if (symmetric) nx else length(y)
  }
  list(symmetric = symmetric, rx = rx, ry = ry, coded = coded, nx = nx, ny = ny,
       dx = .check_self(dx, nx, kdef, "dx"), dy = .check_self(dy, ny, kdef, "dy"))
}

# The codes a kernel computes with: the substring kernels' symbols
# 1 .. 65535 without 10 ("word"), the dense codes 0 .. size - 1 of the others.
.code_form <- function(kdef) if (kdef$kind == "substring") "word" else "dense"


# One result matrix labelled: the names of x and y as dimnames, and with
# `with_self` the self-kernels of its rows and columns as attributes.
.label_matrix <- function(m, x, y, dx, dy, with_self) {
  ny <- if (is.null(y)) names(x) else names(y)
  # (assigned only when there are names: an assignment to a matrix that is
  # still shared would copy it)
  if (!is.null(names(x)) || !is.null(ny)) dimnames(m) <- list(names(x), ny)
  if (with_self) {
    attr(m, "dx") <- stats::setNames(dx, names(x))
    attr(m, "dy") <- stats::setNames(dy, ny)
  }
  m
}

# Precomputed self-kernels as a list of numeric vectors, one per length.
.check_self <- function(d, n, kdef, arg) {
  if (is.null(d)) return(NULL)
  nlen <- .n_lengths(kdef)
  if (nlen == 1L && !is.list(d)) d <- list(d)
  ok <- is.list(d) && length(d) == nlen &&
    all(vapply(d, function(v) is.numeric(v) && length(v) == n && !anyNA(v) && all(v >= 0), NA))
  if (!ok) {
    stop(sprintf("'%s' must hold %d non-negative self-kernels%s (self_kernel() computes them)",
                 arg, n, if (nlen > 1L) sprintf(" for each of the %d lengths, as a list", nlen) else ""),
         call. = FALSE)
  }
  lapply(d, function(v) as.double(unname(v)))
}

# The number of non-finite entries of a numeric matrix, without a logical
# copy of it (8 GB for a 50,000 x 50,000 matrix) when there are none.
.count_nonfinite <- function(m) {
  if (!length(m) || (!anyNA(m) && is.finite(min(m)) && is.finite(max(m)))) return(0)
  sum(!is.finite(m))
}

# m[i, j] / sqrt(dx[i] * dy[j]), and 0 where that root is 0 (a sequence
# without features).  Column by column, so that besides the result only
# vectors of one column are made (one n x n division and the roots of all
# products would need three more matrices of the result's size).
.normalize <- function(m, dx, dy) {
  if (!is.double(m)) storage.mode(m) <- "double"
  for (j in seq_len(ncol(m))) {
    s <- sqrt(dx * dy[j])
    col <- m[, j] / s
    col[s == 0] <- 0
    m[, j] <- col
  }
  m
}

