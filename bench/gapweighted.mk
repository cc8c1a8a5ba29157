# Gap-weighted subsequence kernel: the sparse core against a dense dynamic
# program (k = 1..5, lambda = 0.5).  `make -C bench run-gapweighted`;
# GAP_BENCH_RUNS sets the runs per workload (median reported).
GAP_BENCH_RUNS ?= 7
PROGRAMS += $(OUT)/gap_bench
RUNS     += run-gapweighted

$(OUT)/gap_bench: gap_bench.cpp $(BENCH_H) obj/GapWeighted.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< obj/GapWeighted.o -o $@

run-gapweighted: $(OUT)/gap_bench
	$(OUT)/gap_bench $(GAP_BENCH_RUNS)
