# Gap-weighted subsequence kernel: the core's routes against a dense dynamic
# program (k = 1..5, lambda = 0.5), and the crossover sweep of the routes.
# `make -C bench run-gapweighted`; GAP_BENCH_RUNS sets the runs per workload (median reported).
GAP_BENCH_RUNS ?= 7
PROGRAMS += $(OUT)/gap_bench
RUNS     += run-gapweighted

$(OUT)/gap_bench: gap_bench.cpp $(BENCH_H) obj/GapWeighted.o ../tests/cpp/gap_reference.h
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) -I../tests/cpp $< obj/GapWeighted.o -o $@

run-gapweighted: $(OUT)/gap_bench
	$(OUT)/gap_bench $(GAP_BENCH_RUNS)

# Ctrl-C during gap_kernel() of two 30,000-symbol sequences, 20 times in one
# R session, on letters (sparse route) and DNA (dense route); needs the
# package installed (`make install` at the top).
RUNS += run-gap-interrupt
run-gap-interrupt:
	R_LIBS=$(CURDIR)/../build/rlib $(RSCRIPT) gap_interrupt.R 20 letters
	R_LIBS=$(CURDIR)/../build/rlib $(RSCRIPT) gap_interrupt.R 20 dna
