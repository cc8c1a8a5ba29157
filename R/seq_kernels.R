#' Sequence kernels for biology
#'
#' Kernels for aligned windows and for motifs with variants:
#' \code{weighted_degree_kernel()} compares sequences of one length position
#' by position, \code{mismatch_kernel()} counts k-mers up to \code{m}
#' mismatches, \code{gappy_pair_kernel()} counts pairs of k-mers with a gap,
#' and \code{revcomp = TRUE} (here and in \code{\link{substring_kernel}}'s
#' k-spectrum kernel) counts every DNA k-mer together with its reverse
#' complement. Each returns a kernel object, usable wherever one is
#' (\code{\link{kernel_matrix}} square and rectangular, \code{normalize},
#' \code{with_self}, \code{\link{self_kernel}}); by name,
#' \code{kernel_matrix(x, kernel = "mismatch", k = 5, m = 1)} and likewise
#' \code{"weighted_degree"} and \code{"gappy_pair"}.
#' \code{\link{kernel_features}} gives the explicit sparse features.
#'
#' @section Definitions:
#' \describe{
#'   \item{Weighted degree, degree \eqn{D}, shifts \eqn{S}}{for \code{x} and
#'     \code{y} of one length \eqn{L} (an error otherwise),
#'     \deqn{k(x, y) = \sum_{d=1}^{D} \beta_d \sum_{i=1}^{L-d+1} \Big[ I(x[i,d] = y[i,d])
#'       + \sum_{s=1}^{S} \delta_s \big( I(x[i+s,d] = y[i,d]) + I(x[i,d] = y[i+s,d]) \big) \Big]}{k(x, y) = sum_{d=1..D} beta_d sum_{i=1..L-d+1} [ I(x[i,d] = y[i,d]) + sum_{s=1..S} delta_s ( I(x[i+s,d] = y[i,d]) + I(x[i,d] = y[i+s,d]) ) ]}
#'     where \eqn{x[i,d]} is the substring of length \eqn{d} at position
#'     \eqn{i}, the shifted terms only where \eqn{i + s + d - 1 \le L},
#'     \eqn{\beta_d = 2(D - d + 1) / (D(D + 1))} and
#'     \eqn{\delta_s = 1 / (2(s + 1))}. \code{shifts = 0} is the weighted
#'     degree kernel without shifts.}
#'   \item{Mismatch \eqn{(k, m)}}{over an alphabet \eqn{A}:
#'     \eqn{\Phi_a(x)} is the number of k-mers \eqn{b} of \eqn{x} with
#'     Hamming distance \eqn{d(a, b) \le m}, for every \eqn{a \in A^k}, and
#'     \eqn{k(x, y) = \sum_a \Phi_a(x) \Phi_a(y)}. The alphabet is by default
#'     the symbols that occur in \code{x} and \code{y} together, so a
#'     rectangular matrix can differ from the same rows of a square one
#'     when \code{y} brings new symbols; fix it with \code{alphabet}.}
#'   \item{Gappy pair \eqn{(k, m)}}{features \eqn{(u, g, v)} with
#'     \eqn{|u| = |v| = k} and \eqn{0 \le g \le m}: \eqn{\Phi_{(u,g,v)}(x)}
#'     is the number of positions \eqn{i} with \eqn{x[i, k] = u} and
#'     \eqn{x[i + k + g, k] = v}, and \eqn{k(x, y) = \sum \Phi(x) \Phi(y)}.}
#'   \item{Reverse complement}{(\code{revcomp = TRUE}; DNA only: the
#'     symbols A, C, G, T, upper case, an error for any other) every k-mer
#'     feature is counted with its reverse complement over canonical
#'     features: \eqn{\Phi'(a) = \Phi(a) + \Phi(rc(a))} for each canonical
#'     \eqn{a} (the alphabetically smaller of \eqn{a} and \eqn{rc(a)}), so a
#'     palindromic k-mer (\eqn{a = rc(a)}) counts twice, and
#'     \eqn{k(x, y) = \sum_a \Phi'_a(x) \Phi'_a(y)} over canonical \eqn{a}.
#'     For the mismatch kernel \eqn{\Phi_a} is the mismatch count; for gappy
#'     pairs \eqn{rc((u, g, v)) = (rc(v), g, rc(u))}.}
#' }
#'
#' @section Computation:
#' The weighted degree kernel stores each sequence as bit-planes of its
#' codes and compares 64 positions per word operation: a pair costs
#' \eqn{(2S + 1)(\log_2|A| + D) L / 64} word operations. The k-mer kernels
#' enumerate their features once for the whole collection (the mismatch
#' kernel by a walk of the tree of k-mers that carries, per node, the
#' distinct k-mers still within the mismatch budget; the gappy pair and
#' reverse-complement features by sorted occurrence lists) and add the
#' products of each feature's counts into the matrix. All values are exact:
#' the k-mer kernels are whole numbers; the weighted degree kernel is a
#' fixed sum of whole-number counts times the weights. \code{threads}
#' splits the matrix by columns; results are identical for any number of
#' threads.
#'
#' @param degree The largest substring length \eqn{D}, a whole number >= 1.
#' @param shifts The largest shift \eqn{S}, a whole number >= 0.
#' @param k The k-mer length, a whole number >= 1.
#' @param m For \code{mismatch_kernel()}: the number of mismatches allowed,
#'   >= 0. For \code{gappy_pair_kernel()}: the largest gap, >= 0.
#' @param alphabet For \code{mismatch_kernel()}: \code{NULL} (the symbols
#'   that occur in the sequences of the call), or the alphabet: a character
#'   vector of single characters for character strings (e.g.
#'   \code{c("A", "C", "G", "T")}), of tokens for token sequences, or a
#'   numeric vector for code sequences. Every symbol of the sequences must
#'   be in it.
#' @param revcomp If \code{TRUE}, count every k-mer feature together with
#'   its reverse complement (DNA only), see Definitions.
#' @return A function of class \code{"tolmaric_kernel"}, see
#'   \code{\link{kernels}}.
#' @examples
#' x <- c(a = "ACGTACGTAC", b = "ACGTTCGTAC", c = "TTGTACGAAC")
#' wd <- weighted_degree_kernel(degree = 3, shifts = 1)
#' wd
#' wd(x)
#' kernel_matrix(x, kernel = "mismatch", k = 3, m = 1)
#' gappy_pair_kernel(k = 2, m = 1)(x, normalize = TRUE)
#' # the reverse complement of ACGTACGTAC is GTACGTACGT
#' kernel_matrix(c("ACGTACGTAC", "GTACGTACGT"), kernel = "spectrum", k = 3,
#'               revcomp = TRUE)
#' @seealso \code{\link{kernel_matrix}}, \code{\link{kernel_features}},
#'   \code{\link{read_fasta}}
#' @name sequence_kernels
NULL

