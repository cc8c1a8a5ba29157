# Reference for the substring-weighted kernel, straight from its definition:
# the sum over common substrings u of occ_text(u) * occ_seq(u) * w(|u|),
# counting overlapping occurrences.  `type` is the entry's code (1 constant,
# 2 exponential, 3 spectrum, 4 bounded range); whole-number parameters.
word_reference <- function(text, seq, type, param = 0) {
  n <- length(text)
  m <- length(seq)
  total <- 0
  for (l in seq_len(min(n, m))) {
    w <- switch(type, 1, if (param == 1) 1 else param^-l, as.numeric(l == param),
                as.numeric(l <= param))
    if (w == 0) next
    grams <- function(s) {
      vapply(seq_len(length(s) - l + 1L), function(i) paste(s[i:(i + l - 1L)], collapse = ","), "")
    }
    tt <- table(grams(text))
    st <- table(grams(seq))
    common <- intersect(names(tt), names(st))
    total <- total + w * sum(as.numeric(tt[common]) * as.numeric(st[common]))
  }
  total
}
