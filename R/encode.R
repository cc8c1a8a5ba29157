# Turning R inputs into symbol sequences.
#
# Every exported function accepts the same forms:
#  - a character string: the sequence of its characters (Unicode code points);
#  - a vector of whole numbers (integer or double): the sequence of those codes;
#  - a character vector of tokens (for a single sequence: a character vector
#    whose length is not one; inside a list: any character vector) or a factor.
# A collection of sequences is a character vector (one string per sequence)
# or a list whose elements are code vectors or token vectors.
#
# All sequences of one call are then coded with one shared dense symbol map:
# the distinct keys, sorted, become 0, 1, ..., m - 1.  Sorting keeps the
# order of numeric codes, so results do not depend on how codes are spread.

# Keys of one sequence given as a list element or a string: returns a list
# with `keys` (integer/double for characters and codes, character for tokens)
# and `tokens` (TRUE for tokens).
.element_keys <- function(x, what, string_is_chars) {
  if (is.factor(x)) x <- as.character(x)
  if (is.character(x)) {
    if (anyNA(x)) {
      stop(sprintf("%s contains NA at position %d", what, which(is.na(x))[1L]),
           call. = FALSE)
    }
    if (string_is_chars) {
      cp <- utf8ToInt(.as_utf8(x))
      if (anyNA(cp)) .invalid_text(what)
      return(list(keys = cp, tokens = FALSE))
    }
    return(list(keys = enc2utf8(x), tokens = TRUE))
  }
  if (is.numeric(x) && !is.object(x)) {
    x <- as.vector(x)
    bad <- which(is.na(x))
    if (length(bad)) {
      stop(sprintf("%s contains %s at position %d", what, if (is.nan(x[bad[1L]])) "NaN" else "NA",
                   bad[1L]), call. = FALSE)
    }
    if (is.double(x)) {
      bad <- which(!is.finite(x) | x != trunc(x))
      if (length(bad)) {
        stop(sprintf("%s must hold whole-number symbol codes; position %d is %s",
                     what, bad[1L], format(x[bad[1L]])), call. = FALSE)
      }
    }
    return(list(keys = x, tokens = FALSE))
  }
  if (is.null(x)) return(list(keys = integer(0), tokens = FALSE))
  stop(sprintf("%s must be a character string, a vector of whole-number codes or a vector of tokens, not %s",
               what, .describe(x)), call. = FALSE)
}

# Strings as UTF-8 bytes.  In a UTF-8 session a string of native encoding
# already is; enc2utf8() would only copy it into a new, re-marked string,
# which for long texts costs more than reading its characters.  In any other
# session a native string is converted from the session's encoding with
# iconv(), which gives NA for bytes that are not valid there (enc2utf8()
# would turn them into "<e9>"-style escapes), so that they are reported as
# invalid text.
.as_utf8 <- function(x) {
  enc <- Encoding(x)
  utf8_session <- isTRUE(l10n_info()[["UTF-8"]])
  native <- enc == "unknown" & !utf8_session
  if (any(native)) x[native] <- iconv(x[native], "", "UTF-8")
  copy <- enc != "UTF-8" & enc != "unknown"
  if (any(copy)) x[copy] <- enc2utf8(x[copy])
  x
}

# The error for a string that is not valid text: invalid UTF-8, or bytes
# that are not valid in the encoding of a session that is not UTF-8.
.invalid_text <- function(what) {
  codeset <- l10n_info()[["codeset"]]
  how <- if (isTRUE(l10n_info()[["UTF-8"]]) || is.null(codeset)) {
    "is not valid UTF-8 text"
  } else {
    sprintf("is not valid UTF-8 text, nor valid in this session's encoding (%s); declare its encoding with Encoding() or convert it with iconv()",
            codeset)
  }
  stop(sprintf("%s %s", what, how), call. = FALSE)
}

# One sequence given on its own (the `x`, `y` of gap_kernel, the `text` of
# word_kernel): a single string is characters, other character vectors are
# tokens, a list of length one holds one element in the collection sense.
.single_sequence <- function(x, arg) {
  if (is.list(x) && !is.object(x)) {
    if (length(x) != 1L) {
      stop(sprintf("'%s' must be one sequence; a list here must have exactly one element, not %d",
                   arg, length(x)), call. = FALSE)
    }
    return(.element_keys(x[[1L]], sprintf("'%s'", arg), string_is_chars = FALSE))
  }
  if (is.factor(x)) x <- as.character(x)
  .element_keys(x, sprintf("'%s'", arg),
                string_is_chars = is.character(x) && length(x) == 1L)
}

# A collection of sequences: a character vector (each string a sequence of
# characters) or a list of code or token vectors.  Returns a list of key
# records, named after the input's names.
.sequence_collection <- function(x, arg) {
  if (is.factor(x)) x <- as.character(x)
  # Sets of sequences of other packages (S4 classes such as the DNA string
  # sets of sequence libraries) are taken as their strings.
  if (isS4(x)) {
    cx <- tryCatch(as.character(x), error = function(e) NULL)
    if (is.character(cx) && length(cx) == length(x)) x <- cx
  }
  if (is.character(x)) {
    bad <- which(is.na(x))
    if (length(bad)) {
      stop(sprintf("'%s' contains NA at element %d", arg, bad[1L]), call. = FALSE)
    }
    # Each string its characters, all strings at once.
    # A string iconv() could not convert is NA, and utf8ToInt(NA) is NA.
    cps <- lapply(.as_utf8(x), utf8ToInt)
    bad <- which(vapply(cps, anyNA, NA))
    if (length(bad)) .invalid_text(sprintf("element %d of '%s'", bad[1L], arg))
    out <- lapply(cps, function(cp) list(keys = cp, tokens = FALSE))
  } else if (is.list(x) && !is.object(x)) {
    out <- lapply(seq_along(x), function(i)
      .element_keys(x[[i]], sprintf("element %d of '%s'", i, arg), string_is_chars = FALSE))
  } else if (is.numeric(x) && !is.object(x)) {
    stop(sprintf("'%s' must be a collection of sequences: a character vector or a list; wrap a single code vector in list()",
                 arg), call. = FALSE)
  } else {
    stop(sprintf("'%s' must be a character vector or a list of sequences, not %s",
                 arg, .describe(x)), call. = FALSE)
  }
  names(out) <- names(x)
  out
}

