#!/usr/bin/env bash
# `make sanitize`: the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), then the real-time and stress programs with ThreadSanitizer (build-tsan/): the
# two-deck stress test and tornel-headless playing two decks whose songs end every few seconds
# (tools/tsan-decks.sh, under the real and the test clock). Any sanitizer report fails the run. Both trees are cold builds:
# they take every core they are given for a long while (see the README for figures).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

start=$(date +%s)
echo "sanitize: the suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
cmake --preset test -B build-asan -DTORNEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$JOBS"
# The fuzz targets carry their own sanitizers (make fuzz); the sound-server tests need a
# server of their own and run in the plain suite.
(cd build-asan && ctest --output-on-failure -j "$JOBS" -LE fuzz ${CTEST_ARGS:-})
echo "sanitize: suite done after $(( $(date +%s) - start )) s"

echo "sanitize: real-time and stress programs under ThreadSanitizer (build-tsan)"
cmake --preset test -B build-tsan -DTORNEL_TSAN=ON >/dev/null
cmake --build build-tsan -j "$JOBS" --target tornel-headless tornel-songgen test_deckstress riffle mappers backspin graphreel sinklet
# The stress test's watchdog allows the instrumented build ten minutes.
TORNEL_STRESS_SECONDS=600 build-tsan/bin/test_deckstress
bash tools/tsan-decks.sh build-tsan
echo "sanitize: passed in $(( $(date +%s) - start )) s"
