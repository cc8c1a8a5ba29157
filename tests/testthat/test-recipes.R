# The recipes of ?tolmaric_recipes, which the README repeats: the two copies
# stay the same, the code runs as written, and what it computes is right.

recipe_lines <- function(lines) {
  lines <- trimws(lines)
  lines[nzchar(lines) & !startsWith(lines, "###")]
}

example_code <- function() {
  rd <- tools::Rd_db("tolmaric")[["tolmaric_recipes.Rd"]]
  out <- tempfile(fileext = ".R")
  on.exit(unlink(out))
  tools::Rd2ex(rd, out)
  recipe_lines(readLines(out, encoding = "UTF-8"))
}

readme_code <- function() {
  readme <- test_path("..", "..", "README.md")
  skip_if_not(file.exists(readme), "README.md is not in the tested tree")
  lines <- readLines(readme, encoding = "UTF-8")
  from <- grep("^<!-- recipes", lines)
  to <- grep("^<!-- end of recipes -->", lines)
  expect_length(from, 1L)
  expect_length(to, 1L)
  block <- lines[seq.int(from + 1L, to - 1L)]
  recipe_lines(block[!startsWith(block, "```")])
}

# Counts of every substring of length k of each string: the explicit features
# of the k-spectrum kernel.
kmer_counts <- function(x, k) {
  grams <- lapply(x, function(s) substring(s, 1:(nchar(s) - k + 1), k:nchar(s)))
  feats <- sort(unique(unlist(grams)))
  t(vapply(grams, function(g) tabulate(match(g, feats), length(feats)),
           numeric(length(feats))))
}

feature_distance <- function(a, b) {
  sqrt(pmax(outer(rowSums(a^2), rowSums(b^2), "+") - 2 * tcrossprod(a, b), 0))
}

test_that("the README's recipes are the examples of ?tolmaric_recipes", {
  expect_identical(readme_code(), example_code())
})

test_that("the recipes run as written and compute what they say", {
  env <- new.env(parent = globalenv())
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  code <- example_code()
  utils::capture.output(eval(parse(text = code), envir = env))

  # The motif is plain to every method on these data.
  expect_gte(mean(sign(env$score) == env$y[env$test]), 0.8)
  expect_gte(mean(env$vote == env$y[env$test]), 0.8)
  expect_gte(mean(predict(env$model, env$x[env$test]) == env$y[env$test]), 0.8)

  # The kernel distances are the Euclidean distances of the k-mer counts.
  P <- kmer_counts(env$x, 4)
  expect_equal(env$D, feature_distance(P[env$train, ], P[env$train, ]),
               tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(env$D_test, feature_distance(P[env$test, ], P[env$train, ]),
               tolerance = 1e-12, ignore_attr = TRUE)

  # Kernel PCA keeps the distances of the normalised features: with all
  # components, the scores are the centred features up to a rotation.
  e <- env$e
  pos <- e$values > 1e-10
  scores <- e$vectors[, pos] %*% diag(sqrt(e$values[pos]))
  Q <- P[env$train, ] / sqrt(rowSums(P[env$train, ]^2))
  expect_equal(as.matrix(dist(scores)), as.matrix(dist(Q)),
               tolerance = 1e-8, ignore_attr = TRUE)
  # The recipe's projection, given the training sequences as new ones,
  # gives their own scores.
  again <- new.env(parent = env)
  again$K_test <- env$K
  eval(parse(text = grep("^(K_test_c|pcs_test) <-", code, value = TRUE)), envir = again)
  expect_equal(again$pcs_test, env$pcs, tolerance = 1e-8, ignore_attr = TRUE)
})
