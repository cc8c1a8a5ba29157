#' Recipes: kernel methods in base R
#'
#' A kernel matrix is all that a kernel method needs; the recipes below fit
#' one with base R alone, from the train x train matrix \code{K} and the
#' test x train matrix \code{K_test} of \code{\link{kernel_matrix}}. The
#' examples run every recipe on generated DNA; the vignette
#' \code{vignette("motifs", package = "tolmaric")} works through a whole
#' classification, with the choice of the kernel and the regularisation on a
#' validation split.
#'
#' @section Kernel ridge regression and classification:
#' The coefficients solve \eqn{(K + \lambda I)\alpha = y}{(K + lambda I) alpha = y}
#' for the training responses \code{y}, \code{alpha <- solve(K + lambda *
#' diag(nrow(K)), y)}; new sequences get the predictions
#' \code{K_test \%*\% alpha}. With \code{y} coded as -1 and 1, the sign of the
#' prediction is the class. The penalty \code{lambda} is chosen on sequences
#' held out from the fit. \code{\link{kernel_ridge}} does all of this (with an
#' intercept, and one-vs-rest columns for more classes) and returns a model
#' that \code{predict()} applies to new sequences without a test matrix;
#' \code{\link{as_kernel_model}} makes such a model from coefficients
#' computed any other way.
#'
#' @section Kernel PCA:
#' The principal components in the feature space of the kernel are the
#' eigenvectors of the doubly centred matrix \eqn{JKJ}{J K J},
#' \eqn{J = I - 11^T/n}{J = I - 1 1'/n}, scaled by the square roots of their
#' eigenvalues: \code{e <- eigen(J \%*\% K \%*\% J, symmetric = TRUE)}.
#' New sequences are projected by centring their matrix with the column
#' means of \code{K} and multiplying by \code{e$vectors} divided by the square
#' roots of the eigenvalues.
#'
#' @section Kernel distance, clustering and nearest neighbours:
#' The distance of two sequences in the feature space of the kernel is
#' \eqn{d(x, y) = \sqrt{k(x, x) + k(y, y) - 2k(x, y)}}{d(x, y) = sqrt(k(x, x)
#' + k(y, y) - 2 k(x, y))}; for a normalised kernel it is
#' \eqn{\sqrt{2 - 2k(x, y)}}{sqrt(2 - 2 k(x, y))}. Its matrix feeds
#' \code{hclust()} (through \code{as.dist()}), \code{cmdscale()} or a
#' nearest-neighbour rule: the nearest training sequence of each new one is
#' the column of the smallest distance in its row.
#'
#' @examples
#' library(tolmaric)
#' set.seed(1)
#' # 60 random DNA sequences, half of them carrying the motif GATTACA
#' x <- vapply(1:60, function(i)
#'   paste(sample(c("A", "C", "G", "T"), 40, replace = TRUE), collapse = ""), "")
#' has_motif <- rep(c(TRUE, FALSE), 30)
#' at <- sample(30, 30, replace = TRUE)
#' substr(x[has_motif], at, at + 6) <- "GATTACA"
#' y <- ifelse(has_motif, 1, -1)
#' train <- 1:40
#' test <- 41:60
#'
#' kern <- substring_kernel("spectrum", 4)
#' K <- kernel_matrix(x[train], kernel = kern, normalize = TRUE)
#' K_test <- kernel_matrix(x[test], x[train], kernel = kern, normalize = TRUE)
#'
#' # kernel ridge classification
#' lambda <- 0.1
#' alpha <- solve(K + lambda * diag(nrow(K)), y[train])
#' score <- drop(K_test %*% alpha)
#' mean(sign(score) == y[test])          # test accuracy
#'
#' # the same as a fitted model: the penalty by 3-fold cross-validation,
#' # new sequences scored without a test matrix, the model saved and loaded
#' model <- kernel_ridge(x[train], factor(y[train]), kern)
#' mean(predict(model, x[test]) == y[test])   # test accuracy
#' f <- tempfile(fileext = ".rds")
#' saveRDS(model, f)
#' identical(predict(readRDS(f), x[test]), predict(model, x[test]))
#' feature_weights(model, n = 5)              # the 4-mers that weigh most
#'
#' # kernel PCA, with the test sequences projected
#' n <- nrow(K)
#' J <- diag(n) - 1 / n
#' e <- eigen(J %*% K %*% J, symmetric = TRUE)
#' pcs <- e$vectors[, 1:2] %*% diag(sqrt(e$values[1:2]))
#' K_test_c <- (K_test - matrix(colMeans(K), nrow(K_test), n, byrow = TRUE)) %*% J
#' pcs_test <- K_test_c %*% e$vectors[, 1:2] %*% diag(1 / sqrt(e$values[1:2]))
#' plot(rbind(pcs, pcs_test), col = ifelse(has_motif, "red", "blue"),
#'      pch = rep(c(1, 4), c(40, 20)), xlab = "PC 1", ylab = "PC 2")
#'
#' # kernel distance sqrt(k(x, x) + k(y, y) - 2 k(x, y)) of the plain kernel
#' kernel_distance <- function(Kxy, kx, ky) {
#'   sqrt(pmax(outer(kx, ky, "+") - 2 * Kxy, 0))
#' }
#' R <- kernel_matrix(x[train], kernel = kern)
#' R_test <- kernel_matrix(x[test], x[train], kernel = kern)
#' # the self-kernels k(x, x) of the test sequences, in one pass
#' self_test <- self_kernel(x[test], kern)
#' D <- kernel_distance(R, diag(R), diag(R))
#' D_test <- kernel_distance(R_test, self_test, diag(R))
#'
#' # hierarchical clustering on the kernel distance (a Euclidean distance in
#' # the feature space, so Ward's criterion applies)
#' hc <- hclust(as.dist(D), method = "ward.D2")
#' table(cluster = cutree(hc, k = 2), motif = has_motif[train])
#'
#' # nearest neighbours: the class of the closest training sequence, and a
#' # vote of the 3 closest
#' nearest <- apply(D_test, 1, which.min)
#' mean(y[train][nearest] == y[test])    # test accuracy
#' vote <- apply(D_test, 1, function(d) sign(sum(y[train][order(d)[1:3]])))
#' mean(vote == y[test])                 # test accuracy
#' @seealso \code{\link{kernel_matrix}}, \code{\link{substring_kernel}},
#'   \code{\link{gap_weighted_kernel}}
#' @name tolmaric_recipes
NULL
