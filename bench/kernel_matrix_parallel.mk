RUNS += run-kernel-matrix-parallel
run-kernel-matrix-parallel:
	R_LIBS=$(CURDIR)/../build/rlib $(RSCRIPT) kernel_matrix_parallel.R
