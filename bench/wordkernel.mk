# Substring-weighted kernel: the core against a plain dynamic program, the
# scaling with the text length, the phases of the documentation workload,
# and word_kernel() against the stringdist q-gram route:
# `make -C bench run-word-core`, `make -C bench run-word-spectrum`.
PROGRAMS += $(OUT)/word_core
RUNS     += run-word-core run-word-spectrum

$(OUT)/word_core: word_core.cpp $(BENCH_H) $(CORE_OBJ) obj/console_stdout.o
	@mkdir -p $(OUT)
	$(CXX) $(CXXFLAGS) -I$(SRC) $< $(CORE_OBJ) obj/console_stdout.o -ldivsufsort $(CORE_LIBS) -o $@

run-word-core: $(OUT)/word_core
	$(OUT)/word_core dp
	$(OUT)/word_core scale
	$(OUT)/word_core profile "$$($(RSCRIPT) -e 'cat(R.home("doc"))')"

run-word-spectrum: $(R_INSTALLED)
	R_LIBS=$(R_LIBS_BENCH) $(RSCRIPT) word_spectrum.R
