# Thread scaling (bench/threads.R with build/bench/threads_bench, several
# minutes): the gap-weighted matrix, the one-index matrix and word_kernel()
# on 1, 2, 4, 8 and 15 threads beside a plain CPU loop on the same threads:
# `make -C bench run-threads` (THREADS_COUNTS="1,2,4" for other counts,
# THREADS_WORKLOADS="gap,word" for some of gap, index, word).
THREADS_COUNTS ?= 1,2,4,8,15
THREADS_WORKLOADS ?= gap,index,word
PROGRAMS += $(OUT)/threads_bench
RUNS     += run-threads

$(OUT)/threads_bench: threads_bench.cpp $(CORE_OBJ) obj/console_stdout.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< $(CORE_OBJ) obj/console_stdout.o $(CORE_LIBS) -lpthread -o $@

run-threads: $(OUT)/threads_bench $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) threads.R $(OUT)/threads_bench $(THREADS_COUNTS) $(THREADS_WORKLOADS)
