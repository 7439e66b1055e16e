# Quick start: `make run` or `make test`. Everything else is here for developers.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
PRESET     ?= test
JOBS       ?= 2
FUZZ_SECONDS ?= 60
CTEST_ARGS ?=

# ccache: the same sources give the same objects whichever folder the tree is cloned into.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all setup configure build test run fuzz fuzz-build sanitize bench clean

all: build

setup:
	@bash tools/setup.sh

configure: setup
	@cmake --preset $(PRESET) -B $(BUILD) -DTORNEL_FUZZ_DIR=$(abspath $(FUZZ_BUILD))/bin >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

fuzz-build: setup
	@cmake --preset fuzz -B $(FUZZ_BUILD) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

test: build fuzz-build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

run: build
	@$(BUILD)/bin/tornel

fuzz: fuzz-build
	@for f in $(FUZZ_BUILD)/bin/fuzz_*; do \
	    name=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	    echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
	    dict=; [ -f tests/fuzz/dict/$$name.dict ] && dict=-dict=tests/fuzz/dict/$$name.dict; \
	    $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 $$dict \
	        $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

# The suite under ASan + UBSan (build-asan/), the real-time and stress programs under TSan
# (build-tsan/); cold builds of their own.
sanitize: setup
	@JOBS=$(JOBS) CTEST_ARGS='$(CTEST_ARGS)' bash tools/sanitize.sh

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-asan build-tsan
