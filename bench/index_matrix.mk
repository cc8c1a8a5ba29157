RUNS += run-index-matrix
run-index-matrix:
	R_LIBS=$(CURDIR)/../build/rlib $(RSCRIPT) index_matrix.R
