#' Kernel matrix of a collection of sequences
#'
#' Computes the matrix of kernel values between the sequences of \code{x}
#' (rows) and those of \code{y} (columns), or of \code{x} with itself when
#' \code{y} is \code{NULL}.
#'
#' The substring-weighted kernels (constant, exponential, bounded range, and
#' the k-spectrum kernel except on tiny alphabets) are computed from one
#' index of all sequences of \code{x} and \code{y}: one generalized suffix
#' array and one walk over its intervals give every entry at once, exact for
#' whole-number weights (within rounding otherwise) and some 30 to 60 times
#' quicker than indexing one row at a time; a rectangular matrix computes
#' only the cross pairs, and the self-kernels for \code{normalize} come from
#' the same pass.  The row route (each row's sequence indexed once, every
#' column streamed through it) is kept behind
#' \code{options(tolmaric.matrix_route = "rows")};
#' \code{"index"} forces the one-index route for every substring kernel. The k-spectrum kernel is computed instead from the sparse matrix
#' P of k-mer counts of all sequences, as \eqn{P P^T}{P \%*\% t(P)}: the same
#' values exactly (whole numbers), in time linear in the total length plus the
#' sparse product (set \code{options(tolmaric.spectrum_profiles = FALSE)} for
#' the row-wise route). For the gap-weighted kernel every pair is one pass of
#' the sparse dynamic program, which yields all lengths of a range of
#' \code{k} at once.
#'
#' @param x The sequences of the rows: a character vector (each string a
#'   sequence of characters, any Unicode), a list of whole-number code vectors,
#'   or a list of character vectors (each a sequence of tokens, e.g. words).
#' @param y The sequences of the columns, in the same forms, or \code{NULL}
#'   for the square, symmetric matrix of \code{x}.
#' @param kernel The kernel: an object from \code{\link{substring_kernel}} or
#'   \code{\link{gap_weighted_kernel}}, or a name (\code{"spectrum"},
#'   \code{"constant"}, \code{"exponential"}, \code{"boundrange"},
#'   \code{"gap"}) with its parameters in \code{...}.
#' @param normalize If \code{TRUE}, each entry is divided by the square root
#'   of the product of the two self-kernels,
#'   \eqn{k(x, y) / \sqrt{k(x, x) k(y, y)}}{k(x, y) / sqrt(k(x, x) k(y, y))}, so
#'   that a sequence has kernel 1 with itself. Where a self-kernel is 0 (an
#'   empty sequence, or one shorter than the spectrum length) the sequence has
#'   no features: its entries are set to 0, its diagonal entry included.
#' @param ... Parameters of a kernel given by name: \code{param} for the
#'   substring-weighted kernels, \code{k} and \code{lambda} for \code{"gap"}.
#' @param cl A cluster from \code{parallel::makeCluster()} (local or spanning
#'   several machines); rows are split into chunks over its workers. Each
#'   worker needs \pkg{tolmaric} installed.
#' @param cores The number of local cores to use when \code{cl} is
#'   \code{NULL}; forked workers (\code{parallel::mclapply}) where the platform
#'   forks, otherwise the computation is serial. Capped at 2 under
#'   \command{R CMD check}.
#' @param progress Whether to show a progress bar (\code{utils::txtProgressBar})
#'   for matrices of 10,000 entries or more.
#' @return A numeric matrix with \code{length(x)} rows and \code{length(y)}
#'   columns (\code{length(x)} when \code{y} is \code{NULL}), dimnames taken
#'   from the names of \code{x} and \code{y}. For the gap-weighted kernel with
#'   a range of \code{k}: a list of such matrices named \code{"k=1"},
#'   \code{"k=2"}, ...
#' @details Results do not depend on \code{cl} or \code{cores}: every entry is
#'   computed by the same call as in serial work (the k-spectrum matrix from
#'   profiles is computed serially); on the one-index route the workers
#'   compute block pairs (each a rectangular one-index job), equal to the
#'   serial matrix for whole-number weights and within rounding otherwise.
#'   The computation can be interrupted (Ctrl-C) at any time on the
#'   one-index route, between rows on the row route.
#'
#' @section Using the matrix with kernel methods:
#' The normalised matrix is a valid kernel (Gram) matrix:
#' \itemize{
#'   \item precomputed-kernel SVM: \code{e1071} and \code{kernlab} accept a
#'     kernel matrix, e.g. \code{kernlab::ksvm(kernlab::as.kernelMatrix(K), y)},
#'     and for prediction the matrix of new sequences (rows) against the
#'     training sequences (columns) from \code{kernel_matrix(new, train)};
#'   \item kernel PCA: centre the matrix and take its eigenvectors,
#'     \code{J <- diag(n) - 1/n; e <- eigen(J \%*\% K \%*\% J, symmetric = TRUE)};
#'     the scores are \code{e$vectors \%*\% diag(sqrt(pmax(e$values, 0)))};
#'   \item hierarchical clustering: the kernel distance
#'     \eqn{\sqrt{2 - 2k(x, y)}}{sqrt(2 - 2 k(x, y))} of the normalised kernel,
#'     \code{hclust(as.dist(sqrt(pmax(2 - 2 * K, 0))))}.
#' }
#' @examples
#' x <- c(alpha = "banana", beta = "bandana", gamma = "cabana", delta = "ananas")
#' kernel_matrix(x, kernel = "spectrum", param = 2)
#' K <- kernel_matrix(x, kernel = substring_kernel("constant"), normalize = TRUE)
#' round(K, 3)
#' plot(hclust(as.dist(sqrt(pmax(2 - 2 * K, 0)))))
#'
#' # tokens, gap-weighted kernel for lengths 1 to 3 in one pass
#' docs <- list(c("the", "cat", "sat"), c("the", "cat", "ran"), c("a", "dog", "sat"))
#' kernel_matrix(docs, kernel = "gap", k = 1:3, lambda = 0.5)
#' @seealso \code{\link{word_kernel}}, \code{\link{gap_kernel}},
#'   \code{\link{substring_kernel}}
#' @export
kernel_matrix <- function(x, y = NULL, kernel = substring_kernel("spectrum", 3),
                          normalize = FALSE, ..., cl = NULL,
                          cores = getOption("tolmaric.cores", 1L),
                          progress = getOption("tolmaric.progress", interactive())) {
  kdef <- .resolve_kernel(kernel, list(...))
  if (!is.logical(normalize) || length(normalize) != 1L || is.na(normalize)) {
    stop("'normalize' must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress)) {
    stop("'progress' must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.null(cl) && !inherits(cl, "cluster")) {
    stop("'cl' must be a cluster made by parallel::makeCluster(), or NULL", call. = FALSE)
  }
  cores <- .check_cores(cores)

  symmetric <- is.null(y)
  rx <- .sequence_collection(x, "x")
  ry <- if (symmetric) list() else .sequence_collection(y, "y")
  nx <- length(rx)
  ny <- if (symmetric) nx else length(ry)
  recs <- c(rx, ry)
  if (kdef$kind == "substring") {
    seqs <- .word_codes(recs)
    size <- NA_integer_
  } else {
    coded <- .dense_codes(recs)
    seqs <- coded$seqs
    size <- coded$size
  }
  job <- list(kdef = kdef, size = size, symmetric = symmetric,
              self = normalize && !symmetric,
              x = unname(seqs[seq_len(nx)]),
              y = if (symmetric) NULL else unname(seqs[nx + seq_len(ny)]))
  nk <- if (kdef$kind == "gap") kdef$k[2L] - kdef$k[1L] + 1L else 1L

  if (.use_index_route(job)) {
    m <- .index_matrix(job, normalize, cl, cores, progress)
    dn <- list(names(x), if (symmetric) names(x) else names(y))
    if (!all(vapply(dn, is.null, logical(1)))) dimnames(m) <- dn
    return(m)
  }

  if (kdef$kind == "substring" && kdef$type == "spectrum" &&
      isTRUE(getOption("tolmaric.spectrum_profiles", TRUE))) {
    m <- .spectrum_matrix(job, normalize)
    dn <- list(names(x), if (symmetric) names(x) else names(y))
    if (!all(vapply(dn, is.null, logical(1)))) dimnames(m) <- dn
    return(m)
  }

  # Each row gives an nk x (number of columns) block, plus the row's
  # self-kernel in a last column when y is given and normalisation is asked.
  rows <- .run_rows(seq_len(nx), job, cl, cores,
                    progress && as.double(nx) * ny >= .progress_threshold)
  mats <- lapply(seq_len(nk), function(e) matrix(0, nx, ny))
  self_x <- matrix(0, nk, nx)
  for (i in seq_len(nx)) {
    block <- rows[[i]]
    cols <- if (symmetric) i:nx else seq_len(ny)
    for (e in seq_len(nk)) {
      mats[[e]][i, cols] <- block[e, seq_along(cols)]
    }
    if (job$self) self_x[, i] <- block[, ncol(block)]
  }
  if (symmetric) {
    for (e in seq_len(nk)) {
      m <- mats[[e]]
      low <- lower.tri(m)
      m[low] <- t(m)[low]
      mats[[e]] <- m
    }
  }
  if (normalize) {
    if (symmetric) {
      for (e in seq_len(nk)) {
        d <- diag(mats[[e]])
        mats[[e]] <- .normalize(mats[[e]], d, d)
      }
    } else {
      self_y <- .self_kernels(job, cl, cores)
      for (e in seq_len(nk)) {
        mats[[e]] <- .normalize(mats[[e]], self_x[e, ], self_y[e, ])
      }
    }
  }
  dn <- list(names(x), if (symmetric) names(x) else names(y))
  if (all(vapply(dn, is.null, logical(1)))) dn <- NULL
  for (e in seq_len(nk)) dimnames(mats[[e]]) <- dn
  if (nk == 1L) return(mats[[1L]])
  names(mats) <- paste0("k=", seq.int(kdef$k[1L], kdef$k[2L]))
  mats
}

.progress_threshold <- 10000

# The k-spectrum kernel matrix from k-mer count profiles: with P the sparse
# matrix of the counts of every substring of length k in every sequence,
# the kernel is P %*% t(P).  The counts and their products are whole numbers
# far below 2^53, so every entry equals the index-based value exactly; this
# route is linear in the total length plus the sparse product, where the
# row-wise route is quadratic in the number of sequences.  A fractional k
# counts the substrings of length ceiling(k), as the weighting does.
.spectrum_matrix <- function(job, normalize) {
  k <- ceiling(job$kdef$param)
  px <- .spectrum_profiles(c(job$x, job$y), k)
  nx <- length(job$x)
  if (job$symmetric) {
    m <- as.matrix(Matrix::tcrossprod(px))
    if (normalize) {
      d <- diag(m)
      m <- .normalize(m, d, d)
    }
  } else {
    py <- px[nx + seq_along(job$y), , drop = FALSE]
    px <- px[seq_len(nx), , drop = FALSE]
    m <- as.matrix(Matrix::tcrossprod(px, py))
    if (normalize) {
      m <- .normalize(m, Matrix::rowSums(px * px), Matrix::rowSums(py * py))
    }
  }
  dimnames(m) <- NULL
  storage.mode(m) <- "double"
  m
}

# Sparse count matrix (sequences x distinct k-mers) of coded sequences.
# A k-mer gets its id by k - 1 rounds of pairing the id of its prefix with
# its next symbol and renumbering the pairs densely, so ids stay exact
# whatever k and the alphabet.
.spectrum_profiles <- function(seqs, k) {
  lens <- lengths(seqs)
  all <- unlist(seqs, use.names = FALSE)
  starts <- owner <- integer(0)
  if (k <= max(c(0, lens))) {
    first <- cumsum(c(1L, lens))[seq_along(lens)]
    nk <- as.integer(pmax(lens - k + 1, 0))
    starts <- sequence(nk) + rep.int(first - 1L, nk)
    owner <- rep.int(seq_along(seqs), nk)
  }
  id <- all[starts]
  base <- max(c(0, all)) + 1
  j <- 1
  while (j < k && length(id)) {
    pair <- id * base + all[starts + j]
    id <- match(pair, unique(pair))
    j <- j + 1
  }
  if (length(id)) id <- match(id, unique(id))
  Matrix::sparseMatrix(i = owner, j = id, x = rep(1, length(id)),
                       dims = c(length(seqs), if (length(id)) max(id) else 0L))
}

.check_cores <- function(cores) {
  ok <- is.numeric(cores) && length(cores) == 1L && !is.na(cores) && cores >= 1 &&
    cores == trunc(cores)
  if (!ok) {
    stop(sprintf("'cores' must be a whole number >= 1, not %s",
                 if (is.numeric(cores) && length(cores) == 1L) format(cores) else .describe(cores)),
         call. = FALSE)
  }
  cores <- as.integer(cores)
  # R CMD check allows at most two cores.
  if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) cores <- min(cores, 2L)
  cores
}

# k(x, y) / sqrt(k(x, x) k(y, y)), 0 where a self-kernel is 0.
.normalize <- function(m, dx, dy) {
  s <- sqrt(outer(dx, dy))
  out <- m / s
  out[s == 0] <- 0
  out
}

# Kernel values of row i of the job: an nk x ncols matrix.
.job_row <- function(i, job) {
  kdef <- job$kdef
  cols <- if (job$symmetric) job$x[i:length(job$x)] else job$y
  if (job$self) cols <- c(cols, job$x[i])
  if (kdef$kind == "substring") {
    v <- .word_values(job$x[[i]], cols, kdef$type, kdef$param)
    return(matrix(v, nrow = 1L))
  }
  nk <- kdef$k[2L] - kdef$k[1L] + 1L
  s <- job$x[[i]]
  out <- matrix(0, nk, length(cols))
  for (j in seq_along(cols)) {
    out[, j] <- .gap_values(s, cols[[j]], job$size, kdef$k, kdef$lambda)
  }
  out
}

# Self-kernels of the column sequences: an nk x ny matrix.
.self_kernels <- function(job, cl, cores) {
  sj <- list(kdef = job$kdef, size = job$size, symmetric = FALSE, self = FALSE,
             x = job$y, y = NULL)
  vals <- .run_rows(seq_along(job$y), sj, cl, cores, FALSE, self_only = TRUE)
  # No column sequences: an nk x 0 matrix (cbind of nothing would be NULL).
  if (!length(vals)) {
    nk <- if (job$kdef$kind == "gap") job$kdef$k[2L] - job$kdef$k[1L] + 1L else 1L
    return(matrix(0, nk, 0L))
  }
  do.call(cbind, vals)
}

.job_self <- function(i, job) {
  kdef <- job$kdef
  s <- job$x[[i]]
  if (kdef$kind == "substring") {
    return(matrix(.word_values(s, list(s), kdef$type, kdef$param), nrow = 1L))
  }
  matrix(.gap_values(s, s, job$size, kdef$k, kdef$lambda), ncol = 1L)
}

# Storage for job data on cluster workers, so that it is sent once per call.
.job_store <- new.env(parent = emptyenv())

.store_job <- function(key, job) {
  assign(key, job, envir = .job_store)
  invisible(NULL)
}

.drop_job <- function(key) {
  if (exists(key, envir = .job_store, inherits = FALSE)) rm(list = key, envir = .job_store)
  invisible(NULL)
}

.stored_rows <- function(rows, key, self_only) {
  job <- get(key, envir = .job_store, inherits = FALSE)
  f <- if (self_only) .job_self else .job_row
  lapply(rows, f, job = job)
}

# Evaluates the rows of a job, serially, on forked local cores or on a
# cluster, and returns the list of row blocks in row order.  Work is split
# into interleaved chunks (row r goes to chunk r mod m), which balances the
# triangle of a symmetric matrix; chunks run in waves of one per worker so
# that the progress bar moves and an interrupt is seen between waves.
.run_rows <- function(rows, job, cl, cores, progress, self_only = FALSE) {
  n <- length(rows)
  if (n == 0L) return(list())
  f <- if (self_only) .job_self else .job_row
  workers <- if (!is.null(cl)) length(cl) else if (.Platform$OS.type == "unix") cores else 1L
  workers <- min(workers, n)
  bar <- NULL
  if (progress) {
    bar <- utils::txtProgressBar(min = 0, max = n, style = 3)
    on.exit(close(bar), add = TRUE)
  }
  out <- vector("list", n)
  if (workers <= 1L && is.null(cl)) {
    for (r in seq_len(n)) {
      out[[r]] <- f(rows[r], job)
      if (!is.null(bar)) utils::setTxtProgressBar(bar, r)
    }
    return(out)
  }
  nchunks <- min(n, workers * 4L)
  chunks <- split(seq_len(n), (seq_len(n) - 1L) %% nchunks)
  if (!is.null(cl)) {
    have <- unlist(parallel::clusterCall(cl, requireNamespace, "tolmaric", quietly = TRUE))
    if (!all(have)) {
      stop(sprintf("package 'tolmaric' cannot be loaded on worker(s) %s of 'cl'; install it there or set the workers' library paths",
                   paste(which(!have), collapse = ", ")), call. = FALSE)
    }
    key <- paste0("job", paste(sample(c(letters, 0:9), 16L, TRUE), collapse = ""))
    parallel::clusterCall(cl, .store_job, key, job)
    on.exit(parallel::clusterCall(cl, .drop_job, key), add = TRUE)
  }
  done <- 0L
  for (w in split(seq_along(chunks), (seq_along(chunks) - 1L) %/% workers)) {
    wave <- chunks[w]
    res <- if (!is.null(cl)) {
      parallel::clusterApply(cl, lapply(wave, function(idx) rows[idx]), .stored_rows,
                             key = key, self_only = self_only)
    } else {
      parallel::mclapply(wave, function(idx) lapply(rows[idx], f, job = job),
                         mc.cores = length(wave), mc.preschedule = TRUE)
    }
    for (c in seq_along(wave)) {
      r <- res[[c]]
      if (inherits(r, "try-error")) stop(attr(r, "condition"))
      out[wave[[c]]] <- r
    }
    done <- done + sum(lengths(wave))
    if (!is.null(bar)) utils::setTxtProgressBar(bar, done)
  }
  out
}
