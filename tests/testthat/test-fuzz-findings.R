# A range of billions of lengths over one or no sequences used to allocate
# one result vector per length (the cells alone passed the memory check):
# found by the fuzz script, now refused before any allocation.
test_that("gapkernel_matrix refuses a range of lengths it cannot hold", {
  huge <- .Machine$integer.max - 1L
  cases <- list(self_one = list(list(integer(0)), list(), 2L),
                self_none = list(list(), list(), 2L),
                square = list(list(0L), list(), 1L),
                cross = list(list(0L), list(0L), 0L))
  for (nm in names(cases)) {
    a <- cases[[nm]]
    expect_error(.Call("gapkernel_matrix", a[[1L]], a[[2L]], 1L, huge, 1L, 0.5, a[[3L]], 1L, FALSE,
                       PACKAGE = "tolmaric"),
                 "^gapkernel_matrix: the [01] x [01] kernel matrix needs about [0-9.]+ GB", info = nm)
  }
  # A short range still computes.
  expect_identical(.Call("gapkernel_matrix", list(0L), list(), 1L, 2L, 1L, 0.5, 2L, 1L, FALSE,
                         PACKAGE = "tolmaric"), list(1, 0))
})

# An empty cluster reached the task runner's internal check (no sequences)
# or a failed assignment (some sequences).
test_that("a cluster without workers is refused", {
  cl <- structure(list(), class = "cluster")
  for (x in list(character(0), c("ab", "b"))) {
    expect_error(kernel_matrix(x, x, kernel = "gap", k = 1:2, lambda = 0.5, cl = cl, progress = FALSE),
                 "^'cl' is a cluster without workers$")
  }
})
