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
#'     with \code{lambda} \eqn{> 0}: \strong{\eqn{\lambda > 1}{lambda > 1}
#'     makes the weights decay} with the length (\code{lambda = 2} weighs
#'     length 1 by 1/2, length 2 by 1/4, ...); \eqn{\lambda < 1}{lambda < 1}
#'     makes them grow, and on long common substrings the values overflow to
#'     \code{Inf} (with a warning that names \code{lambda}).}
#'   \item{\code{"spectrum"}}{\eqn{w(l) = 1} for \eqn{l = k} only, with
#'     \code{k} \eqn{\ge 1}: the k-spectrum (q-gram) kernel.}
#'   \item{\code{"boundrange"}}{\eqn{w(l) = 1} for \eqn{l \le k}, with
#'     \code{k} \eqn{\ge 1}: the sum of the spectrum kernels of lengths 1 to
#'     \eqn{k}.}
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
#' @param k The substring length of \code{"spectrum"}, the largest substring
#'   length of \code{"boundrange"}.
#' @param lambda The decay factor of \code{"exponential"}.
#' @param param The older, shared name of the weighting parameter (\code{k} or
#'   \code{lambda}); it keeps working, but give one of the two names only.
#'   The parameter is ignored for \code{"constant"}. \code{k} must be a
#'   whole number (the weights above are stated for whole lengths); the
#'   decay factor \code{lambda} is any positive number.
#' @param threads The number of threads for the sequences: by default the
#'   option \code{tolmaric.threads}, else half the logical cores (see
#'   \code{\link{tolmaric_threads}}).
#' @return A numeric vector with one kernel value per sequence of \code{x},
#'   named after \code{x} when \code{x} has names. An empty text gives zeros.
#'   A warning says so when values are not finite, or when the spectrum
#'   length exceeds every sequence (all values 0; often a character vector
#'   turned into a list, whose strings are then tokens).
#' @details The text and all sequences are coded with one shared symbol map, so
#'   any symbols work; at most 65,534 distinct symbols are allowed per call.
#'   The computation can be interrupted (Ctrl-C), also while the index of a
#'   long text is built. The text is indexed on one thread; the sequences are
#'   then spread over \code{threads} threads that share the index, with the
#'   same values as on one thread (\code{identical()}).
#' @examples
#' word_kernel(c(1, 2, 1, 2), list(c(2, 1, 2)), type = "constant")
#' word_kernel("abracadabra", c(a = "abra", b = "cadabra", c = "xyz"),
#'             type = "spectrum", k = 3)
#' word_kernel("banana", "ananas", type = "exponential", lambda = 2)
#' @seealso \code{\link{kernel_matrix}}, \code{\link{substring_kernel}}
#' @export
word_kernel <- function(text, x, type = c("constant", "exponential", "spectrum", "boundrange"),
                        param = NULL, k = NULL, lambda = NULL, threads = NULL) {
  type <- .match_type(type, .word_types,
                      "; the gap-weighted kernel of two sequences is gap_kernel()")
  threads <- .threads(threads)
  param <- .word_param(type, param, k, lambda)
  u <- .word_strings(text, x)
  out <- if (!is.null(u)) {
    .Call("wordkernel_strings", u, match(type, .word_types), as.double(param),
          as.integer(if (is.null(threads)) 1L else threads), PACKAGE = "tolmaric")
  }
  if (is.null(out)) {
    recs <- c(list(.single_sequence(text, "text")), .sequence_collection(x, "x"))
    coded <- .word_codes(recs)
    .warn_beyond_lengths(type, param, lengths(coded))
    out <- .word_values(coded[[1L]], coded[-1L], type, param, threads)
  } else {
    .warn_beyond_lengths(type, param, nchar(u, type = "chars"))
  }
  .warn_nonfinite(list(kind = "substring", type = type, param = param), sum(!is.finite(out)),
                  "kernel values")
  names(out) <- names(x)
  out
}

.word_types <- c("constant", "exponential", "spectrum", "boundrange")

# A text string and a character vector of sequences as UTF-8 strings, the
# text first, for the entry that codes them itself (wordkernel_strings: one
# pass in C over all strings, where R's coding of many short strings would
# stay on one thread for a good part of a threaded call); NULL for other
# inputs and for strings R must look at itself (NA, not convertible,
# declared as bytes), which take the coding of .sequence_collection().  The
# entry gives NULL in turn for strings it leaves to R (not well-formed
# UTF-8, too many distinct characters, too long); either way the values are
# those of the codes .word_codes() gives.
.word_strings <- function(text, x) {
  if (!is.character(text) || length(text) != 1L || is.object(text) ||
      !is.character(x) || is.object(x) || anyNA(text) || anyNA(x)) {
    return(NULL)
  }
  u <- .as_utf8(c(text, x))
  if (anyNA(u) || any(Encoding(u) == "bytes")) return(NULL)
  u
}

