# Small helpers shared by the argument checks and warnings of every file.

# A value's class and length, for messages about arguments of the wrong kind.
.describe <- function(x) {
  if (is.null(x)) return("NULL")
  sprintf("%s of length %d", paste(class(x), collapse = "/"), length(x))
}

# A finite number (>= lower, or > lower with lower_open; whole on request)
# as a double, or an error naming the argument and the value.
.check_number <- function(x, arg, lower = -Inf, lower_open = FALSE, whole = FALSE) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x)
  if (ok) ok <- if (lower_open) x > lower else x >= lower
  if (ok && whole) ok <- x == trunc(x)
  if (!ok) {
    shown <- if (is.numeric(x) && length(x) == 1L) format(x) else .describe(x)
    req <- if (whole) "a whole number" else "a finite number"
    if (is.finite(lower)) req <- sprintf("%s %s %s", req, if (lower_open) ">" else ">=", format(lower))
    stop(sprintf("'%s' must be %s, not %s", arg, req, shown), call. = FALSE)
  }
  as.double(x)
}

.check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be TRUE or FALSE", arg), call. = FALSE)
  }
  invisible(x)
}

# One warning for the non-finite values of a call.  With the exponential
# weighting and lambda < 1 the weights lambda^(-l) grow with the length l,
# which is the usual cause; the warning then names lambda.
.warn_nonfinite <- function(kdef, count, what, self_count = 0) {
  if (count == 0 && self_count == 0) return(invisible())
  parts <- c(if (count > 0) sprintf("%d %s overflowed the double range", count, what),
             if (self_count > 0) sprintf("%d self-kernel(s) are infinite, so the normalised entries of their sequences are 0 (NaN where the entry itself is infinite, as on their diagonal)",
                                         self_count))
  if (identical(kdef$kind, "substring") && kdef$type == "exponential" && kdef$param < 1) {
    warning(sprintf(paste0("the exponential kernel with lambda = %s < 1 weighs length l by ",
                           "lambda^(-l), which grows with l: %s; ",
                           "use lambda > 1 for weights that decay"),
                    format(kdef$param), paste(parts, collapse = "; ")), call. = FALSE)
  } else {
    warning(paste(parts, collapse = "; "), call. = FALSE)
  }
  invisible()
}
