# Building the enhanced suffix array (sorter, LCP, child table, suffix links)
# against the sorter alone and libdivsufsort + a plain Kasai LCP, with each
# phase's share, on the real texts of make_inputs.py (prose, source,
# natural) and DNA-like texts, in $(ESA_BENCH_INPUTS).
# `make -C bench run-esa`; ESA_BENCH_SIZES (comma-separated symbol counts)
# and ESA_BENCH_REPS (0: 5 runs up to 1 M, 3 up to 10 M, else 1) tune it.
ESA_BENCH_SIZES  ?= 1000000,10000000,50000000
ESA_BENCH_REPS   ?= 0
ESA_BENCH_INPUTS ?= $(OUT)/esa_texts
PROGRAMS += $(OUT)/esa_build
RUNS     += run-esa

$(OUT)/esa_build: esa_build.cpp bench_util.h $(CORE_OBJ) obj/console_stdout.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< $(CORE_OBJ) obj/console_stdout.o -ldivsufsort $(CORE_LIBS) -o $@

run-esa: $(OUT)/esa_build
	bash make_inputs.sh --kinds=prose,source,natural $(ESA_BENCH_INPUTS) $(subst $(COMMA), ,$(ESA_BENCH_SIZES)) >/dev/null
	$(OUT)/esa_build $(ESA_BENCH_INPUTS) $(ESA_BENCH_SIZES) $(ESA_BENCH_REPS)
