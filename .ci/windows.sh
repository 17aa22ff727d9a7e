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
linux="$root/build/release"
if [[ ! -x "$linux/quillmar" || ! -x "$linux/qmgen" ]]; then
  linux="$root/build/linux-reference"
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF \
    -DQUILLMAR_BENCHMARKS=OFF >/dev/null
  cmake --build "$linux" -j "$jobs" --target quillmar qmgen catalogue
fi
same="$build/same-base"
rm -rf "$same"
mkdir -p "$same/generated"
"$linux/qmgen" jam "$same/generated/echo" 5000 --days 20 --seed 11 >/dev/null
"$linux/qmgen" squish "$same/generated/squish" 3000 --days 20 --seed 13 >/dev/null
"$linux/qmgen" msg "$same/generated/netmail" 300 --seed 12 >/dev/null
for side in linux windows; do
  cp -r "$same/generated" "$same/$side"
  cp "$linux/quillmar.lng" "$same/$side/"
done
"$linux/quillmar" /basedir "$same/linux/" /BN "$same/linux/echo" /SQ "$same/linux/squish" \
  /MP "$same/linux/netmail/" >"$same/linux.out"
winsame="Z:$(tr / '\\' <<<"$same")"  # the same folder as Windows names it under wine
wine "$build/quillmar.exe" /basedir "$winsame\\windows\\" /BN "$winsame\\windows\\echo" \
  /SQ "$winsame\\windows\\squish" /MP "$winsame\\windows\\netmail\\" >"$same/windows.out"
for file in echo.jhr squish.sqd; do
  if cmp -s "$same/generated/$file" "$same/linux/$file"; then
    echo "windows.sh: the Linux build linked nothing in the generated $file" >&2
    exit 1
  fi
done
for file in echo.jhr echo.jdx echo.jdt echo.jlr squish.sqd squish.sqi netmail; do
  if ! diff -r "$same/linux/$file" "$same/windows/$file" >/dev/null; then
    echo "windows.sh: $file differs between the Linux and the Windows build" >&2
    exit 1
  fi
done
echo "windows.sh: the Linux and Windows builds linked the same base byte-identically"

cmake --build "$build" --target windows_zip
ls -l "$build"/quillmar-*-win64.zip
wineserver --kill || true
echo "windows.sh: $((SECONDS - start)) s"
