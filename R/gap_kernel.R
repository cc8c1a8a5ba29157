#' Gap-weighted subsequence kernel of two sequences
#'
#' Computes, for every subsequence length \eqn{k} requested, the gap-weighted
#' subsequence kernel
#' \deqn{K_k(s, t) = \sum \lambda^{g(i) + g(j)},}{K_k(s, t) = sum lambda^(g(i) + g(j)),}
#' summed over all pairs of index tuples \eqn{i} into \code{x} and \eqn{j}
#' into \code{y} of length \eqn{k} that spell the same subsequence, where
#' \eqn{g(i)} is the number of positions the occurrence skips inside its span.
#' A contiguous common substring of length \eqn{k} contributes 1 per pair of
#' occurrences; every skipped position, in either sequence, multiplies the
#' contribution by \code{lambda}. (This is the classic kernel, in which each
#' pair contributes \eqn{\lambda}{lambda} to the power of both spans, divided
#' by \eqn{\lambda^{2k}}{lambda^(2k)}.) For \eqn{k = 1} the value is the number
#' of pairs of equal symbols. No normalisation is applied; see
#' \code{\link{kernel_matrix}} for normalised matrices.
#'
#' All lengths of \code{k} are computed in one pass of a sparse dynamic program
#' over the matching position pairs, so asking for \code{k = 1:5} costs about
#' as much as asking for \code{k = 5}. Where most position pairs match (small
#' alphabets such as DNA), a dense program over all pairs computes the same
#' values faster and takes its place. A long call stops at once on an
#' interrupt (Ctrl-C).
#'
#' @param x,y The two sequences. Each is a single character string (the
#'   sequence of its characters), a vector of whole-number symbol codes (any
#'   values: negative, large or sparse codes are fine), or a sequence of
#'   tokens: a character vector whose length is not one, or any character
#'   vector wrapped in \code{list()}. Both are coded with one shared symbol
#'   map, so a string and a code vector are compared by code points.
#' @param k The subsequence length: a positive whole number, or an ascending
#'   range of consecutive positive whole numbers such as \code{1:5}.
#' @param lambda The decay factor, a positive finite number. Values below 1
#'   penalise gaps; \code{lambda = 1} counts every common subsequence
#'   occurrence pair once.
#' @return A numeric vector with one kernel value per element of \code{k}, in
#'   the same order.
#' @section Numerical range: Every value of at least 1e-290 comes out to
#'   about 1e-13 relative, for any positive \code{lambda} down to 1e-300 and
#'   long subsequences; smaller values are 0 or correct, and
#'   \code{gap_kernel(x, y)} equals \code{gap_kernel(y, x)} to 1e-12. With
#'   \code{lambda > 1}, values beyond the range of doubles are \code{Inf},
#'   never \code{NaN}. The precise statement, with the one extreme case of a
#'   value nearly 300 orders of magnitude below that of the length before
#'   it, is in the package sources (\file{src/GapWeighted.h}).
#' @examples
#' gap_kernel(c(0, 1), c(0, 2, 1), k = 1:2, lambda = 0.5)
#' gap_kernel("statistics", "statistical", k = 1:4)
#' gap_kernel(c("the", "cat", "sat"), c("the", "black", "cat", "sat"), k = 2)
#' @seealso \code{\link{kernel_matrix}}, \code{\link{gap_weighted_kernel}}
#' @export
gap_kernel <- function(x, y, k = 2, lambda = 0.5) {
  recs <- list(.single_sequence(x, "x"), .single_sequence(y, "y"))
  kr <- .check_lengths(k)
  lambda <- .check_number(lambda, "lambda", lower = 0, lower_open = TRUE)
  coded <- .dense_codes(recs)
  .check_gap_size(length(coded$seqs[[2L]]), lambda, "y")
  .gap_values(coded$seqs[[1L]], coded$seqs[[2L]], coded$size, kr, lambda)
}

# The second sequence sets the column blocks of the dynamic program; with
# lambda >= 1 a block can be the whole sequence, and its range paths (n
# offsets, ceiling(log2(n + 1)) nodes each) must stay below
# .Machine$integer.max nodes.  The same bound as the entry's own check, said
# in the user's terms before the call.
.check_gap_size <- function(n, lambda, arg) {
  if (lambda < 1 || n < 2) return(invisible())
  b <- n
  if (lambda > 1) {
    lim <- 498 / log2(lambda)
    if (n > lim) b <- if (lim < 2) 1 else 2^floor(log2(lim))
  }
  offsets <- min(b + 1, n)
  nodes <- offsets * ceiling(log2(offsets + 1))
  if (nodes > .Machine$integer.max) {
    stop(sprintf(paste0("'%s' is too long for lambda = %g: its %.0f symbols would need %.0f ",
                        "range-path nodes, more than %d; use a lambda below 1, or shorten '%s'"),
                 arg, lambda, n, nodes, .Machine$integer.max, arg), call. = FALSE)
  }
  invisible()
}

# Validates a subsequence length or range; returns c(kmin, kmax) as integers.
.check_lengths <- function(k, arg = "k") {
  ok <- is.numeric(k) && length(k) >= 1L && !anyNA(k) && all(is.finite(k)) &&
    all(k == trunc(k)) && all(k >= 1) && all(k <= .Machine$integer.max)
  if (!ok) {
    shown <- if (is.numeric(k) && length(k) <= 5L) paste(format(k), collapse = ", ") else .describe(k)
    stop(sprintf("'%s' must be a positive whole number or a range of them, not %s", arg, shown),
         call. = FALSE)
  }
  if (length(k) > 1L && any(diff(k) != 1)) {
    stop(sprintf("'%s' must be an ascending range of consecutive lengths such as 1:5, not %s",
                 arg, paste(format(k), collapse = ", ")), call. = FALSE)
  }
  as.integer(c(k[1L], k[length(k)]))
}

# One call of the sparse program on coded sequences s and t.
.gap_values <- function(s, t, size, kr, lambda) {
  .Call("gapkernel_range", s, t, length(s), length(t), as.integer(size),
        kr[2L], kr[1L], lambda, PACKAGE = "tolmaric")
}