#' @rdname sequence_kernels
#' @export
weighted_degree_kernel <- function(degree, shifts = 0) {
  degree <- .check_count(degree, "degree", 1)
  shifts <- .check_count(shifts, "shifts", 0)
  .new_kernel(list(kind = "weighted_degree", degree = degree, shifts = shifts))
}

#' @rdname sequence_kernels
#' @export
mismatch_kernel <- function(k, m, alphabet = NULL, revcomp = FALSE) {
  k <- .check_count(k, "k", 1)
  m <- .check_count(m, "m", 0)
  .check_flag(revcomp, "revcomp")
  if (!is.null(alphabet)) {
    ok <- (is.character(alphabet) || (is.numeric(alphabet) && !is.object(alphabet))) &&
      length(alphabet) >= 1L && !anyNA(alphabet) && !anyDuplicated(alphabet)
    if (ok && is.double(alphabet)) ok <- all(is.finite(alphabet) & alphabet == trunc(alphabet))
    if (!ok) {
      stop("'alphabet' must be NULL or a vector of distinct symbols (characters, tokens or whole-number codes) without NA",
           call. = FALSE)
    }
    if (revcomp) stop("give 'alphabet' or 'revcomp = TRUE', not both: reverse complements fix the alphabet A, C, G, T",
                      call. = FALSE)
  }
  .new_kernel(list(kind = "mismatch", k = k, m = m, alphabet = alphabet, revcomp = revcomp))
}

