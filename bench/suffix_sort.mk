# Suffix sorting: W_msufsort against libdivsufsort (time ratio, equality of
# the arrays, the sorter's peak heap per symbol) on inputs that
# make_inputs.py generates into $(SUFFIX_SORT_INPUTS).
#   make -C bench suffix_sort               builds $(OUT)/suffix_sort
#   make -C bench run-suffix-sort           DNA, random bytes, natural text,
#                                           prose (R's documentation and NEWS,
#                                           the machine's package docs), source
#                                           (Python standard libraries),
#                                           repeated block, periodic at 10M
#   make -C bench suffix-sort-large         the same at 16M and 100M
#   make -C bench suffix-sort-pathological  runs, periodic and unary texts at
#                                           200K, 800K, 3.2M
#   make -C bench suffix-sort-full          every kind of both sets at 64K,
#                                           256K, 1M, 2M, 4M, 16M and 100M
#                                           (long: about a quarter of an hour)
# Each W_msufsort run is a child process stopped after the --max-seconds
# limit (reported as tolmaric_s=timeout).
SUFFIX_SORT_INPUTS       ?= ../build/bench-inputs
SUFFIX_SORT_RUNS         ?= 3
SUFFIX_SORT_SIZES        ?= 10M
SUFFIX_SORT_LARGE_SIZES  ?= 16M 100M
SUFFIX_SORT_PATHO_SIZES  ?= 200K 800K 3.2M
SUFFIX_SORT_FULL_SIZES   ?= 64K 256K 1M 2M 4M 16M 100M
SUFFIX_SORT_ALL_KINDS    := dna,random,natural,prose,source,repblock,periodic,aaab,abcabz,tworuns,runsrand,unary
SUFFIX_SORT_MAX_SECONDS  ?= 30
SUFFIX_SORT_PATHO_MAX_SECONDS ?= 60
SUFFIX_SORT_LARGE_MAX_SECONDS ?= 300
PROGRAMS += $(OUT)/suffix_sort
RUNS     += run-suffix-sort

.PHONY: suffix_sort suffix-sort-large suffix-sort-pathological suffix-sort-full
suffix_sort: $(OUT)/suffix_sort

$(OUT)/suffix_sort: suffix_sort.cpp $(BENCH_H) $(CORE_OBJ) obj/console_stdout.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< $(CORE_OBJ) obj/console_stdout.o -ldivsufsort $(CORE_LIBS) -o $@

run-suffix-sort: $(OUT)/suffix_sort
	files=$$(bash make_inputs.sh $(SUFFIX_SORT_INPUTS) $(SUFFIX_SORT_SIZES)) && \
	$(OUT)/suffix_sort --runs=$(SUFFIX_SORT_RUNS) --max-seconds=$(SUFFIX_SORT_MAX_SECONDS) $$files

suffix-sort-large: $(OUT)/suffix_sort
	files=$$(bash make_inputs.sh $(SUFFIX_SORT_INPUTS) $(SUFFIX_SORT_LARGE_SIZES)) && \
	$(OUT)/suffix_sort --runs=$(SUFFIX_SORT_RUNS) --max-seconds=$(SUFFIX_SORT_LARGE_MAX_SECONDS) $$files

suffix-sort-pathological: $(OUT)/suffix_sort
	files=$$(bash make_inputs.sh --pathological $(SUFFIX_SORT_INPUTS) $(SUFFIX_SORT_PATHO_SIZES)) && \
	$(OUT)/suffix_sort --runs=$(SUFFIX_SORT_RUNS) --max-seconds=$(SUFFIX_SORT_PATHO_MAX_SECONDS) $$files

suffix-sort-full: $(OUT)/suffix_sort
	files=$$(bash make_inputs.sh --kinds=$(SUFFIX_SORT_ALL_KINDS) $(SUFFIX_SORT_INPUTS) $(SUFFIX_SORT_FULL_SIZES)) && \
	$(OUT)/suffix_sort --runs=$(SUFFIX_SORT_RUNS) --max-seconds=$(SUFFIX_SORT_LARGE_MAX_SECONDS) $$files
