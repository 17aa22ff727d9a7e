# s390x-linux-gnu.cmake -- cross-builds for IBM Z (s390x), the big-endian
# 64-bit system Debian still builds for, with g++-s390x-linux-gnu; tests
# under qemu-s390x. It is here to prove every binary format: a field read
# with a cast instead of the little-endian helpers fails on this build.
#
#   cmake -S . -B build/s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QM_CROSS_TRIPLET s390x-linux-gnu)
set(QM_QEMU_CPU s390x)
set(QM_DEB_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
