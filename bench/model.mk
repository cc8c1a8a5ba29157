# Fitted kernel models against hand-written kernel ridge and glmnet on
# k-mer features, predict() against the matrix route (bench/model.R):
# `make -C bench run-model`.
RUNS += run-model
run-model: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) model.R
