#!/usr/bin/env bash
# Installs what is missing, builds the console, its tools and tests in build/,
# runs every test, then runs each fuzz target for a bounded time in a clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
