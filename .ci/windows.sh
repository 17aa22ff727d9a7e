#!/usr/bin/env bash
# windows.sh -- the Windows build: cross-compiles quillmar.exe, the tools and
# every test with mingw-w64 (cmake/mingw-w64.cmake), runs the tests under
# wine through CTest, and builds the zip for Windows users.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/win64"
jobs=$(nproc)
start=$SECONDS

# A wine prefix of the build's own, so that no run depends on a user's wine
# setup and the first start (about 30 s) happens once per build folder.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogs
mkdir -p "$build"

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_WERROR=ON
cmake --build "$build" -j "$jobs"

wineboot --init >/dev/null 2>&1 || true
# One wine server for all the tests: each program start then costs little.
wineserver --persistent=60 || true
ctest --test-dir "$build" --output-on-failure -j "$jobs"

cmake --build "$build" --target windows_zip
ls -l "$build"/quillmar-*-win64.zip
wineserver --kill || true
echo "windows.sh: $((SECONDS - start)) s"
