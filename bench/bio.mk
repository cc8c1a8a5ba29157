# The sequence kernels (bench/bio.R, about a minute): the weighted degree
# matrix of 2,000 protein windows, the mismatch matrices of 1,000 DNA
# windows beside the k-spectrum matrix: `make -C bench run-bio`.
RUNS += run-bio
run-bio: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) bio.R
