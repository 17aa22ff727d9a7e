#!/usr/bin/env bash
# Builds the fuzz harnesses with clang + libFuzzer (ASan/UBSan) and runs each
# one for FUZZ_SECONDS (default 20) from its seed corpus. Any crash, leak,
# sanitizer report or failed check ends the script with an error.
# FUZZ_BUILD names a build folder configured with QUILLMAR_FUZZ=ON already
# (CI: test.sh's sanitizer build with QM_SANITIZE_FUZZ=ON); default build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD:-build/fuzz}

if [[ ! -f "$build/CMakeCache.txt" ]] || ! grep -q '^QUILLMAR_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMAR_FUZZ=ON -DQUILLMAR_BENCHMARKS=OFF
fi
cmake --build "$build" -j "$(nproc)" -t fuzz_all

root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1
for harness in "$build"/*_fuzzer; do
  name=$(basename "$harness" _fuzzer)
  corpus="$work/$name"
  mkdir -p "$corpus"
  cp "$build/fuzz-seeds/$name"/* "$corpus"/
  echo "== $name (${seconds}s)"
  # Crash files land in $work; stdout (the linkers' console lines) is closed.
  if ! (cd "$work" && "$root/$harness" "$corpus" -max_total_time="$seconds" -close_fd_mask=1 \
          -print_final_stats=1 >"$work/$name.log" 2>&1); then
    tail -n 80 "$work/$name.log"
    echo "fuzz harness $name failed"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$work/$name.log" || true
done