# The weighting named by `type` (the first choice when it is the default
# vector of choices), or an error that names the argument and its choices.
.match_type <- function(type, choices, hint = "") {
  if (identical(type, choices)) return(choices[1L])
  if (!is.character(type) || length(type) != 1L || is.na(type) || !type %in% choices) {
    shown <- if (is.character(type) && length(type) == 1L) sprintf("\"%s\"", type) else .describe(type)
    stop(sprintf("'type' must be one of %s, not %s%s",
                 paste0("\"", choices, "\"", collapse = ", "), shown, hint), call. = FALSE)
  }
  type
}

# The name users give the parameter of each weighting ("param" is the older,
# shared name and keeps working); NA for the constant weighting, which has
# none.
.word_param_name <- function(type) {
  switch(type, constant = NA_character_, exponential = "lambda", "k")
}

# The weighting parameter from whichever of `param`, `k`, `lambda` the user
# gave: the one of the other weighting, or both names at once, are errors
# that name the arguments.
.word_param <- function(type, param = NULL, k = NULL, lambda = NULL) {
  own <- .word_param_name(type)
  given <- list(k = k, lambda = lambda)
  for (arg in setdiff(names(given), own)) {
    if (!is.null(given[[arg]])) {
      stop(sprintf("'%s' is not a parameter of the %s kernel%s", arg, type,
                   if (is.na(own)) ", which has none" else sprintf("; use '%s'", own)),
           call. = FALSE)
    }
  }
  if (!is.na(own) && !is.null(given[[own]])) {
    if (!is.null(param)) {
      stop(sprintf("give '%s' or 'param' (its older name), not both", own), call. = FALSE)
    }
    return(.check_word_param(type, given[[own]], own))
  }
  .check_word_param(type, param, "param")
}

# Validates the weighting parameter of a substring-weighted type; `arg` is
# the name under which the user gave it.
.check_word_param <- function(type, param, arg = "param") {
  if (type == "constant") {
    if (!is.null(param)) .check_number(param, arg)
    return(0)
  }
  own <- .word_param_name(type)
  if (is.null(param)) {
    what <- switch(type, exponential = "the decay factor", spectrum = "the substring length",
                   boundrange = "the largest substring length")
    stop(sprintf("'%s' is required for the %s kernel (%s)", own, type, what), call. = FALSE)
  }
  switch(type,
         exponential = .check_number(param, arg, lower = 0, lower_open = TRUE),
         .check_number(param, arg, lower = 1, whole = TRUE))
}

# Warns when a spectrum length exceeds every sequence, so
# that every feature is empty: the kernel is then 0 throughout, which is
# rarely what was meant.  The usual cause is a character vector turned into a
# list, whose strings are then read as single tokens.
.warn_beyond_lengths <- function(type, param, lens) {
  # Only the spectrum weighting can leave every feature of non-empty
  # sequences empty (bounded range counts the single symbols too).
  if (type != "spectrum" || !length(lens) || max(lens) == 0L ||
      max(lens) >= ceiling(param)) {
    return(invisible())
  }
  arg <- .word_param_name(type)
  warning(sprintf(paste0("no sequence is as long as the %s length %s = %s, so every value is 0; ",
                         "if the sequences are strings in a list, each string is read as one token ",
                         "(pass a character vector to compare their characters)"),
                  type, arg, format(param)), call. = FALSE)
  invisible()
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
# sequences, the sequences spread over `threads` threads once the text is
# indexed (one thread: the serial entry).
.word_values <- function(text, seqs, type, param, threads = 1L) {
  n <- length(seqs)
  if (length(text) == 0L) return(numeric(n))
  text <- c(text, 10L)
  seqs <- unname(seqs)
  if (!is.null(threads) && threads > 1L && n > 1L) {
    return(.Call("wordkernel_threads", text, seqs, n, length(text), lengths(seqs),
                 match(type, .word_types), as.double(param), as.integer(threads),
                 PACKAGE = "tolmaric"))
  }
  .Call("wordkernel", text, seqs, n, length(text), lengths(seqs),
        match(type, .word_types), as.double(param), PACKAGE = "tolmaric")
}