#' @rdname sequence_kernels
#' @export
gappy_pair_kernel <- function(k, m, revcomp = FALSE) {
  k <- .check_count(k, "k", 1)
  m <- .check_count(m, "m", 0)
  .check_flag(revcomp, "revcomp")
  .new_kernel(list(kind = "gappy_pair", k = k, m = m, revcomp = revcomp))
}

# The kernels of this file by kind, with their constructor and the name a
# kernel is given by in kernel_matrix(kernel = ).
.seq_kinds <- c("weighted_degree", "mismatch", "gappy_pair", "rc_spectrum")
.seq_names <- c("weighted_degree", "mismatch", "gappy_pair")
.is_seq_kernel <- function(kdef) kdef$kind %in% .seq_kinds

.seq_constructor <- function(kind) {
  switch(kind, weighted_degree = weighted_degree_kernel, mismatch = mismatch_kernel,
         gappy_pair = gappy_pair_kernel,
         rc_spectrum = function(k) substring_kernel("spectrum", k = k, revcomp = TRUE))
}

.check_count <- function(x, arg, lower) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) && x >= lower &&
    x == trunc(x) && x <= 1e6
  if (!ok) {
    stop(sprintf("'%s' must be a whole number >= %d, not %s", arg, lower,
                 if (is.numeric(x) && length(x) == 1L) format(x) else .describe(x)), call. = FALSE)
  }
  as.integer(x)
}

.seq_label <- function(kdef) {
  rc <- if (isTRUE(kdef$revcomp)) ", with reverse complements" else ""
  switch(kdef$kind,
         weighted_degree = sprintf("<tolmaric kernel> weighted degree, degree = %d, shifts = %d",
                                   kdef$degree, kdef$shifts),
         mismatch = sprintf("<tolmaric kernel> mismatch, k = %d, m = %d%s%s", kdef$k, kdef$m,
                            if (is.null(kdef$alphabet)) "" else
                              sprintf(", alphabet of %d symbols", length(kdef$alphabet)), rc),
         gappy_pair = sprintf("<tolmaric kernel> gappy pairs, k = %d, gaps up to %d%s", kdef$k,
                              kdef$m, rc),
         rc_spectrum = sprintf("<tolmaric kernel> k-spectrum with reverse complements, k = %d",
                               kdef$k))
}

# A definition list of this file checked by its constructor.
.check_seq_def <- function(kdef, bad) {
  args <- kdef[setdiff(names(kdef), "kind")]
  f <- .seq_constructor(kdef$kind)
  args <- args[intersect(names(args), names(formals(f)))]
  out <- tryCatch(do.call(f, args), error = function(e) bad(sprintf("its %s", conditionMessage(e))))
  attr(out, "kdef")
}

# The entry's kind code and parameters.
.seq_call <- function(kdef) {
  switch(kdef$kind,
         weighted_degree = list(kind = 1L, p1 = kdef$degree, p2 = kdef$shifts, revcomp = FALSE),
         rc_spectrum = list(kind = 2L, p1 = kdef$k, p2 = 0L, revcomp = TRUE),
         mismatch = list(kind = 3L, p1 = kdef$k, p2 = kdef$m, revcomp = kdef$revcomp),
         gappy_pair = list(kind = 4L, p1 = kdef$k, p2 = kdef$m, revcomp = kdef$revcomp))
}

.dna <- c("A", "C", "G", "T")

