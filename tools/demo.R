library(tolmaric)
cat("tolmaric demo\n")
