# The pair routes of kernel_matrix(): the gap-weighted kernel pair by pair
# (one sparse dynamic program per pair), and the row route of the
# substring-weighted kernels (options(tolmaric.matrix_route = "rows")): each
# row's sequence indexed once, its columns streamed through it.  Rows are
# split into segments of about equal work and run through the task runner
# (R/parallel.R), serially or on a cluster; the gap-weighted pairs of local
# work go to the threads of the core in one call instead.

# The tasks of a matrix: segments c(i, j1, j2) of row i, columns j1..j2
# (column indices into the row's own columns: i..n of x for a symmetric
# matrix, 1..ny of y otherwise), each with its work and its number of pairs.
# A substring row costs its index (the row's length) plus streaming its
# columns; a gap-weighted pair costs about the product of the two lengths.
# Rows heavier than a chunk's share are split so that chunks can balance.
.matrix_tasks <- function(job, workers) {
  lx <- as.double(lengths(job$x))
  lc <- if (job$symmetric) lx else as.double(lengths(job$y))
  nx <- length(lx)
  nc <- length(lc)
  gap <- job$kdef$kind == "gap"
  # Fixed cost of one pair (a call) in the units of the work.
  overhead <- if (gap) 50 else 20
  first_col <- if (job$symmetric) seq_len(nx) else rep(1L, nx)
  tail_sum <- rev(cumsum(rev(lc + overhead)))  # work of columns j..nc
  tail_sq <- rev(cumsum(rev(lc)))
  row_work <- if (gap) {
    lx * tail_sq[first_col] + overhead * (nc - first_col + 1)
  } else {
    lx + tail_sum[first_col]
  }
  row_work[first_col > nc] <- 0
  target <- .chunk_work(sum(row_work), workers)
  rows <- lapply(seq_len(nx), function(i) {
    j0 <- first_col[i]
    if (j0 > nc) return(list(seg = list(c(i, j0, j0 - 1L)), work = 0, count = 0))
    if (row_work[i] <= 2 * target || j0 == nc) {
      return(list(seg = list(c(i, j0, nc)), work = row_work[i], count = nc - j0 + 1))
    }
    # A heavy row: pieces of consecutive columns of about `target` work.
    cols <- j0:nc
    cw <- if (gap) lx[i] * lc[cols] + overhead else lc[cols] + overhead
    pieces <- ceiling(row_work[i] / target)
    piece <- pmin(ceiling(cumsum(cw) / (sum(cw) / pieces)), pieces)
    ids <- unique(piece)
    list(seg = lapply(ids, function(p) {
      js <- cols[piece == p]
      c(i, js[1L], js[length(js)])
    }),
    work = vapply(ids, function(p) sum(cw[piece == p]) + if (gap) 0 else lx[i], 0),
    count = vapply(ids, function(p) sum(piece == p), 0))
  })
  tasks <- unlist(lapply(rows, `[[`, "seg"), recursive = FALSE)
  weights <- unlist(lapply(rows, `[[`, "work"))
  counts <- unlist(lapply(rows, `[[`, "count"))
  list(tasks = tasks, weights = weights, counts = counts)
}

# Kernel values of one segment: an nlen x (number of columns) matrix, plus
# the row's self-kernel in a last column when the job asks for the rows'
# self-kernels and the segment ends the row.
.segment_values <- function(seg, job) {
  kdef <- job$kdef
  i <- seg[1L]
  js <- if (seg[3L] >= seg[2L]) seq.int(seg[2L], seg[3L]) else integer(0)
  cols <- if (job$symmetric) job$x[js] else job$y[js]
  last <- if (job$symmetric) length(job$x) else length(job$y)
  with_self <- job$self && (seg[3L] == last || !length(js))
  if (with_self) cols <- c(cols, job$x[i])
  if (kdef$kind == "substring") {
    return(matrix(.word_values(job$x[[i]], cols, kdef$type, kdef$param, job$threads), nrow = 1L))
  }
  out <- matrix(0, .n_lengths(kdef), length(cols))
  for (j in seq_along(cols)) {
    out[, j] <- .gap_values(job$x[[i]], cols[[j]], job$size, kdef$k, kdef$lambda)
  }
  out
}

