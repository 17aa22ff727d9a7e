#!/usr/bin/env bash
# Builds Quillmar three times, each with its tools, fixture tools and every
# test, and runs the tests in each: a normal build (build/release, also with
# the benchmarks when Google Benchmark is installed), one under
# AddressSanitizer + UndefinedBehaviorSanitizer (build/sanitize), and one with
# clang where it is installed (build/clang), so that behaviour never depends
# on the compiler.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILLMAR_SANITIZE=ON -DQUILLMAR_BENCHMARKS=OFF -DQUILLMAR_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_WERROR=ON \
    -DQUILLMAR_BENCHMARKS=OFF
  cmake --build build/clang -j "$jobs"
  ctest --test-dir build/clang --output-on-failure -j "$jobs"
fi
