# Hardening targets: sanitizers, valgrind and fuzzing (included by the top
# Makefile).  Each fails on any report.
#
#   make sanitize      ASan+UBSan build of the package: the testthat suite and
#                      the fuzz script (fuzz-r-asan); the C++ unit tests built
#                      with the same sanitizers, leak detection on
#   make valgrind      the testthat suite under R -d valgrind; the C++ unit
#                      tests under valgrind with leak checking (definite leaks
#                      are errors)
#   make sanitize-thread  the C++ tests of threaded work built with
#                      ThreadSanitizer (TSAN_GTEST_FILTER)
#   make fuzz-r        the R fuzz script against the normal build
#   make fuzz-r-asan   the R fuzz script against the sanitizer build
#   make fuzz-core     libFuzzer targets (clang-14), FUZZ_SECONDS each
#   make hardening     all of the above
#
# Knobs (make VAR=value):
#   VALGRIND_R_FILTER      testthat files run under valgrind (regex, empty: all)
#   VALGRIND_R_SKIP        testthat files left out under valgrind (regex)
#   VALGRIND_GTEST_FILTER  C++ tests run under valgrind
#   SANITIZE_GTEST_FILTER  C++ tests run under the sanitizers
#   TSAN_GTEST_FILTER      C++ tests run under ThreadSanitizer
#   FUZZ_R_ITER, FUZZ_R_TIME, FUZZ_R_SEED    the fuzz script's bounds
#   FUZZ_SECONDS           run time of each libFuzzer target
#
# Reports are collected in build/hardening/ (sanitizer logs, valgrind logs,
# the last call of a fuzz run) and printed when a target fails.

.PHONY: hardening sanitize sanitize-thread sanitize-install sanitize-r sanitize-cpp fuzz-r fuzz-r-asan \
        valgrind valgrind-r valgrind-cpp fuzz-core fuzz-build

HARD_DIR  := $(CURDIR)/build/hardening
ASAN_LIB  := $(CURDIR)/build/asan-lib
ASAN_CPP  := $(CURDIR)/build/cpp-asan
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# The ASan runtime of the compiler R builds packages with (evaluated on use).
ASAN_RT    = $(shell $(firstword $(shell $(R) CMD config CXX)) -print-file-name=libasan.so)
CHECK_REPORTS := $(CURDIR)/tools/sanitize/check_reports.sh

# R under the sanitizer runtime.  Leaks are not checked in R (R itself keeps
# memory until exit); a failed allocation returns NULL as without ASan, so R
# raises its own "cannot allocate" error.  Reports go to per-process files,
# forked workers included.
ASAN_R_ENV = LD_PRELOAD=$(ASAN_RT) TOLMARIC_EXPECT_ASAN=1 \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:log_path=$(HARD_DIR)/asan-r/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(HARD_DIR)/asan-r/ubsan \
  R_LIBS=$(ASAN_LIB)

FUZZ_R_SEED    ?= 20261222
FUZZ_R_ITER    ?= 25000
FUZZ_R_TIME    ?= 90
FUZZ_R_ASAN_ITER ?= 12000
# Hard limit of a fuzz script run: a call that never returns ends it here.
FUZZ_R_TIMEOUT ?= 400
FUZZ_R_ARGS     = --seed=$(FUZZ_R_SEED) --time=$(FUZZ_R_TIME)

# Both valgrind runs take the whole suites (about 5 and 3.5 minutes on two
# cores); a filter narrows them when the suites grow.
VALGRIND_R_FILTER     ?=
VALGRIND_R_SKIP       ?=
VALGRIND_GTEST_FILTER ?= *
SANITIZE_GTEST_FILTER ?= *
# Fair scheduling: valgrind runs one thread at a time, and by default may
# starve the calling thread of the core's pool, which polls by the clock.
VALGRIND_OPTS := --error-exitcode=3 --num-callers=30 --fair-sched=yes \
  --suppressions=$(CURDIR)/tools/sanitize/valgrind-r.supp

hardening: sanitize valgrind fuzz-r fuzz-core

# ---- Sanitizers -------------------------------------------------------------

sanitize: sanitize-r fuzz-r-asan sanitize-cpp

