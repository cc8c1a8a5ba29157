# kernel_matrix() against stringdist q-gram profiles (bench/kernel_matrix.R,
# about 6 minutes): `make -C bench run-kernel-matrix`.
RUNS += run-kernel-matrix
run-kernel-matrix: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) kernel_matrix.R
