# The one-index route of kernel_matrix() against the row route
# (bench/index_matrix.R): `make -C bench run-index-matrix`.
RUNS += run-index-matrix
run-index-matrix: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) index_matrix.R

# Ctrl-C during a one-index matrix of 8,000 sequences (bench/index_interrupt.R):
# `make -C bench run-index-interrupt`.
RUNS += run-index-interrupt
run-index-interrupt: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) index_interrupt.R
