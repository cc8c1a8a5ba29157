# The collections of the one-index benchmarks: English slices of R's own
# documentation (200 to 2,000 characters), random DNA, and near-duplicate
# slices of one 5,000-character text.  Sourced by index_matrix.R and
# index_interrupt.R.
english <- function(n, seed = 1) {
  doc <- paste(unlist(lapply(c("FAQ", "NEWS", "NEWS.0", "NEWS.1"), function(f)
    readLines(file.path(R.home("doc"), f), warn = FALSE))), collapse = "\n")
  set.seed(seed)
  lens <- sample(200:2000, n, replace = TRUE)
  starts <- sample.int(nchar(doc) - 2000L, n, replace = TRUE)
  substring(doc, starts, starts + lens - 1L)
}
dna <- function(n, len) {
  set.seed(2)
  vapply(seq_len(n), function(i) paste(sample(c("a", "c", "g", "t"), len, TRUE), collapse = ""), "")
}
neardup <- function(n) {
  base <- substring(paste(english(5, seed = 3), collapse = ""), 1, 5000)
  set.seed(4)
  lens <- sample(500:1500, n, replace = TRUE)
  starts <- vapply(lens, function(l) sample.int(5001L - l, 1L), 1L)
  substring(base, starts, starts + lens - 1L)
}
collection <- function(name) {
  switch(name,
         english500 = english(500), english1000 = english(1000), english2000 = english(2000),
         english8000 = english(8000), dna1000 = dna(1000, 1000), neardup500 = neardup(500))
}
