#' Kernel function objects
#'
#' \code{substring_kernel()} and \code{gap_weighted_kernel()} return a kernel:
#' a function \code{k(x, y = NULL, normalize = FALSE, ...)} that computes the
#' kernel matrix of its arguments with \code{\link{kernel_matrix}}, and that
#' can be handed to \code{kernel_matrix(kernel = )} itself. Printing it shows
#' its type and parameters.
#'
#' @param type The substring weighting: \code{"spectrum"} (substrings of
#'   length exactly \code{k}), \code{"constant"} (all common substrings),
#'   \code{"exponential"} (length \eqn{l} weighted by
#'   \code{lambda}\eqn{^{-l}}{^-l}, so \code{lambda > 1} decays) or
#'   \code{"boundrange"} (lengths up to \code{k}). See \code{\link{word_kernel}}.
#' @param param The older, shared name of the weighting parameter: \code{k}
#'   of \code{"spectrum"} and \code{"boundrange"}, \code{lambda} of
#'   \code{"exponential"}; ignored for \code{"constant"}.
#' @param k For \code{substring_kernel()}: the substring length
#'   (\code{"spectrum"}) or the largest one (\code{"boundrange"}). For
#'   \code{gap_weighted_kernel()}: the subsequence length(s); see
#'   \code{\link{gap_kernel}}. With a range of \code{k} the gap-weighted
#'   kernel returns a list of matrices, one per length.
#' @param lambda For \code{substring_kernel()}: the decay factor of
#'   \code{"exponential"}. For \code{gap_weighted_kernel()}: the gap decay
#'   factor; the values are Lodhi's gap-weighted kernel divided by
#'   \eqn{\lambda^{2k}}{lambda^(2k)}, so that a contiguous common substring of
#'   length \eqn{k} counts 1.
#' @param revcomp For the k-spectrum kernel: if \code{TRUE}, every k-mer
#'   is counted together with its reverse complement (DNA: A, C, G, T only);
#'   see \code{\link{sequence_kernels}} for the exact form.
#' @return A function of class \code{"tolmaric_kernel"}.
#' @examples
#' k3 <- substring_kernel("spectrum", k = 3)
#' k3
#' k3(c(a = "banana", b = "bandana", c = "cabana"))
#' k3(c("banana", "bandana"), c("ananas", "nab"), normalize = TRUE)
#'
#' g <- gap_weighted_kernel(k = 2, lambda = 0.5)
#' g(c("cat", "cart", "act"))
#'
#' # a kernel definition edited by hand is checked where it is used
#' bad <- k3
#' attr(bad, "kdef")$param <- 0
#' try(kernel_matrix(c("abc", "bcd"), kernel = bad))
#' @seealso \code{\link{kernel_matrix}}, \code{\link{sequence_kernels}} (weighted
#'   degree, mismatch and gappy pair kernels)
#' @name kernels
NULL

#' @rdname kernels
#' @export
substring_kernel <- function(type = c("spectrum", "constant", "exponential", "boundrange"),
                             param = NULL, k = NULL, lambda = NULL, revcomp = FALSE) {
  type <- .match_type(type, c("spectrum", "constant", "exponential", "boundrange"),
                      "; the gap-weighted kernel is gap_weighted_kernel()")
  .check_flag(revcomp, "revcomp")
  # The spectrum kernel defaults to k = 3.
  if (type == "spectrum" && is.null(param) && is.null(k)) k <- 3
  param <- .word_param(type, param, k, lambda)
  if (revcomp) {
    if (type != "spectrum") {
      stop("'revcomp = TRUE' is for the k-spectrum kernel (type \"spectrum\") only", call. = FALSE)
    }
    if (param != trunc(param)) stop("with 'revcomp = TRUE', 'k' must be a whole number", call. = FALSE)
    return(.new_kernel(list(kind = "rc_spectrum", k = as.integer(param))))
  }
  .new_kernel(list(kind = "substring", type = type, param = param))
}

#' @rdname kernels
#' @export
gap_weighted_kernel <- function(k = 2, lambda = 0.5) {
  kr <- .check_lengths(k)
  lambda <- .check_number(lambda, "lambda", lower = 0, lower_open = TRUE)
  .new_kernel(list(kind = "gap", k = kr, lambda = lambda))
}

# A kernel object is .kernel_fun with the definition as its attribute
# "kdef": calling it passes the object itself to kernel_matrix(), so a
# definition edited by hand is read and checked the same way whether the
# object is called or passed as `kernel`.
.new_kernel <- function(kdef) {
  structure(.kernel_fun, class = c("tolmaric_kernel", "function"), kdef = kdef)
}

.kernel_fun <- function(x, y = NULL, normalize = FALSE, ...) {
  kernel_matrix(x, y, kernel = sys.function(), normalize = normalize, ...)
}

#' @export
print.tolmaric_kernel <- function(x, ...) {
  kdef <- tryCatch(.check_kernel_def(attr(x, "kdef")), error = function(e) e)
  if (inherits(kdef, "error")) {
    cat("<tolmaric kernel> edited into an invalid definition: ",
        sub("^'kernel' is not a valid kernel definition: ", "", conditionMessage(kdef)), "\n",
        sep = "")
  } else {
    cat(.kernel_label(kdef), "\n", sep = "")
  }
  invisible(x)
}