# Codes a list of key records with one dense symbol map.  Returns the list of
# integer vectors (values 0 .. size - 1, names kept) and the alphabet size.
# `recode`, when given, maps dense codes elementwise to the codes the caller
# needs (the substring kernel's 1 .. 65535 without 10); it is applied to the
# map itself, which is no longer than the alphabet or the largest key.
.dense_codes <- function(records, recode = NULL) {
  tok <- vapply(records, `[[`, logical(1), "tokens")
  lens <- vapply(records, function(r) length(r$keys), integer(1))
  # (an empty sequence is of every kind: an empty token vector mixes with
  # strings, an empty string with tokens)
  if (any(tok & lens > 0L) && any(!tok & lens > 0L)) {
    stop("sequences of tokens cannot be mixed with character strings or symbol codes in one call",
         call. = FALSE)
  }
  keys <- lapply(records, `[[`, "keys")
  pooled <- unlist(keys, use.names = FALSE)
  if (is.null(pooled)) pooled <- integer(0)
  dense <- .dense_map(pooled)
  code_of <- dense$table
  if (!is.null(recode)) code_of <- recode(code_of, dense$size)
  if (dense$direct) {
    # Small whole keys index the table directly, shifted by one when 0 is
    # among them.
    seqs <- if (dense$shift) lapply(keys, function(k) code_of[k + 1L]) else lapply(keys, function(k) code_of[k])
  } else {
    codes <- code_of[match(pooled, dense$alphabet)]
    ends <- cumsum(lens)
    seqs <- lapply(seq_along(lens), function(i) codes[seq.int(ends[i] - lens[i] + 1L, length.out = lens[i])])
  }
  names(seqs) <- names(records)
  list(seqs = seqs, size = dense$size)
}

# The dense map of the keys: the rank of each distinct key among them,
# 0-based, with the number of distinct keys.  Small non-negative integer keys
# (characters as code points, the usual codes) get a presence table indexed
# by key, or by key + 1 when 0 occurs (`direct`, `shift`); other keys are
# sorted into `alphabet`, whose position i holds the key of rank table[i].
.dense_map <- function(keys) {
  if (is.numeric(keys) && length(keys) &&
      (r <- range(keys))[1L] >= 0 && r[2L] < max(1e6, 4 * length(keys))) {
    # Keys from 1 up (all characters) index the table as they are, which
    # spares a shifted copy of every key.
    shift <- r[1L] < 1
    idx <- if (shift) as.integer(keys) + 1L else keys
    ranks <- cumsum(tabulate(idx, nbins = r[2L] + shift) > 0L)
    return(list(table = ranks - 1L, size = ranks[length(ranks)], direct = TRUE, shift = shift))
  }
  alphabet <- if (is.character(keys)) sort(unique(keys), method = "radix") else sort(unique(keys))
  list(table = seq_along(alphabet) - 1L, size = length(alphabet), direct = FALSE,
       alphabet = alphabet)
}

# Character vectors coded in compiled code (the entry code_strings): `x`,
# and `y` with it under one symbol map, as the codes R's coding gives for
# the records .sequence_collection() makes of c(x, y): those of
# .dense_codes() (`form` "dense") or of .word_codes() ("word").  Returns
# list(seqs, size, alphabet): the code vectors of x then y, without names;
# the number of distinct characters; their code points, sorted (the keys of
# the codes 0, 1, ...).  NULL for inputs R codes itself, whose checks name
# the fault: anything but plain character vectors, NA, strings that are not
# convertible or are declared as bytes (as .word_strings() decides), and
# those the entry leaves to R (not well-formed UTF-8, more distinct
# characters than the form takes, too long).  R's coding is one string at a
# time and stays on one thread; this is one pass over the bytes.  The
# option tolmaric.r_coding = TRUE keeps every call on R's coding.
.strings_codes <- function(x, y = NULL, form = c("dense", "word")) {
  form <- match.arg(form)
  if (isTRUE(getOption("tolmaric.r_coding")) || !.plain_strings(x) ||
      (!is.null(y) && !.plain_strings(y))) {
    return(NULL)
  }
  ux <- .as_utf8(x)
  uy <- if (!is.null(y)) .as_utf8(y)
  if (anyNA(ux) || any(Encoding(ux) == "bytes") ||
      (!is.null(uy) && (anyNA(uy) || any(Encoding(uy) == "bytes")))) {
    return(NULL)
  }
  .Call("code_strings", ux, uy, if (form == "word") 2L else 1L, PACKAGE = "tolmaric")
}

.plain_strings <- function(x) is.character(x) && !is.object(x) && !anyNA(x)

# The pooled keys of strings in dense codes (the code point of every
# character, all strings end to end), as unlist() of their records' keys
# gives them (NULL for no strings).
.strings_keys <- function(coded) {
  if (!length(coded$seqs)) return(NULL)
  coded$alphabet[unlist(coded$seqs, use.names = FALSE) + 1L]
}
