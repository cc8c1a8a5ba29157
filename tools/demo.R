# The README's demo: computes kernels on small bundled examples and draws the
# normalised spectrum kernel of the 50 US state names.
suppressPackageStartupMessages(library(tolmaric))

cat("== gap-weighted subsequence kernel, lengths 1 to 4 ==\n")
print(gap_kernel("statistics", "statistical", k = 1:4, lambda = 0.5))

cat("\n== substring-weighted kernels of one text against three sequences ==\n")
text <- "the quick brown fox jumps over the lazy dog"
seqs <- c(fox = "a quick brown dog", cat = "the lazy cat", none = "xyz")
params <- list(constant = NULL, spectrum = 3, exponential = 2, boundrange = 4)
print(t(sapply(names(params), function(type)
  word_kernel(text, seqs, type = type, param = params[[type]]))))

cat("\n== normalised 2-spectrum kernel matrix of the US state names ==\n")
states <- setNames(tolower(datasets::state.name), datasets::state.name)
K <- kernel_matrix(states, kernel = substring_kernel("spectrum", 2), normalize = TRUE)
print(round(K[1:6, 1:6], 3))
d <- as.dist(sqrt(pmax(2 - 2 * K, 0)))
hc <- hclust(d, method = "average")

dir.create("man/figures", showWarnings = FALSE, recursive = TRUE)
out <- "man/figures/state-names-kernel.png"
png(out, width = 1400, height = 1400, res = 140)
par(oma = c(0, 0, 2.5, 0))
heatmap(K, Rowv = as.dendrogram(hc), Colv = "Rowv", symm = TRUE, scale = "none",
        col = hcl.colors(64, "YlOrRd", rev = TRUE), margins = c(9, 9))
title("Normalised 2-spectrum kernel of the US state names", outer = TRUE, line = 0.5)
invisible(dev.off())
cat("\nwrote", out, "\n")
cat("\nThe package is installed in build/rlib; from this directory, load it with\n",
    "  library(tolmaric, lib.loc = \"build/rlib\")\n",
    "or start R as R_LIBS=build/rlib R.  R CMD INSTALL . installs it for good.\n",
    "A worked example: make vignette, then open build/doc/motifs.html.\n", sep = "")
