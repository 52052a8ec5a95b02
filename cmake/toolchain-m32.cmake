# 32-bit Linux build on a 64-bit Debian machine (g++-multilib):
#
#   cmake -S . -B build-m32 --toolchain cmake/toolchain-m32.cmake
#
# Addresses are 32 bits wide, as on the platform the filter was made for, so
# the layout assertions on the instance record check the 32-bit layout.
# GoogleTest is built from Debian's sources for the same target.
# Not a cross-build in CMake's sense: the programs run here as they are.
find_program(CMAKE_C_COMPILER NAMES gcc-12 gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES g++-12 g++ REQUIRED)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# No 64-bit library may be found for a 32-bit link.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/fw3-bundled-gtest.cmake)
