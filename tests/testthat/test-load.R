test_that("the entries are registered with their argument counts and found by name", {
  entries <- c(collection_kernel = 6L, gapkernel_matrix = 9L, gapkernel_range = 8L, wordkernel = 7L,
               model_index_build = 4L, model_index_intervals = 2L, model_index_live = 1L,
               model_index_score = 5L, self_kernels = 4L,
               seqkernel_matrix = 10L, seqkernel_features = 6L, memory_check = 3L)
  registered <- getDLLRegisteredRoutines("tolmaric")$.Call
  for (name in names(entries)) {
    expect_true(is.loaded(name, PACKAGE = "tolmaric"), label = name)
    expect_identical(registered[[name]]$numParameters, entries[[name]], label = name)
  }
})
