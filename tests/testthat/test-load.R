test_that("the entries are registered and found by name", {
  expect_true(is.loaded("gapkernel_range", PACKAGE = "tolmaric"))
  expect_true(is.loaded("wordkernel", PACKAGE = "tolmaric"))
})
