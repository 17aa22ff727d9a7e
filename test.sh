#!/usr/bin/env bash
# Builds Quillmar twice, each with its tools, fixture tools and every test,
# and runs the tests in each: a normal build with GCC (build/release, also
# with the benchmarks when Google Benchmark is installed), and one built with
# clang under AddressSanitizer + UndefinedBehaviorSanitizer (build/sanitize),
# so that behaviour depends neither on the compiler nor on undefined
# behaviour. Without clang the sanitizer build uses GCC. QM_SANITIZE_FUZZ=ON
# makes the sanitizer build the fuzz build too (clang with libFuzzer, as CI
# does): its harnesses are then run by .ci/fuzz.sh without another build.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

sanitize=(-DQUILLMAR_SANITIZE=ON)
compilers=()
if command -v clang++ >/dev/null 2>&1; then
  compilers=(CC=clang CXX=clang++)
  [[ ${QM_SANITIZE_FUZZ:-OFF} == ON ]] && sanitize=(-DQUILLMAR_FUZZ=ON)
fi
env "${compilers[@]}" cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${sanitize[@]}" -DQUILLMAR_BENCHMARKS=OFF -DQUILLMAR_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
