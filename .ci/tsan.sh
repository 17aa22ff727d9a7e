#!/usr/bin/env bash
# tsan.sh -- the tests where two threads meet, under ThreadSanitizer: the
# split scan of older messages (LinkOlderParents, JAM and Squish), Escape
# and the signals that count as Escape. Builds only the test programs that
# hold them (build/tsan) and runs them with a filter; any data race report
# fails the run.
#
#   .ci/tsan.sh        (measured on the shared 2-core machine under heavy
#                       load: 33 minutes from a cold build, of which the
#                       tests take about 2; expect far less on an idle one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_WERROR=ON \
  -DQUILLMAR_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j "$(nproc)" -t linking_tests support_tests testing_tests

# halt_on_error: the first race ends the program with a failure; the tests
# lower the split threshold where they want two threads.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build/linking_tests" \
  --gtest_filter='*OlderParent*:*Escape*:OlderParentScan.*'
"$build/testing_tests" --gtest_filter='*OlderParents*'
"$build/support_tests" --gtest_filter='SystemServicesTest.InterruptCountsAsEscape'
echo "tsan: no data race"
