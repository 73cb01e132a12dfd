#!/usr/bin/env bash
# Installs what is missing, builds the console, its tools and tests in build/,
# runs every test, runs each fuzz target for a bounded time in a clang build,
# then runs every test again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# One slot more than processors: the pass flown in real time, which mostly
# waits, then takes one and the end-to-end tests still find the two they hold.
ctest --test-dir build -j "$((jobs + 1))" --output-on-failure --timeout 300
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

# The whole test suite once more, built with AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer (float-to-integer overflow included, which
# -fsanitize=undefined leaves out): any report fails the test that made it.
# Left out: the package test, which packages (and on CI installs) the build it
# runs in, and a sanitizer build is not one to install; and the test that flies
# a whole pass in real time, whose code the unit tests run under the sanitizers.
# No test runs the benchmarks, so that build leaves them out.
cmake -S . -B build-asan -DZENDRO_SANITIZE=ON -DZENDRO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -LE 'package|real_time' -j "$jobs" --output-on-failure --timeout 300
