library(testthat)
library(tolmaric)

test_check("tolmaric")
