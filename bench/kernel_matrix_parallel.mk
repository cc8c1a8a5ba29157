# kernel_matrix() speed-up per core count (bench/kernel_matrix_parallel.R,
# about two minutes): `make -C bench run-kernel-matrix-parallel`.
RUNS += run-kernel-matrix-parallel
run-kernel-matrix-parallel: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) kernel_matrix_parallel.R
