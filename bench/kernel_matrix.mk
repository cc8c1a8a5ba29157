RUNS += run-kernel-matrix
run-kernel-matrix:
	R_LIBS=$(CURDIR)/../build/rlib $(RSCRIPT) kernel_matrix.R