# The package is built from a source tarball, so no object file of the
# normal build (src/*.o) is reused and none is left behind.
sanitize-install:
	rm -rf $(HARD_DIR)/pkg
	mkdir -p $(HARD_DIR)/pkg $(ASAN_LIB)
	cd $(HARD_DIR)/pkg && $(R) CMD build --no-build-vignettes --no-manual $(CURDIR) \
	  >build.log 2>&1 || (cat build.log; exit 1)
	R_MAKEVARS_USER=$(CURDIR)/tools/sanitize/Makevars.asan \
	  $(R) CMD INSTALL --no-test-load --library=$(ASAN_LIB) $(HARD_DIR)/pkg/tolmaric_*.tar.gz \
	  >$(HARD_DIR)/asan-install.log 2>&1 || (cat $(HARD_DIR)/asan-install.log; exit 1)
	@grep -q -e '-fsanitize=address' $(HARD_DIR)/asan-install.log || \
	  (echo "sanitizer flags were not applied" >&2; exit 1)

sanitize-r: sanitize-install
	rm -rf $(HARD_DIR)/asan-r && mkdir -p $(HARD_DIR)/asan-r
	@echo "testthat suite under ASan+UBSan ($(ASAN_RT))"
	status=0; env $(ASAN_R_ENV) $(RSCRIPT) tools/sanitize/run_testthat.R || status=$$?; \
	  $(CHECK_REPORTS) asan $(HARD_DIR)/asan-r && exit $$status

fuzz-r-asan: sanitize-install
	mkdir -p $(HARD_DIR)/asan-r
	@echo "fuzz script under ASan+UBSan"
	status=0; env $(ASAN_R_ENV) timeout $(FUZZ_R_TIMEOUT) $(RSCRIPT) tests/fuzz/fuzz_entries.R \
	  $(FUZZ_R_ARGS) --iterations=$(FUZZ_R_ASAN_ITER) --last=$(HARD_DIR)/fuzz-r-asan.last \
	  || status=$$?; \
	if [ $$status -ne 0 ]; then echo "last call (status $$status):"; cat $(HARD_DIR)/fuzz-r-asan.last; fi; \
	$(CHECK_REPORTS) asan $(HARD_DIR)/asan-r && exit $$status

sanitize-cpp:
	tools/deps.sh test
	cmake -S tests/cpp -B $(ASAN_CPP) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-O1 -g $(SAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)" >/dev/null
	cmake --build $(ASAN_CPP) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(ASAN_CPP)/tolmaric_tests --gtest_filter='$(SANITIZE_GTEST_FILTER)' --gtest_brief=1

