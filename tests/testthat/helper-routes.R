# Evaluates `expr` with kernel_matrix() pinned to one route: "index" (one
# index over the whole collection), "profiles" (the k-spectrum kernel from
# k-mer profiles; other kernels row by row) or "rows" (one index per row).
on_route <- function(route, expr) {
  old <- switch(route,
                index = options(tolmaric.matrix_route = "index"),
                profiles = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = TRUE),
                rows = options(tolmaric.matrix_route = "rows", tolmaric.spectrum_profiles = FALSE))
  on.exit(options(old))
  expr
}
