#!/usr/bin/env bash
# cross.sh -- the Linux builds for other processors, cross-compiled with
# Debian's cross compilers (cmake/<triplet>.cmake) and run under qemu-user:
#
#   .ci/cross.sh armhf    32-bit ARM (Raspberry Pi OS 32-bit): the whole unit
#                         suite, the .deb package, the same-base check
#   .ci/cross.sh s390x    big-endian 64-bit: the whole unit suite and the
#                         same-base check
#   .ci/cross.sh arm64    64-bit ARM (Raspberry Pi OS 64-bit): the .deb
#                         package and the same-base check
#
# One Release build per processor serves its tests and its package (the
# package prefix /usr changes nothing the tests see). The same-base check
# links one generated JAM base, Squish base and *.MSG directory with the
# x86-64 build (build/release, or a small reference build) and with this
# build, from the same copy, and wants them byte-identical. CROSS_JOBS sets
# the build's parallel jobs (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
arch=${1:?usage: cross.sh armhf|arm64|s390x}
case "$arch" in
  arm64) triplet=aarch64-linux-gnu; suite=no; package=yes ;;
  armhf) triplet=arm-linux-gnueabihf; suite=yes; package=yes ;;
  s390x) triplet=s390x-linux-gnu; suite=yes; package=no ;;
  *) echo "cross.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
build="$root/build/$arch"
jobs=${CROSS_JOBS:-$(nproc)}
start=$SECONDS
emulator=(qemu-"${triplet%%-*}" -L "/usr/$triplet")

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triplet.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQUILLMAR_WERROR=ON \
  -DQUILLMAR_TESTS="$([[ $suite == yes ]] && echo ON || echo OFF)" >/dev/null
if [[ $suite == yes ]]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target quillmar qmthreads lngtool catalogue
fi
echo "cross.sh $arch: built in $((SECONDS - start)) s"

if [[ $suite == yes ]]; then
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800
  echo "cross.sh $arch: unit suite done at $((SECONDS - start)) s"
fi

# ---- the same base, linked byte-identically --------------------------------
source "$root/.ci/same_base.sh"
same_base_prepare "$root" "$build"
same_base_link x86_64 same_base_path "$linux/quillmar"
same_base_link "$arch" same_base_path "${emulator[@]}" "$build/quillmar"
# The catalogue this build's lngtool compiled is the x86-64 one, byte for byte.
if ! cmp -s "$linux/quillmar.lng" "$build/quillmar.lng"; then
  echo "cross.sh: the $arch build compiled another quillmar.lng" >&2
  exit 1
fi
same_base_compare cross.sh x86_64 "$arch"
# What they report, too (their own folders aside).
report() { sed "s#$same/$1/#SIDE/#g" "$same/$1.out"; }
if ! diff <(report x86_64) <(report "$arch") >/dev/null; then
  echo "cross.sh: the $arch build reports differently from the x86-64 build" >&2
  diff <(report x86_64) <(report "$arch") | head -20 >&2
  exit 1
fi
echo "cross.sh: the x86-64 and $arch builds linked the same bases byte-identically"

# ---- the Debian package --------------------------------------------------------
if [[ $package == yes ]]; then
  rm -f "$build"/quillmar_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/quillmar_*_"$arch".deb)
  architecture=$(dpkg-deb -f "$deb" Architecture)
  rm -rf "$build/deb-root"
  dpkg-deb -x "$deb" "$build/deb-root"
  machine=$(od -An -tu1 -j18 -N2 "$build/deb-root/usr/bin/quillmar" | tr -s ' ')
  case "$arch" in arm64) want=" 183 0" ;; armhf) want=" 40 0" ;; esac
  if [[ $architecture != "$arch" || $machine != "$want" ]]; then
    echo "cross.sh: $deb says $architecture and holds a program for ELF machine$machine" >&2
    exit 1
  fi
  ls -l "$deb"
fi
echo "cross.sh $arch: $((SECONDS - start)) s"