.kernel_label <- function(kdef) {
  if (.is_seq_kernel(kdef)) return(.seq_label(kdef))
  if (kdef$kind == "gap") {
    ks <- if (kdef$k[1L] == kdef$k[2L]) kdef$k[1L] else paste0(kdef$k[1L], ":", kdef$k[2L])
    return(sprintf("<tolmaric kernel> gap-weighted subsequences, k = %s, lambda = %s",
                   ks, format(kdef$lambda)))
  }
  p <- switch(kdef$type, constant = "", exponential = sprintf(", lambda = %s", format(kdef$param)),
              spectrum = sprintf(", k = %s", format(kdef$param)),
              boundrange = sprintf(", k = %s", format(kdef$param)))
  sprintf("<tolmaric kernel> substrings, %s weights%s", kdef$type, p)
}

# The kernel definition from what the user passed as `kernel`: a kernel
# object, a definition list, or a type name with parameters in `dots`.  A
# definition that did not come from a constructor (a plain list, an edited
# object) is checked as the constructors check their arguments.
.resolve_kernel <- function(kernel, dots) {
  # A kernel object holds a definition, whatever was put there by hand.
  object <- inherits(kernel, "tolmaric_kernel")
  if (object) kernel <- attr(kernel, "kdef")
  if (object || (is.list(kernel) && !is.null(kernel$kind))) {
    if (length(dots)) {
      stop(sprintf("unused argument(s) %s: the kernel object already holds its parameters",
                   paste(sQuote(names(dots), FALSE), collapse = ", ")), call. = FALSE)
    }
    return(.check_kernel_def(kernel))
  }
  if (!is.character(kernel) || length(kernel) != 1L || is.na(kernel)) {
    stop("'kernel' must be a kernel object (substring_kernel(), gap_weighted_kernel(), weighted_degree_kernel(), mismatch_kernel(), gappy_pair_kernel()), or one of \"spectrum\", \"constant\", \"exponential\", \"boundrange\", \"gap\", \"weighted_degree\", \"mismatch\", \"gappy_pair\"",
         call. = FALSE)
  }
  known <- c(.word_types, "gap", .seq_names)
  if (kernel %in% .seq_names) {
    f <- .seq_constructor(kernel)
    own <- names(formals(f))
    if (length(dots) && (is.null(names(dots)) || any(!names(dots) %in% own))) {
      stop(sprintf("kernel \"%s\" takes the parameter(s) %s only", kernel,
                   paste(sQuote(own, FALSE), collapse = ", ")), call. = FALSE)
    }
    need <- own[vapply(formals(f), function(a) identical(a, quote(expr = )), NA)]
    if (!all(need %in% names(dots))) {
      stop(sprintf("kernel \"%s\" needs the parameter(s) %s", kernel,
                   paste(sQuote(need, FALSE), collapse = ", ")), call. = FALSE)
    }
    return(attr(do.call(f, dots), "kdef"))
  }
  if (!kernel %in% known) {
    stop(sprintf("unknown kernel \"%s\"; use one of %s", kernel,
                 paste0("\"", known, "\"", collapse = ", ")), call. = FALSE)
  }
  allowed <- if (kernel == "gap") c("k", "lambda") else c("k", "lambda", "param")
  if (kernel == "spectrum") allowed <- c(allowed, "revcomp")
  extra <- setdiff(names(dots), allowed)
  if (length(extra) || (length(dots) && is.null(names(dots))) || any(names(dots) == "")) {
    own <- if (kernel == "gap") c("k", "lambda") else c(.word_param_name(kernel), "param")
    own <- own[!is.na(own)]
    stop(sprintf("kernel \"%s\" takes the parameter(s) %s only", kernel,
                 paste(sQuote(own, FALSE), collapse = ", ")), call. = FALSE)
  }
  f <- if (kernel == "gap") gap_weighted_kernel else function(...) substring_kernel(kernel, ...)
  attr(do.call(f, dots), "kdef")
}

# Checks a kernel definition list field by field; returns it in the form the
# constructors build.
.check_kernel_def <- function(kdef) {
  bad <- function(what) {
    stop(sprintf("'kernel' is not a valid kernel definition: %s; make kernels with substring_kernel() or gap_weighted_kernel()",
                 what), call. = FALSE)
  }
  if (!is.list(kdef)) bad(sprintf("it is %s, not a list", .describe(kdef)))
  kind <- kdef$kind
  if (!is.character(kind) || length(kind) != 1L || !kind %in% c("substring", "gap", .seq_kinds)) {
    bad(sprintf("its 'kind' must be one of %s",
                paste0("\"", c("substring", "gap", .seq_kinds), "\"", collapse = ", ")))
  }
  if (kind %in% .seq_kinds) return(.check_seq_def(kdef, bad))
  if (kind == "substring") {
    type <- kdef$type
    if (!is.character(type) || length(type) != 1L || !type %in% .word_types) {
      bad(sprintf("its 'type' must be one of %s", paste0("\"", .word_types, "\"", collapse = ", ")))
    }
    param <- tryCatch(.check_word_param(type, if (type == "constant") NULL else kdef$param),
                      error = function(e) bad(sprintf("its %s", conditionMessage(e))))
    return(list(kind = "substring", type = type, param = param))
  }
  # A definition holds k as c(smallest, largest length).
  if (!is.numeric(kdef$k) || length(kdef$k) != 2L) bad("its 'k' must hold the smallest and the largest length")
  k <- tryCatch(vapply(kdef$k, function(v) .check_lengths(v)[1L], integer(1)),
                error = function(e) bad(sprintf("its %s", conditionMessage(e))))
  if (k[1L] > k[2L]) bad("its smallest length 'k[1]' exceeds its largest 'k[2]'")
  lambda <- tryCatch(.check_number(kdef$lambda, "lambda", lower = 0, lower_open = TRUE),
                     error = function(e) bad(sprintf("its %s", conditionMessage(e))))
  list(kind = "gap", k = k, lambda = lambda)
}