# Codes the key records of a call for a kernel of this file: a list with
# the integer code vectors (0 .. size - 1), the alphabet's keys in code
# order, its size and the kind of keys ("chars", "tokens", "codes").
.seq_codes <- function(recs, kdef, kind) {
  keys <- lapply(recs, `[[`, "keys")
  tok <- vapply(recs, `[[`, logical(1), "tokens")
  lens <- lengths(keys)
  if (any(tok) && any(!tok & lens > 0L)) {
    stop("sequences of tokens cannot be mixed with character strings or symbol codes in one call",
         call. = FALSE)
  }
  pooled <- unlist(keys, use.names = FALSE)
  if (is.null(pooled)) pooled <- integer(0)
  given <- if (isTRUE(kdef$revcomp) || kdef$kind == "rc_spectrum") .dna else kdef$alphabet
  if (is.null(given)) {
    alphabet <- if (is.character(pooled)) sort(unique(pooled), method = "radix") else sort(unique(pooled))
  } else {
    alphabet <- given
    if (kind == "chars") {
      if (!is.character(given) || any(nchar(given, "chars") != 1L)) {
        stop("for character strings, 'alphabet' must hold single characters", call. = FALSE)
      }
      alphabet <- vapply(enc2utf8(given), utf8ToInt, 0L, USE.NAMES = FALSE)
    } else if (kind == "tokens" && !is.character(given)) {
      stop("for token sequences, 'alphabet' must be a character vector of tokens", call. = FALSE)
    } else if (kind == "codes" && !is.numeric(given)) {
      stop("for code sequences, 'alphabet' must be a numeric vector of codes", call. = FALSE)
    }
  }
  codes <- match(pooled, alphabet) - 1L
  if (anyNA(codes)) {
    bad <- pooled[which(is.na(codes))[1L]]
    shown <- if (kind == "chars") intToUtf8(bad) else format(bad)
    if (!is.null(given) && identical(given, .dna)) {
      stop(sprintf("reverse complements need DNA sequences of A, C, G and T only (upper case), not \"%s\"",
                   shown), call. = FALSE)
    }
    stop(sprintf("the symbol \"%s\" is not in 'alphabet'", shown), call. = FALSE)
  }
  ends <- cumsum(lens)
  seqs <- lapply(seq_along(lens), function(i) codes[seq.int(ends[i] - lens[i] + 1L, length.out = lens[i])])
  list(seqs = seqs, alphabet = alphabet, size = max(1L, length(alphabet)))
}

# .seq_codes() for strings in dense codes (from .strings_codes()): the same
# codes, sizes and alphabet as .seq_codes() of their records with the
# kind "chars"; NULL where .seq_codes() is left to name a fault (a symbol
# not in the given alphabet, an alphabet that is not of single characters).
.seq_codes_strings <- function(coded, kdef) {
  given <- if (isTRUE(kdef$revcomp) || kdef$kind == "rc_spectrum") .dna else kdef$alphabet
  if (is.null(given)) {
    return(list(seqs = coded$seqs, alphabet = coded$alphabet, size = max(1L, coded$size)))
  }
  if (!is.character(given) || !isTRUE(all(nchar(given, "chars") == 1L))) return(NULL)
  alphabet <- vapply(enc2utf8(given), utf8ToInt, 0L, USE.NAMES = FALSE)
  map <- match(coded$alphabet, alphabet) - 1L
  if (anyNA(map)) return(NULL)
  list(seqs = lapply(coded$seqs, function(s) map[s + 1L]), alphabet = alphabet,
       size = max(1L, length(alphabet)))
}

.key_kind <- function(x, recs) {
  if (is.character(x)) return("chars")
  keys <- unlist(lapply(recs, `[[`, "keys"), use.names = FALSE)
  if (is.character(keys)) "tokens" else "codes"
}

# The weighted degree kernel needs sequences of one length.
.check_one_length <- function(seqs) {
  lens <- lengths(seqs)
  if (length(lens) && any(lens != lens[1L])) {
    i <- which(lens != lens[1L])[1L]
    stop(sprintf("the weighted degree kernel needs sequences of one length: sequence %d has %d symbols, sequence 1 has %d",
                 i, lens[i], lens[1L]), call. = FALSE)
  }
}

.seq_entry <- function(seqs, nx, kdef, size, self_only, threads, progress = FALSE) {
  a <- .seq_call(kdef)
  .Call("seqkernel_matrix", seqs, nx, a$kind, a$p1, a$p2, as.integer(size), a$revcomp,
        self_only, as.integer(threads), progress, PACKAGE = "tolmaric")
}

