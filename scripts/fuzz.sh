#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for
# the given number of seconds (default 20), starting from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || { echo "fuzz: no targets"; exit 0; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZENDRO_FUZZ=ON -DZENDRO_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzz: $name for ${seconds}s"
  # A finding's crash file lands in $run, which is then kept.
  run=$(mktemp -d)
  (cd "$run" && "$OLDPWD/build-fuzz/$name" -max_total_time="$seconds" -max_len=4096 \
      -print_final_stats=0 "$corpus" 2>&1 | tail -n 3) ||
    { echo "fuzz: $name found a fault; its files are in $run" >&2; exit 1; }
  rm -rf "$corpus" "$run"
done
echo "fuzz: all targets ran without a finding"
