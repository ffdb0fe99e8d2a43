# Convenience targets; the real build is CMake (see README.md).
FUZZ_SECONDS ?= 120
FUZZ_DIR := build/fuzz

.PHONY: test demo package fuzz fuzz-build bench bench-site

test:
	scripts/test

demo:
	scripts/demo

# The Debian package of the release build: build/release/webloom_<version>_<arch>.deb.
package:
	cmake --preset release >/dev/null
	cmake --build --preset release
	cd build/release && cpack -G DEB

fuzz-build:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target expr_fuzz exprfile_fuzz script_fuzz fn_fuzz macro_fuzz page_fuzz \
	  tree_fuzz record_fuzz vars_fuzz css_fuzz

# Runs each fuzz target for FUZZ_SECONDS; crashing inputs land in fuzz/crashes/.
fuzz: fuzz-build
	@mkdir -p fuzz/crashes fuzz/corpus-work
	@for t in expr exprfile script fn macro page tree record vars css; do \
	  mkdir -p fuzz/corpus-work/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS)s"; \
	  $(FUZZ_DIR)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	    -artifact_prefix=fuzz/crashes/$${t}- fuzz/corpus-work/$$t fuzz/corpus/$$t < /dev/null || exit 1; \
	done

# Micro-benchmarks (Release); figures are ratios within one run on a shared machine.
bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	build/bench/bench/macro_bench
	build/bench/bench/sort_bench

# Whole-site builds on synthetic sites against the speed and memory targets
# (several minutes; needs about 3 GB free in $$TMPDIR).
bench-site:
	bench/site_bench.sh
