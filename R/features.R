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
#'   substring itself for character strings (and factors, by their labels),
#'   the tokens joined by a space for token vectors (a space or backslash
#'   inside a token escaped by a backslash, so that different k-mers never
#'   share a name: tokens \code{"a b"} then \code{"c"} give
#'   \code{"a\\ b c"}), the codes joined by a comma for code vectors;
#'   names in \code{columns} must be distinct. A warning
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
  if (!is.null(columns) && anyDuplicated(columns)) {
    stop(sprintf("'columns' names \"%s\" more than once; each k-mer has one column",
                 columns[anyDuplicated(columns)]), call. = FALSE)
  }
  strings <- .strings_codes(x)
  if (is.null(strings)) {
    recs <- .sequence_collection(x, "x")
    coded <- .dense_codes(recs)$seqs
    keys <- unlist(lapply(recs, `[[`, "keys"), use.names = FALSE)
  } else {
    coded <- strings$seqs
    keys <- .strings_keys(strings)
  }
  # (a factor is its labels, as everywhere)
  kind <- if (is.character(x) || is.factor(x)) "chars" else if (is.character(keys)) "tokens" else "codes"
  if (kind == "tokens") keys <- .escape_tokens(keys)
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

# Tokens as they appear in k-mer names: a backslash doubled and a space
# escaped by a backslash, so that names joined by spaces cannot collide
# ("a b" then "c" is "a\\ b c", "a" then "b c" is "a b\\ c").
.escape_tokens <- function(tokens) {
  special <- grepl("[\\ ]", tokens)
  if (any(special)) {
    tokens[special] <- gsub(" ", "\\ ", gsub("\\", "\\\\", tokens[special], fixed = TRUE),
                            fixed = TRUE)
  }
  tokens
}

# Names of k-mers of length `len` that start at the positions `first` of the
# concatenated keys (tokens escaped).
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

# ---- The k-spectrum route of kernel_matrix(): k-mer profiles ----------------

# Whether the k-spectrum matrix comes from k-mer profiles: on the row route
# (options(tolmaric.matrix_route = "rows")) unless
# options(tolmaric.spectrum_profiles = FALSE); self_kernel() takes them
# whatever the route.
.profile_route <- function(kdef) {
  kdef$kind == "substring" && kdef$type == "spectrum" &&
    isTRUE(getOption("tolmaric.spectrum_profiles", TRUE))
}

# The k-spectrum kernel matrix from k-mer count profiles: with P the sparse
# matrix of the counts of every substring of length k in every sequence,
# the kernel is P %*% t(P).  The counts and their products are whole numbers
# far below 2^53, so every entry equals the index-based value exactly; this
# route is linear in the total length plus the sparse product, where the
# row-wise route is quadratic in the number of sequences.  A fractional k
# counts the substrings of length ceiling(k), as the weighting does.
# Returns the matrix and the self-kernels of the rows and columns in the
# shape of every route (see .route_matrices()).  One serial product: `cl`
# and `cores` only get a message that they are not used.
.profile_matrix <- function(job, cl, cores) {
  if (!is.null(cl) || cores > 1L) {
    message("the k-spectrum matrix is one serial sparse product of k-mer profiles, so 'cores' and 'cl' are not used (options(tolmaric.spectrum_profiles = FALSE) computes it row by row on them)")
  }
  k <- ceiling(job$kdef$param)
  px <- .spectrum_profiles(c(job$x, job$y), k)
  nx <- length(job$x)
  if (job$symmetric) {
    m <- as.matrix(Matrix::tcrossprod(px))
    dx <- dy <- diag(m)
  } else {
    py <- px[nx + seq_along(job$y), , drop = FALSE]
    px <- px[seq_len(nx), , drop = FALSE]
    m <- as.matrix(Matrix::tcrossprod(px, py))
    dx <- Matrix::rowSums(px * px)
    dy <- Matrix::rowSums(py * py)
  }
  dimnames(m) <- NULL
  storage.mode(m) <- "double"
  list(mats = list(m), dx = list(as.double(dx)), dy = list(as.double(dy)), normalized = FALSE)
}

# Sparse count matrix (sequences x distinct k-mers) of coded sequences.
# A k-mer gets its id by k - 1 rounds of pairing the id of its prefix with
# its next symbol and renumbering the pairs densely, so ids stay exact
# whatever k and the alphabet.  Ids follow the first occurrence of each
# k-mer; the attribute "first" holds, per column, the start of that
# occurrence in the concatenated sequences (1-based).
.spectrum_profiles <- function(seqs, k) {
  lens <- lengths(seqs)
  symbols <- unlist(seqs, use.names = FALSE)
  starts <- owner <- integer(0)
  if (k <= max(c(0, lens))) {
    first <- cumsum(c(1L, lens))[seq_along(lens)]
    kmers_per_seq <- as.integer(pmax(lens - k + 1, 0))
    starts <- sequence(kmers_per_seq) + rep.int(first - 1L, kmers_per_seq)
    owner <- rep.int(seq_along(seqs), kmers_per_seq)
  }
  id <- symbols[starts]
  base <- max(c(0, symbols)) + 1
  j <- 1
  while (j < k && length(id)) {
    pair <- id * base + symbols[starts + j]
    id <- match(pair, unique(pair))
    j <- j + 1
  }
  if (length(id)) id <- match(id, unique(id))
  p <- Matrix::sparseMatrix(i = owner, j = id, x = rep(1, length(id)),
                            dims = c(length(seqs), if (length(id)) max(id) else 0L))
  attr(p, "first") <- starts[!duplicated(id)]
  p
}