# The matrices of a job by the pair routes (one per length), in the shape of
# every route (see .route_matrices()): the self-kernels of the rows when
# `self_x` asks for them (from the diagonal of a symmetric matrix, else in
# the same tasks as the rows), those of the columns when `self_y` does.
.pair_matrices <- function(job, self_x, self_y, cl, progress) {
  if (is.null(cl) && job$kdef$kind == "gap") return(.gap_matrices(job, self_x, self_y, progress))
  # (a cluster's workers compute on one thread each)
  if (!is.null(cl)) job$threads <- 1L
  job$self <- self_x && !job$symmetric
  nx <- length(job$x)
  ny <- if (job$symmetric) nx else length(job$y)
  nlen <- .n_lengths(job$kdef)
  plan <- .matrix_tasks(job, .worker_count(cl))
  blocks <- .run_tasks(plan$tasks, .segment_values, job, cl = cl,
                       weights = plan$weights, progress = progress, counts = plan$counts,
                       what = "pairs")
  mats <- lapply(seq_len(nlen), function(e) matrix(0, nx, ny))
  row_self <- lapply(seq_len(nlen), function(e) numeric(nx))
  for (ti in seq_along(plan$tasks)) {
    seg <- plan$tasks[[ti]]
    block <- blocks[[ti]]
    i <- seg[1L]
    nj <- seg[3L] - seg[2L] + 1L
    if (nj > 0L) {
      js <- seq.int(seg[2L], seg[3L])
      for (e in seq_len(nlen)) mats[[e]][i, js] <- block[e, seq_len(nj)]
    }
    if (ncol(block) > nj) {
      for (e in seq_len(nlen)) row_self[[e]][i] <- block[e, nj + 1L]
    }
  }
  if (job$symmetric) {
    for (e in seq_len(nlen)) {
      m <- mats[[e]]
      low <- lower.tri(m)
      m[low] <- t(m)[low]
      mats[[e]] <- m
    }
  }
  dx <- if (job$self) row_self else if (self_x) lapply(mats, diag)
  dy <- if (self_y) .self_values(job$y, job, cl, progress = FALSE)
  list(mats = mats, dx = dx, dy = dy, normalized = FALSE)
}

# Self-kernels of coded sequences, one call per sequence (for self_kernel()
# and the columns of a rectangular matrix): a list of numeric vectors, one
# per length.
.self_values <- function(seqs, job, cl, progress) {
  kdef <- job$kdef
  nlen <- .n_lengths(kdef)
  if (!length(seqs)) return(lapply(seq_len(nlen), function(e) numeric(0)))
  if (is.null(cl) && kdef$kind == "gap") return(.gap_call(seqs, NULL, job, 2L, progress))
  lens <- as.double(lengths(seqs))
  w <- if (kdef$kind == "gap") lens * lens + 50 else 2 * lens + 20
  data <- list(kdef = kdef, size = job$size, seqs = seqs)
  vals <- .run_tasks(as.list(seq_along(seqs)), .one_self, data, cl = cl,
                     weights = w, progress = progress, what = "sequences")
  v <- matrix(unlist(vals, use.names = FALSE), nrow = nlen)
  lapply(seq_len(nlen), function(e) v[e, ])
}

# The self-kernel of sequence i of data$seqs.
.one_self <- function(i, data) {
  kdef <- data$kdef
  s <- data$seqs[[i]]
  if (kdef$kind == "substring") return(.word_values(s, list(s), kdef$type, kdef$param))
  .gap_values(s, s, data$size, kdef$k, kdef$lambda)
}

# ---- The gap-weighted pairs on the threads of the core -----------------------

# One call of the threaded pair entry: mode 0 the matrices of `x` against
# `y`, 1 the symmetric matrices of `x`, 2 the self-kernels of `x`; a list of
# one matrix (or vector) per length.  Every value is the one .gap_values()
# gives for its pair, the row's sequence first.
.gap_call <- function(x, y, job, mode, progress) {
  kdef <- job$kdef
  .Call("gapkernel_matrix", x, if (is.null(y)) list() else y, as.integer(job$size),
        kdef$k[2L], kdef$k[1L], kdef$lambda, mode, if (is.null(job$threads)) 1L else job$threads, progress,
        PACKAGE = "tolmaric")
}

# The gap-weighted matrices of a job on its threads, in the shape of every
# route.
.gap_matrices <- function(job, self_x, self_y, progress) {
  mats <- .gap_call(job$x, job$y, job, if (job$symmetric) 1L else 0L, progress)
  dx <- if (self_x) {
    if (job$symmetric) lapply(mats, diag) else .gap_call(job$x, NULL, job, 2L, FALSE)
  }
  dy <- if (self_y) .gap_call(job$y, NULL, job, 2L, FALSE)
  list(mats = mats, dx = dx, dy = dy, normalized = FALSE)
}
