#' Substring-weighted kernel between a text and many sequences
#'
#' Computes, for each sequence of \code{x}, the kernel
#' \deqn{k(text, x) = \sum_u occ_{text}(u) \, occ_x(u) \, w(|u|),}{k(text, x) = sum over u of occ_text(u) * occ_x(u) * w(|u|),}
#' summed over all strings \eqn{u} that occur in both, where occurrences
#' (overlapping ones included) are counted and \eqn{w} weighs the length of
#' \eqn{u}:
#' \describe{
#'   \item{\code{"constant"}}{\eqn{w(l) = 1}: every common substring counts.}
#'   \item{\code{"exponential"}}{\eqn{w(l) = \lambda^{-l}}{w(l) = lambda^-l}
#'     with \code{param} \eqn{\lambda > 0}{lambda > 0}; \eqn{\lambda > 1}{lambda > 1}
#'     favours short substrings.}
#'   \item{\code{"spectrum"}}{\eqn{w(l) = 1} for \eqn{l = k} only, with
#'     \code{param} \eqn{k \ge 1}: the k-spectrum (q-gram) kernel.}
#'   \item{\code{"boundrange"}}{\eqn{w(l) = 1} for \eqn{l \le n}, with
#'     \code{param} \eqn{n \ge 1}.}
#' }
#' The text is indexed once in an enhanced suffix array; each sequence is then
#' streamed against it in time linear in its length, so one call with many
#' sequences is much faster than many calls.
#'
#' @param text The text: a single character string (its characters, any
#'   Unicode), a vector of whole-number codes, or a token vector (a character
#'   vector whose length is not one, or one wrapped in \code{list()}).
#' @param x The sequences: a character vector (one sequence per string) or a
#'   list of code vectors or token vectors.
#' @param type The weighting of substring lengths, one of \code{"constant"},
#'   \code{"exponential"}, \code{"spectrum"}, \code{"boundrange"}.
#' @param param The weighting parameter: \eqn{\lambda}{lambda} for
#'   \code{"exponential"}, \eqn{k} for \code{"spectrum"}, \eqn{n} for
#'   \code{"boundrange"}; ignored for \code{"constant"}. Fractional values are
#'   accepted as they are.
#' @return A numeric vector with one kernel value per sequence of \code{x},
#'   named after \code{x} when \code{x} has names. An empty text gives zeros.
#' @details The text and all sequences are coded with one shared symbol map, so
#'   any symbols work; at most 65,534 distinct symbols are allowed per call.
#' @examples
#' word_kernel(c(1, 2, 1, 2), list(c(2, 1, 2)), type = "constant")
#' word_kernel("abracadabra", c(a = "abra", b = "cadabra", c = "xyz"),
#'             type = "spectrum", param = 3)
#' word_kernel("banana", "ananas", type = "exponential", param = 2)
#' @seealso \code{\link{kernel_matrix}}, \code{\link{substring_kernel}}
#' @export
word_kernel <- function(text, x, type = c("constant", "exponential", "spectrum", "boundrange"),
                        param = NULL) {
  type <- match.arg(type)
  param <- .check_word_param(type, param)
  recs <- c(list(.single_sequence(text, "text")), .sequence_collection(x, "x"))
  coded <- .word_codes(recs)
  out <- .word_values(coded[[1L]], coded[-1L], type, param)
  names(out) <- names(x)
  out
}

.word_types <- c("constant", "exponential", "spectrum", "boundrange")

# Validates the weighting parameter of a substring-weighted type.
.check_word_param <- function(type, param) {
  if (type == "constant") {
    if (!is.null(param)) .check_number(param, "param")
    return(0)
  }
  what <- switch(type,
                 exponential = "the decay factor lambda",
                 spectrum = "the substring length k",
                 boundrange = "the largest substring length n")
  if (is.null(param)) {
    stop(sprintf("'param' is required for type \"%s\" (%s)", type, what), call. = FALSE)
  }
  switch(type,
         exponential = .check_number(param, "param", lower = 0, lower_open = TRUE),
         spectrum = .check_number(param, "param", lower = 1),
         boundrange = .check_number(param, "param", lower = 1))
}

# Codes key records for the substring-weighted entry: symbols 1 .. 65535
# without 10, which is reserved for the sentinel that ends the text.
.word_codes <- function(recs) {
  coded <- .dense_codes(recs, recode = function(codes, size) {
    if (size > 65534L) {
      stop(sprintf("the text and sequences use %d distinct symbols; at most 65534 are supported",
                   size), call. = FALSE)
    }
    codes + 1L + (codes >= 9L)
  })
  coded$seqs
}

# One call of the entry: the text (coded, without sentinel) against coded
# sequences.
.word_values <- function(text, seqs, type, param) {
  n <- length(seqs)
  if (length(text) == 0L) return(numeric(n))
  text <- c(text, 10L)
  seqs <- unname(seqs)
  .Call("wordkernel", text, seqs, n, length(text), lengths(seqs),
        match(type, .word_types), as.double(param), PACKAGE = "tolmaric")
}
