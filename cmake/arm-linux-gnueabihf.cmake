# arm-linux-gnueabihf.cmake -- cross-builds the armhf program (32-bit
# Raspberry Pi OS, Debian armhf) with g++-arm-linux-gnueabihf; tests under
# qemu-arm. File offsets and time are 64-bit there as in every 32-bit build
# of the project (see CMakeLists.txt).
#
#   cmake -S . -B build/armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QM_CROSS_TRIPLET arm-linux-gnueabihf)
set(QM_QEMU_CPU arm)
set(QM_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
# GCC notes on every std::vector iterator passed by value that its parameter
# passing changed in GCC 7.1: nothing here mixes objects of older compilers.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
