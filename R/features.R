#' k-mer count features of a collection of sequences
#'
#' Returns the sparse matrix of k-mer counts: one row per sequence, one column
#' per distinct substring of length \code{k} (a k-mer) that occurs in any of
#' them, holding the number of its occurrences (overlapping ones included).
#' These are the explicit features of the k-spectrum kernel:
#' \code{Matrix::tcrossprod(spectrum_features(x, k))} equals
#' \code{kernel_matrix(x, kernel = "spectrum", k = k)} exactly, and with a
#' range \code{k = 1:n} it equals the bounded-range kernel
#' \code{kernel_matrix(x, kernel = "boundrange", k = n)}. So the kernels can
#' feed linear learners and any sparse-matrix tool directly.
#'
#' @param x The sequences: a character vector (each string a sequence of
#'   characters), or a list of whole-number code vectors or of token vectors.
#' @param k The k-mer length: a positive whole number, or an ascending range
#'   such as \code{1:3}, which gives the blocks of each length side by side.
#' @param columns Optional column names (e.g. \code{colnames()} of the
#'   features of a training set): the result then has exactly these columns,
#'   in this order, with zero counts for k-mers that do not occur and without
#'   the k-mers that are not listed. Without it, the columns are the k-mers
#'   in order of first occurrence, and depend on the sequences; compute the
#'   features of training and test sequences in one call, or pass the
#'   training columns here, so that they share columns.
#' @return A \code{Matrix} \code{"dgCMatrix"} with \code{length(x)} rows
#'   (named after \code{x}) and one column per k-mer, named by the k-mer: the
#'   substring itself for character strings, the tokens joined by a space for
#'   token vectors, the codes joined by a comma for code vectors. A warning
#'   says so when \code{k} exceeds every sequence (no features; often a
#'   character vector turned into a list, whose strings are then tokens).
#' @examples
#' x <- c(a = "banana", b = "bandana", c = "cabana")
#' f <- spectrum_features(x, 2)
#' f
#' all.equal(as.matrix(Matrix::tcrossprod(f)),
#'           kernel_matrix(x, kernel = "spectrum", k = 2), check.attributes = FALSE)
#' spectrum_features(list(c("the", "cat"), c("the", "cat", "sat")), 1:2)
#' # test sequences in the columns of the training features
#' spectrum_features("ananas", 2, columns = colnames(f))
#' @seealso \code{\link{kernel_matrix}}, \code{\link{word_kernel}}
#' @export
spectrum_features <- function(x, k, columns = NULL) {
  kr <- .check_lengths(k)
  if (!is.null(columns) && (!is.character(columns) || anyNA(columns))) {
    stop(sprintf("'columns' must be a character vector of k-mer names, not %s", .describe(columns)),
         call. = FALSE)
  }
  recs <- .sequence_collection(x, "x")
  coded <- .dense_codes(recs)$seqs
  keys <- unlist(lapply(recs, `[[`, "keys"), use.names = FALSE)
  kind <- if (is.character(x)) "chars" else if (is.character(keys)) "tokens" else "codes"
  .warn_beyond_lengths("spectrum", kr[1L], lengths(coded))
  blocks <- lapply(seq.int(kr[1L], kr[2L]), function(len) {
    p <- .spectrum_profiles(unname(coded), len)
    colnames(p) <- .kmer_names(keys, attr(p, "first"), len, kind)
    attr(p, "first") <- NULL
    p
  })
  p <- if (length(blocks) == 1L) blocks[[1L]] else do.call(cbind, blocks)
  if (!is.null(columns)) p <- .align_columns(p, columns)
  rownames(p) <- names(x)
  p
}

# Names of k-mers of length `len` that start at the positions `first` of the
# concatenated keys.
.kmer_names <- function(keys, first, len, kind) {
  if (!length(first)) return(character(0))
  parts <- lapply(seq_len(len) - 1L, function(j) keys[first + j])
  switch(kind,
         chars = do.call(paste0, lapply(parts, intToUtf8, multiple = TRUE)),
         tokens = do.call(paste, c(parts, sep = " ")),
         codes = do.call(paste, c(lapply(parts, sprintf, fmt = "%.0f"), sep = ",")))
}

# The columns of p rearranged to `columns`: zero columns for names p lacks,
# p's columns not listed dropped.
.align_columns <- function(p, columns) {
  # The entries of a dgCMatrix: row p@i + 1, column by the column pointers p@p.
  j <- rep.int(seq_len(ncol(p)), diff(p@p))
  to <- match(colnames(p), columns)[j]
  keep <- !is.na(to)
  out <- Matrix::sparseMatrix(i = p@i[keep] + 1L, j = to[keep], x = p@x[keep],
                              dims = c(nrow(p), length(columns)))
  colnames(out) <- columns
  out
}
