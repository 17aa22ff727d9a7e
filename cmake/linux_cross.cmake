# linux_cross.cmake -- what the Linux cross builds share (included by
# cmake/<triplet>.cmake, which sets QM_CROSS_TRIPLET and the processor):
# Debian's cross compiler for the triplet, its libraries under
# /usr/<triplet>, and the tests run through qemu-user with that folder as the
# target's root (-L). GoogleTest is compiled from /usr/src/googletest by the
# project's CMakeLists.txt whenever it cross-compiles.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QM_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QM_QEMU qemu-${QM_QEMU_CPU})
if(QM_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QM_QEMU} -L /usr/${QM_CROSS_TRIPLET})
endif()
