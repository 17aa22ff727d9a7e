# aarch64-linux-gnu.cmake -- cross-builds the arm64 program (64-bit Raspberry
# Pi OS, Debian arm64) with g++-aarch64-linux-gnu; tests under qemu-aarch64.
#
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QM_CROSS_TRIPLET aarch64-linux-gnu)
set(QM_QEMU_CPU aarch64)
set(QM_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