# kernel_matrix() for the kernels of this file, from the checked inputs of
# .matrix_inputs().
.seq_kernel_matrix <- function(x, y, inp, kdef, normalize, with_self, threads,
                               progress = FALSE) {
  symmetric <- inp$symmetric
  nx <- inp$nx
  ny <- inp$ny
  coded <- if (!is.null(inp$coded)) .seq_codes_strings(inp$coded, kdef)
  if (is.null(coded)) {
    recs <- if (is.null(inp$coded)) c(inp$rx, inp$ry)
            else c(.sequence_collection(x, "x"), if (!symmetric) .sequence_collection(y, "y"))
    coded <- .seq_codes(recs, kdef, .key_kind(x, recs))
  }
  seqs <- coded$seqs
  if (kdef$kind == "weighted_degree") .check_one_length(seqs)
  # The matrix, and its normalised copy.
  .check_matrix_memory(nx, ny, 8 * as.double(nx) * ny * (1 + normalize))
  progress <- progress && as.double(nx) * ny >= .progress_threshold
  m <- .seq_entry(seqs, if (symmetric) NA_integer_ else nx, kdef, coded$size, FALSE, threads,
                  progress)
  if (symmetric) {
    self_x <- self_y <- diag(m)
  } else {
    self <- attr(m, "self")
    attr(m, "self") <- NULL
    self_x <- self[seq_len(nx)]
    self_y <- self[nx + seq_len(ny)]
  }
  dx <- if (is.null(inp$dx)) self_x else inp$dx[[1L]]
  dy <- if (!is.null(inp$dy)) inp$dy[[1L]] else if (symmetric) dx else self_y
  if (normalize) m <- .normalize(m, dx, dy)
  .label_matrix(m, x, y, dx, dy, with_self)
}

# self_kernel() for the kernels of this file.
.seq_self_kernel <- function(x, kdef, threads) {
  coded <- .strings_codes(x)
  if (!is.null(coded)) coded <- .seq_codes_strings(coded, kdef)
  if (is.null(coded)) {
    recs <- .sequence_collection(x, "x")
    return(stats::setNames(.seq_self_values(recs, kdef, threads, .key_kind(x, recs)), names(x)))
  }
  if (kdef$kind == "weighted_degree") .check_one_length(coded$seqs)
  stats::setNames(.seq_entry(coded$seqs, NA_integer_, kdef, coded$size, TRUE, threads), names(x))
}

# The self-kernels of key records.  Without the input, the kind of keys
# that matters (how a given alphabet is read) follows the alphabet: single
# characters are read as characters, numbers as codes.
.seq_self_values <- function(recs, kdef, threads, kind = NULL) {
  if (is.null(kind)) {
    tok <- any(vapply(recs, `[[`, logical(1), "tokens"))
    kind <- if (tok) "tokens" else if (is.numeric(kdef$alphabet)) "codes" else "chars"
  }
  coded <- .seq_codes(recs, kdef, kind)
  if (kdef$kind == "weighted_degree") .check_one_length(coded$seqs)
  .seq_entry(coded$seqs, NA_integer_, kdef, coded$size, TRUE, threads)
}

