# Building the enhanced suffix array (sorter, LCP, child table, suffix links)
# against the sorter alone and libdivsufsort + a plain Kasai LCP, on
# natural-language-like and DNA-like texts generated into $(OUT)/esa_texts.
# `make -C bench run-esa`; ESA_BENCH_SIZES (comma-separated symbol counts)
# and ESA_BENCH_REPS (0: 5 runs up to 1 M, 3 up to 10 M, else 1) tune it.
ESA_BENCH_SIZES ?= 1000000,10000000,50000000
ESA_BENCH_REPS  ?= 0
PROGRAMS += $(OUT)/esa_build
RUNS     += run-esa

$(OUT)/esa_build: esa_build.cpp $(CORE_OBJ) obj/console_stdout.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< $(CORE_OBJ) obj/console_stdout.o -ldivsufsort -o $@

run-esa: $(OUT)/esa_build
	$(OUT)/esa_build $(OUT)/esa_texts $(ESA_BENCH_SIZES) $(ESA_BENCH_REPS)
