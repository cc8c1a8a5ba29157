#' Kernel function objects
#'
#' \code{substring_kernel()} and \code{gap_weighted_kernel()} return a kernel:
#' a function \code{k(x, y = NULL, normalize = FALSE, ...)} that computes the
#' kernel matrix of its arguments with \code{\link{kernel_matrix}}, and that
#' can be handed to \code{kernel_matrix(kernel = )} itself. Printing it shows
#' its type and parameters.
#'
#' @param type The substring weighting: \code{"spectrum"} (substrings of
#'   length exactly \code{param}), \code{"constant"} (all common substrings),
#'   \code{"exponential"} (length \eqn{l} weighted by
#'   \code{param}\eqn{^{-l}}{^-l}) or \code{"boundrange"} (lengths up to
#'   \code{param}). See \code{\link{word_kernel}}.
#' @param param The weighting parameter; ignored for \code{"constant"}.
#' @param k,lambda Subsequence length(s) and decay factor of the gap-weighted
#'   kernel; see \code{\link{gap_kernel}}. With a range of \code{k} the kernel
#'   returns a list of matrices, one per length.
#' @return A function of class \code{"tolmaric_kernel"}.
#' @examples
#' k3 <- substring_kernel("spectrum", 3)
#' k3
#' k3(c(a = "banana", b = "bandana", c = "cabana"))
#' k3(c("banana", "bandana"), c("ananas", "nab"), normalize = TRUE)
#'
#' g <- gap_weighted_kernel(k = 2, lambda = 0.5)
#' g(c("cat", "cart", "act"))
#' @seealso \code{\link{kernel_matrix}}
#' @name kernels
NULL

#' @rdname kernels
#' @export
substring_kernel <- function(type = c("spectrum", "constant", "exponential", "boundrange"),
                             param = if (type == "spectrum") 3 else NULL) {
  type <- match.arg(type)
  param <- .check_word_param(type, param)
  .new_kernel(list(kind = "substring", type = type, param = param))
}

#' @rdname kernels
#' @export
gap_weighted_kernel <- function(k = 2, lambda = 0.5) {
  kr <- .check_lengths(k)
  lambda <- .check_number(lambda, "lambda", lower = 0, lower_open = TRUE)
  .new_kernel(list(kind = "gap", k = kr, lambda = lambda))
}

.new_kernel <- function(kdef) {
  f <- function(x, y = NULL, normalize = FALSE, ...) {
    kernel_matrix(x, y, kernel = kdef, normalize = normalize, ...)
  }
  structure(f, class = c("tolmaric_kernel", "function"), kdef = kdef)
}

#' @export
print.tolmaric_kernel <- function(x, ...) {
  cat(.kernel_label(attr(x, "kdef")), "\n", sep = "")
  invisible(x)
}

.kernel_label <- function(kdef) {
  if (kdef$kind == "gap") {
    ks <- if (kdef$k[1L] == kdef$k[2L]) kdef$k[1L] else paste0(kdef$k[1L], ":", kdef$k[2L])
    return(sprintf("<tolmaric kernel> gap-weighted subsequences, k = %s, lambda = %s",
                   ks, format(kdef$lambda)))
  }
  p <- switch(kdef$type, constant = "", exponential = sprintf(", lambda = %s", format(kdef$param)),
              spectrum = sprintf(", k = %s", format(kdef$param)),
              boundrange = sprintf(", n = %s", format(kdef$param)))
  sprintf("<tolmaric kernel> substrings, %s weights%s", kdef$type, p)
}

# The kernel definition from what the user passed as `kernel`: a kernel
# object, a definition list, or a type name with parameters in `dots`.
.resolve_kernel <- function(kernel, dots) {
  if (inherits(kernel, "tolmaric_kernel")) kernel <- attr(kernel, "kdef")
  if (is.list(kernel) && !is.null(kernel$kind)) {
    if (length(dots)) {
      stop(sprintf("unused argument(s) %s: the kernel object already holds its parameters",
                   paste(sQuote(names(dots), FALSE), collapse = ", ")), call. = FALSE)
    }
    return(kernel)
  }
  if (!is.character(kernel) || length(kernel) != 1L || is.na(kernel)) {
    stop("'kernel' must be a kernel from substring_kernel() or gap_weighted_kernel(), or one of \"spectrum\", \"constant\", \"exponential\", \"boundrange\", \"gap\"",
         call. = FALSE)
  }
  known <- c(.word_types, "gap")
  if (!kernel %in% known) {
    stop(sprintf("unknown kernel \"%s\"; use one of %s", kernel,
                 paste0("\"", known, "\"", collapse = ", ")), call. = FALSE)
  }
  allowed <- if (kernel == "gap") c("k", "lambda") else "param"
  extra <- setdiff(names(dots), allowed)
  if (length(extra) || (length(dots) && is.null(names(dots))) || any(names(dots) == "")) {
    stop(sprintf("kernel \"%s\" takes the parameter(s) %s only", kernel,
                 paste(sQuote(allowed, FALSE), collapse = ", ")), call. = FALSE)
  }
  f <- if (kernel == "gap") gap_weighted_kernel else function(...) substring_kernel(kernel, ...)
  attr(do.call(f, dots), "kdef")
}
