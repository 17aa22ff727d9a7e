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

# The same base linked by the Linux build and by the Windows build ends
# byte-identical: a generated JAM base and Squish base of realistic threads
# and a *.MSG directory, each linked once per build from the same copy.
source "$root/.ci/same_base.sh"
same_base_prepare "$root" "$build"
wine_path() { printf 'Z:%s' "$(tr / '\\' <<<"$1")"; }  # the path as Windows names it under wine
same_base_link linux same_base_path "$linux/quillmar"
same_base_link windows wine_path wine "$build/quillmar.exe"
same_base_compare windows.sh linux windows
echo "windows.sh: the Linux and Windows builds linked the same base byte-identically"

cmake --build "$build" --target windows_zip
ls -l "$build"/quillmar-*-win64.zip
wineserver --kill || true
echo "windows.sh: $((SECONDS - start)) s"