#' Explicit sparse features of a kernel
#'
#' Returns the features \eqn{\Phi} of a kernel as a sparse matrix, one row
#' per sequence and one named column per feature, so that
#' \code{Matrix::tcrossprod(kernel_features(x, kern))} equals
#' \code{kernel_matrix(x, kernel = kern)}: exactly for the k-spectrum
#' (with or without reverse complements), mismatch and gappy pair kernels
#' (whole-number counts), within rounding for the weighted degree kernel.
#'
#' Columns are named after their feature: the k-mer (characters pasted, tokens
#' joined by a space, codes joined by a comma); for gappy pairs
#' \code{"u|g|v"} (e.g. \code{"AC|2|GT"}); for the weighted degree kernel
#' the position and the substring, \code{"i:u"} (e.g. \code{"3:ACG"}), whose
#' value is \eqn{\sqrt{\beta_{|u|}}}{sqrt(beta_|u|)} where \code{u} starts at
#' position \code{i} (only without shifts: the shifted kernel has no such
#' features). With reverse complements each column is a canonical k-mer.
#' Columns are in the order of their codes (sorted by symbol), except for
#' the weighted degree features (by length, position and first occurrence)
#' and the plain k-spectrum features (see \code{\link{spectrum_features}},
#' which this calls).
#'
#' @param x The sequences, as for \code{\link{kernel_matrix}}.
#' @param kernel A kernel object: \code{\link{mismatch_kernel}},
#'   \code{\link{gappy_pair_kernel}}, \code{\link{weighted_degree_kernel}}
#'   without shifts, or \code{substring_kernel("spectrum", k)} (with or
#'   without \code{revcomp}); or its name with parameters in \code{...}.
#' @param ... Parameters of a kernel given by name (\code{m}, \code{degree},
#'   \code{shifts}, \code{alphabet}, \code{revcomp}).
#' @param k The k-mer length of a kernel given by name (a formal argument, so
#'   that \code{k = } is not taken as a partial \code{kernel = }).
#' @param columns Optional column names (e.g. \code{colnames()} of the
#'   features of a training set): the result has exactly these columns, in
#'   this order, zero where a feature does not occur, without the features
#'   that are not listed.
#' @return A \code{Matrix} \code{"dgCMatrix"} with \code{length(x)} rows
#'   (named after \code{x}).
#' @examples
#' x <- c(a = "ACGTTGCA", b = "ACGATGCA", c = "TTTTACGT")
#' f <- kernel_features(x, mismatch_kernel(k = 3, m = 1))
#' dim(f)
#' all.equal(as.matrix(Matrix::tcrossprod(f)),
#'           kernel_matrix(x, kernel = "mismatch", k = 3, m = 1), check.attributes = FALSE)
#' kernel_features(x, gappy_pair_kernel(k = 1, m = 1))[, 1:6]
#' # test sequences in the columns of the training features
#' kernel_features("ACGTACGT", mismatch_kernel(k = 3, m = 1), columns = colnames(f))
#' @seealso \code{\link{sequence_kernels}}, \code{\link{spectrum_features}}
#' @export
kernel_features <- function(x, kernel, ..., k = NULL, columns = NULL) {
  kdef <- .resolve_kernel(kernel, .kernel_args(list(...), k, NULL))
  if (!is.null(columns) && (!is.character(columns) || anyNA(columns))) {
    stop(sprintf("'columns' must be a character vector of feature names, not %s", .describe(columns)),
         call. = FALSE)
  }
  if (kdef$kind == "substring" && kdef$type == "spectrum" && kdef$param == trunc(kdef$param)) {
    return(spectrum_features(x, kdef$param, columns = columns))
  }
  if (!.is_seq_kernel(kdef) || (kdef$kind == "weighted_degree" && kdef$shifts > 0L)) {
    stop(sprintf("no explicit features for the kernel %s; features exist for the k-spectrum (whole k), mismatch, gappy pair and weighted degree (without shifts) kernels",
                 sub("^<tolmaric kernel> ", "", .kernel_label(kdef))), call. = FALSE)
  }
  coded <- .strings_codes(x)
  if (!is.null(coded)) coded <- .seq_codes_strings(coded, kdef)
  if (is.null(coded)) {
    recs <- .sequence_collection(x, "x")
    kind <- .key_kind(x, recs)
    coded <- .seq_codes(recs, kdef, kind)
  } else {
    kind <- "chars"
  }
  p <- if (kdef$kind == "weighted_degree") {
    .check_one_length(coded$seqs)
    .wd_features(coded, kdef$degree, kind)
  } else {
    a <- .seq_call(kdef)
    f <- .Call("seqkernel_features", coded$seqs, a$kind, a$p1, a$p2, as.integer(coded$size),
               a$revcomp, PACKAGE = "tolmaric")
    .feature_matrix(f, length(coded$seqs), coded$alphabet, kind, kdef$kind == "gappy_pair")
  }
  if (!is.null(columns)) p <- .align_columns(p, columns)
  rownames(p) <- names(x)
  p
}

# The names of k-mers given as a matrix of codes (one column per k-mer).
.code_names <- function(lab, alphabet, kind) {
  if (!length(lab)) return(character(0))
  keys <- matrix(alphabet[lab + 1L], nrow = nrow(lab))
  parts <- lapply(seq_len(nrow(keys)), function(j) keys[j, ])
  switch(kind,
         chars = do.call(paste0, lapply(parts, intToUtf8, multiple = TRUE)),
         tokens = do.call(paste, c(parts, sep = " ")),
         codes = do.call(paste, c(lapply(parts, sprintf, fmt = "%.0f"), sep = ",")))
}

