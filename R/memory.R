# The memory check of kernel_matrix(), made before any work on every route:
# the bytes a job needs at its peak against what the process can still
# allocate (the memory available on the machine, the process limits
# RLIMIT_AS and RLIMIT_DATA, the cgroup's memory.max, and the option
# tolmaric.memory_limit), with the one message of the .Call entries
# (src/memory_check.h).

# The peak of a job in bytes, by route: the one-index route holds the result
# and about 25 bytes per symbol of index (with a dense block per sequence);
# the pair routes hold one matrix per length, plus the transposed copy and
# the mask of the mirroring; the k-mer profiles a dense copy of the sparse
# product.  Normalisation that is not done in place copies the matrix once.
.matrix_peak <- function(job, route, nx, ny, nlen, normalize_copy) {
  entries <- as.double(nx) * as.double(ny)
  symbols <- sum(as.double(lengths(job$x))) + sum(as.double(lengths(job$y)))
  n <- as.double(length(job$x) + length(job$y))
  bytes <- switch(route,
                  index = 8 * entries + 25 * (symbols + n) + 2 * 8 * 256 * n,
                  profiles = 16 * entries,
                  pairs = 8 * entries * nlen + if (job$symmetric) 12 * entries else 0)
  bytes + if (normalize_copy) 8 * entries else 0
}

# Refuses (with the shared message) a job whose peak exceeds the room.
.check_matrix_memory <- function(nx, ny, bytes) {
  invisible(.Call("memory_check", as.double(nx), as.double(ny), as.double(bytes),
                  PACKAGE = "tolmaric"))
}
