# Targets of the README: `make demo` and `make test`.  Both install what
# they need.  The package is installed into a project-local library.
R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/build/rlib
CPPDIR  := $(CURDIR)/build/cpp
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
export R_LIBS := $(LIB):$(R_LIBS)

.PHONY: all deps install demo test test-r test-cpp bench check clean docs vignette

all: install

deps:
	tools/deps.sh test

install:
	mkdir -p build
	mkdir -p $(LIB)
	$(R) CMD INSTALL --preclean --no-test-load --library=$(LIB) . >build/install.log 2>&1 || (cat build/install.log; exit 1)

demo: deps install
	$(RSCRIPT) tools/demo.R

test: deps install test-cpp test-r

test-r: install
	$(RSCRIPT) tools/run_r_tests.R

test-cpp:
	cmake -S tests/cpp -B $(CPPDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CPPDIR) -j $(JOBS)
	cd $(CPPDIR) && ctest --output-on-failure -j $(JOBS)

bench:
	tools/deps.sh bench
	$(MAKE) install
	$(MAKE) -C bench

# The check's installation drops the debug information of the shared
# library (R's build flags carry -g; the installed size counts it).
check: deps
	rm -rf build/check && mkdir -p build/check
	cd build/check && $(R) CMD build $(CURDIR) && \
	  _R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=FALSE _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug" \
	  $(R) CMD check --as-cran --no-manual tolmaric_*.tar.gz

# The vignette as HTML in build/doc (R CMD INSTALL . installs no vignettes).
vignette: deps install
	rm -rf build/doc && mkdir -p build/doc && cp vignettes/*.Rmd build/doc/
	cd build/doc && $(RSCRIPT) -e 'for (f in list.files(pattern = "[.]Rmd$$")) tools::buildVignette(f)'
	@echo "open build/doc/motifs.html and build/doc/sequences.html"

clean:
	rm -rf build src/*.o src/*.so

# Regenerates NAMESPACE and man/ from the roxygen comments (needs r-cran-roxygen2).
docs: install
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

# Further targets (sanitizer, valgrind and fuzz runs) live in tools/*.mk.
-include $(wildcard tools/*.mk)