# ThreadSanitizer over the tests that run threads (their names hold
# "Thread"): the pool, and every threaded kernel against one thread.  The
# other tests start no thread, so TSan would only slow them down.
TSAN_CPP   := $(CURDIR)/build/cpp-tsan
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
TSAN_GTEST_FILTER ?= *Thread*
sanitize-thread:
	tools/deps.sh test
	cmake -S tests/cpp -B $(TSAN_CPP) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-O1 -g $(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" >/dev/null
	cmake --build $(TSAN_CPP) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(TSAN_CPP)/tolmaric_tests --gtest_filter='$(TSAN_GTEST_FILTER)' --gtest_brief=1

# ---- valgrind ---------------------------------------------------------------

valgrind: valgrind-r valgrind-cpp

valgrind-r: install
	tools/deps.sh valgrind
	rm -rf $(HARD_DIR)/vg-r && mkdir -p $(HARD_DIR)/vg-r
	status=0; TOLMARIC_TEST_FILTER='$(VALGRIND_R_FILTER)' TOLMARIC_TEST_SKIP='$(VALGRIND_R_SKIP)' $(R) --vanilla --no-echo \
	  -d "valgrind $(VALGRIND_OPTS) --log-file=$(HARD_DIR)/vg-r/r.%p.log" \
	  -e 'source("tools/sanitize/run_testthat.R")' || status=$$?; \
	$(CHECK_REPORTS) valgrind $(HARD_DIR)/vg-r && exit $$status

valgrind-cpp:
	tools/deps.sh valgrind
	cmake -S tests/cpp -B $(CPPDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CPPDIR) -j $(JOBS)
	rm -rf $(HARD_DIR)/vg-cpp && mkdir -p $(HARD_DIR)/vg-cpp
	status=0; valgrind $(VALGRIND_OPTS) --leak-check=full --errors-for-leak-kinds=definite \
	  --log-file=$(HARD_DIR)/vg-cpp/cpp.%p.log \
	  $(CPPDIR)/tolmaric_tests --gtest_filter='$(VALGRIND_GTEST_FILTER)' --gtest_brief=1 \
	  || status=$$?; \
	grep -h -A4 'HEAP SUMMARY' $(HARD_DIR)/vg-cpp/*.log | grep -E 'in use|definitely' | head -4; \
	$(CHECK_REPORTS) valgrind $(HARD_DIR)/vg-cpp && exit $$status

# ---- R fuzz script ----------------------------------------------------------

fuzz-r: install
	mkdir -p $(HARD_DIR)
	status=0; timeout $(FUZZ_R_TIMEOUT) $(RSCRIPT) tests/fuzz/fuzz_entries.R $(FUZZ_R_ARGS) \
	  --iterations=$(FUZZ_R_ITER) --last=$(HARD_DIR)/fuzz-r.last || status=$$?; \
	if [ $$status -ne 0 ]; then echo "last call (status $$status):"; cat $(HARD_DIR)/fuzz-r.last; fi; \
	exit $$status

# ---- libFuzzer targets ------------------------------------------------------

FUZZ_CXX     ?= clang++-14
FUZZ_SECONDS ?= 60
FUZZ_DIR     := $(CURDIR)/build/fuzz
FUZZ_TARGETS := fuzz_sa fuzz_wordkernel fuzz_gapweighted
FUZZ_CFLAGS  := -std=c++14 -g -O1 -fno-omit-frame-pointer -Isrc -Itests/fuzz -Itests/cpp \
  -fsanitize=address,undefined -fno-sanitize-recover=all
FUZZ_CORE_SRC = $(filter-out %_entry.cpp %_r.cpp,$(wildcard src/*.cpp))
FUZZ_CORE_OBJ = $(patsubst src/%.cpp,$(FUZZ_DIR)/obj/%.o,$(FUZZ_CORE_SRC)) \
  $(FUZZ_DIR)/obj/console_stdout.o
# libFuzzer options of every run: fixed seed, per-input time limit, memory cap.
FUZZ_RUN_OPTS = -seed=1 -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2560 \
  -print_final_stats=1

fuzz-build: $(addprefix $(FUZZ_DIR)/,$(FUZZ_TARGETS))

# Kept between builds (make would delete them as intermediate files).
.SECONDARY: $(FUZZ_CORE_OBJ) $(FUZZ_DIR)/obj/fuzz_reference.o

# The core (the one-index matrix unit with it, hence -lblas at the link)
# gets edge coverage but no comparison tracing: its comparisons are
# loop bounds and symbol tests, not values to guess, and tracing them would
# cost most of the run time.
$(FUZZ_DIR)/obj/%.o: src/%.cpp $(wildcard src/*.h)
	@mkdir -p $(FUZZ_DIR)/obj
	$(FUZZ_CXX) $(FUZZ_CFLAGS) -fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp \
	  -c $< -o $@

$(FUZZ_DIR)/obj/console_stdout.o: tests/cpp/console_stdout.cpp
	@mkdir -p $(FUZZ_DIR)/obj
	$(FUZZ_CXX) $(FUZZ_CFLAGS) -c $< -o $@

# The references, optimised and without instrumentation (trusted, and the
# slow part of every input).
$(FUZZ_DIR)/obj/fuzz_reference.o: tests/fuzz/fuzz_reference.cpp $(wildcard tests/fuzz/*.h) \
  $(wildcard tests/cpp/*_reference.h)
	@mkdir -p $(FUZZ_DIR)/obj
	$(FUZZ_CXX) -std=c++14 -O2 -g -Itests/fuzz -Itests/cpp -c $< -o $@

$(FUZZ_DIR)/fuzz_%: tests/fuzz/fuzz_%.cpp $(wildcard tests/fuzz/*.h) $(FUZZ_CORE_OBJ) \
  $(FUZZ_DIR)/obj/fuzz_reference.o
	$(FUZZ_CXX) $(FUZZ_CFLAGS) -fsanitize=fuzzer $< $(FUZZ_CORE_OBJ) \
	  $(FUZZ_DIR)/obj/fuzz_reference.o -lblas -o $@

# Each target runs FUZZ_SECONDS over its corpus (build/fuzz/corpus/<name>,
# seeded from tests/fuzz/corpus/<name>); a crash, a mismatch against the
# reference, a leak or a timeout stops it with the input in
# build/fuzz/artifacts/.
fuzz-core:
	tools/deps.sh fuzz
	$(MAKE) -j $(JOBS) fuzz-build
	@mkdir -p $(FUZZ_DIR)/artifacts
	@status=0; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/$$t $(FUZZ_RUN_OPTS) -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t >$(FUZZ_DIR)/$$t.log 2>&1 || status=1; \
	  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' \
	    $(FUZZ_DIR)/$$t.log; \
	  grep -E -A30 '^(==[0-9]+==ERROR|MISMATCH|.*runtime error)' $(FUZZ_DIR)/$$t.log | head -60; \
	done; exit $$status