.feature_matrix <- function(f, n, alphabet, kind, gapped) {
  lab <- f$label
  names <- if (gapped) {
    k <- nrow(lab) / 2
    paste(.code_names(lab[seq_len(k), , drop = FALSE], alphabet, kind), f$gap,
          .code_names(lab[k + seq_len(k), , drop = FALSE], alphabet, kind), sep = "|")
  } else {
    .code_names(lab, alphabet, kind)
  }
  if (!ncol(lab)) names <- character(0)
  p <- Matrix::sparseMatrix(i = f$i, p = f$p, x = f$x, dims = c(n, ncol(lab)), index1 = FALSE)
  colnames(p) <- names
  p
}

# The position-specific k-mer features of the weighted degree kernel
# without shifts: for each length d and position i, one column per distinct
# substring, valued sqrt(beta_d).
.wd_features <- function(coded, degree, kind) {
  seqs <- coded$seqs
  n <- length(seqs)
  L <- if (n) length(seqs[[1L]]) else 0L
  codes <- matrix(unlist(seqs, use.names = FALSE), nrow = n, ncol = L, byrow = TRUE)
  beta <- 2 * (degree - seq_len(degree) + 1) / (degree * (degree + 1))
  ii <- jj <- list()
  xx <- list()
  nm <- list()
  ncol <- 0L
  for (d in seq_len(min(degree, L))) {
    for (i in seq_len(L - d + 1L)) {
      id <- codes[, i]
      for (t in seq_len(d - 1L)) {
        pair <- id * coded$size + codes[, i + t]
        id <- match(pair, unique(pair))
      }
      id <- match(id, unique(id))
      first <- which(!duplicated(id))
      lab <- t(codes[first, i:(i + d - 1L), drop = FALSE])
      key <- length(nm) + 1L
      ii[[key]] <- seq_len(n)
      jj[[key]] <- ncol + id
      xx[[key]] <- rep(sqrt(beta[d]), n)
      nm[[key]] <- paste0(i, ":", .code_names(lab, coded$alphabet, kind))
      ncol <- ncol + length(first)
    }
  }
  p <- Matrix::sparseMatrix(i = unlist(ii), j = unlist(jj), x = unlist(xx), dims = c(n, ncol))
  colnames(p) <- unlist(nm)
  p
}

#' Read sequences from a FASTA file
#'
#' A small reader in base R: records start with a \code{>} line whose first
#' word is the name (the rest, a description, is kept in the attribute
#' \code{"description"}); sequence lines up to the next record are joined;
#' blank lines and spaces are dropped; \code{;} comment lines are skipped.
#' Objects of sequence classes of other packages (such as XStringSet) can be
#' given to the kernels through \code{as.character()}.
#'
#' @param path The file (plain or compressed, anything \code{readLines()}
#'   reads), or a connection.
#' @param upper If \code{TRUE} (the default), sequences are turned to upper
#'   case, so that soft-masked (lower-case) bases count as the others.
#' @return A named character vector of sequences.
#' @examples
#' f <- tempfile(fileext = ".fa")
#' writeLines(c(">s1 first sequence", "ACGT", "acgt", ">s2", "GGCC"), f)
#' read_fasta(f)
#' @export
read_fasta <- function(path, upper = TRUE) {
  .check_flag(upper, "upper")
  lines <- readLines(path, warn = FALSE)
  lines <- sub("\r$", "", lines)
  lines <- lines[!grepl("^;", lines)]
  head <- grepl("^>", lines)
  if (!any(head)) {
    if (any(nzchar(trimws(lines)))) stop("no FASTA record: no line starts with '>'", call. = FALSE)
    return(stats::setNames(character(0), character(0)))
  }
  if (any(nzchar(trimws(lines[seq_len(which(head)[1L] - 1L)])))) {
    stop("sequence lines before the first '>' line", call. = FALSE)
  }
  rec <- cumsum(head)
  body <- !head & rec > 0L
  title <- sub("^>\\s*", "", lines[head])
  nms <- sub("\\s.*$", "", title)
  desc <- ifelse(grepl("\\s", title), sub("^\\S*\\s+", "", title), "")
  parts <- gsub("\\s", "", lines[body])
  seqs <- vapply(split(parts, factor(rec[body], levels = seq_along(nms))),
                 paste, "", collapse = "")
  if (upper) seqs <- toupper(seqs)
  out <- stats::setNames(unname(seqs), nms)
  if (any(nzchar(desc))) attr(out, "description") <- desc
  out
}
