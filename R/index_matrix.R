# Kernel matrices of the substring-weighted kernels from one index over the
# whole collection (the .Call entry collection_kernel): one suffix array of
# all sequences, one walk over its intervals, every pair at once.  Exact for
# whole-number weights, and within rounding (a few ulps) otherwise, of the
# row route (R/pair_matrix.R), which indexes one row's sequence at a time.
# How much quicker it is, against the row route and the k-mer profiles:
# README, "One index for the whole collection" (from bench/index_matrix.R).

# The kernel matrix of a job (see kernel_matrix()), serially or in block
# pairs over workers, normalised in place when `normalize` is set, in the
# shape of every route (see .route_matrices()); the self-kernels of the
# rows and the columns come from the same pass.
.index_matrix <- function(job, normalize, cl, progress) {
  type <- match(job$kdef$type, .word_types)
  param <- as.double(if (is.null(job$kdef$param)) 0 else job$kdef$param)
  nx <- length(job$x)
  ny <- if (job$symmetric) nx else length(job$y)
  workers <- .worker_count(cl)
  if (!is.null(cl) && as.double(nx) * ny >= .index_parallel_min) {
    return(.index_blocks(job, normalize, type, param, workers, cl, progress))
  }
  progress <- progress && as.double(nx) * ny >= .progress_threshold
  .collection_kernel(job$x, job$y, type, param, normalize, progress, job$threads)
}

# One call of the entry: the matrix of `rows` against `cols` (NULL: the
# square matrix of `rows`), in the shape of every route, with the
# self-kernels of the rows and the columns (none for a square matrix
# normalised in place).
# On `threads` threads the batched products are spread over them (the
# same matrix, identical for every count).
.collection_kernel <- function(rows, cols, type, param, normalize = FALSE, progress = FALSE,
                               threads = 1L) {
  call <- function(seqs, nx) {
    if (!is.null(threads) && threads > 1L) {
      return(.Call("collection_kernel_threads", seqs, nx, type, param, normalize, progress,
                   as.integer(threads), PACKAGE = "tolmaric"))
    }
    .Call("collection_kernel", seqs, nx, type, param, normalize, progress, PACKAGE = "tolmaric")
  }
  if (is.null(cols)) {
    m <- call(rows, NA_integer_)
    d <- if (normalize) NULL else list(diag(m))
    return(list(mats = list(m), dx = d, dy = d, normalized = normalize))
  }
  m <- call(c(rows, cols), length(rows))
  self <- attr(m, "self")
  attr(m, "self") <- NULL
  list(mats = list(m), dx = list(self[seq_along(rows)]),
       dy = list(self[length(rows) + seq_along(cols)]), normalized = normalize)
}

# Progress bars of the one-index route start at this many matrix entries.
.progress_threshold <- 10000

# Below this many matrix entries one serial pass is quicker than shipping
# block pairs to workers.
.index_parallel_min <- 250000

# One block pair, task `p` of the job `data` (see .index_blocks()): the
# rows' sequences against the columns' (a square job when the pair is on
# the diagonal of a symmetric matrix).
.index_task <- function(p, data) {
  pair <- data$pairs[[p]]
  cols <- if (is.null(pair$j)) NULL else if (data$symmetric) data$x[pair$j] else data$y[pair$j]
  .collection_kernel(data$x[pair$i], cols, data$type, data$param)
}

# Splits the matrix into block pairs, each a one-index job of its own (so
# that a cluster over several machines divides the work), runs them through
# the task runner and assembles the matrix.  A symmetric matrix needs the
# pairs on and above the block diagonal only.
.index_blocks <- function(job, normalize, type, param, workers, cl, progress = FALSE) {
  nx <- length(job$x)
  ny <- if (job$symmetric) nx else length(job$y)
  # About one pair per worker: every pair repeats the index work (sort,
  # LCP, counts) of its sequences, so few large pairs are quicker than many
  # small ones (English n = 2,000 on 4 cores: 1.34 times the serial speed
  # with 6 pairs, 1.25 with 15).  Sequences are dealt out in turn, so that
  # the blocks hold alike mixes of lengths.
  deal <- function(n, b) split(seq_len(n), (seq_len(n) - 1L) %% b)
  # Each pair holds the row indices i and the column indices j (NULL for a
  # block of the diagonal); the tasks are the pair numbers, the sequences
  # go to each worker once as the call's data.
  if (job$symmetric) {
    nb <- min(nx, ceiling((sqrt(1 + 8 * workers) - 1) / 2))
    bx <- deal(nx, nb)
    ab <- which(upper.tri(diag(nb), diag = TRUE), arr.ind = TRUE)
    pairs <- lapply(seq_len(nrow(ab)), function(p) {
      a <- ab[p, 1L]
      b <- ab[p, 2L]
      list(i = bx[[a]], j = if (a == b) NULL else bx[[b]])
    })
  } else {
    ax <- max(1L, min(nx, ceiling(sqrt(workers))))
    ay <- max(1L, min(ny, ceiling(workers / ax)))
    bx <- deal(nx, ax)
    by <- deal(ny, ay)
    pairs <- list()
    for (a in seq_along(bx)) {
      for (b in seq_along(by)) pairs[[length(pairs) + 1L]] <- list(i = bx[[a]], j = by[[b]])
    }
  }
  # Larger jobs first, so that the last ones to finish are small.
  lx <- as.double(lengths(job$x))
  ly <- if (job$symmetric) lx else as.double(lengths(job$y))
  cost <- vapply(pairs, function(pr) sum(lx[pr$i]) + if (is.null(pr$j)) 0 else sum(ly[pr$j]), 0)
  pairs <- pairs[order(cost, decreasing = TRUE)]
  data <- list(x = job$x, y = job$y, symmetric = job$symmetric, pairs = pairs, type = type,
               param = param)
  res <- .run_tasks(as.list(seq_along(pairs)), .index_task, data, cl = cl,
                    weights = sort(cost, decreasing = TRUE), progress = progress,
                    what = "block pairs")

  m <- matrix(0, nx, ny)
  sx <- numeric(nx)
  sy <- numeric(ny)
  for (p in seq_along(pairs)) {
    i <- pairs[[p]]$i
    j <- pairs[[p]]$j
    r <- res[[p]]
    block <- r$mats[[1L]]
    if (is.null(j) && job$symmetric) {
      m[i, i] <- block
      sx[i] <- r$dx[[1L]]
      next
    }
    m[i, j] <- block
    if (job$symmetric) {
      m[j, i] <- t(block)
    } else {
      sx[i] <- r$dx[[1L]]
      sy[j] <- r$dy[[1L]]
    }
  }
  if (normalize) {
    m <- if (job$symmetric) .normalize(m, sx, sx) else .normalize(m, sx, sy)
  }
  list(mats = list(m), dx = list(sx), dy = list(if (job$symmetric) sx else sy),
       normalized = normalize)
}
