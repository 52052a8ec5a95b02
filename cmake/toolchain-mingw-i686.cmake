# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#
#   cmake -S . -B build-mingw --toolchain cmake/toolchain-mingw-i686.cmake
#
# The posix threads variant of the compiler is used, so the C++ library has
# std::thread and std::mutex. Every runtime library (libgcc, libstdc++,
# winpthread) is linked in statically: the DLL and the test programs need
# nothing but the system's own DLLs, and load under wine as they are.
# Programs run through wine when CTest starts them (and when GoogleTest
# lists their tests), and GoogleTest is built from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FW3_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${FW3_MINGW_TRIPLET}-gcc-posix ${FW3_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FW3_MINGW_TRIPLET}-g++-posix ${FW3_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FW3_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FW3_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libgcc, libstdc++ and winpthread from their archives; the
# system libraries (kernel32, msvcrt) stay imports.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs run under wine through cmake/wine-run.sh, in a 32-bit wine
# prefix of the build's own unless WINEPREFIX names one.
find_program(FW3_WINE NAMES wine)
if(FW3_WINE)
  if(DEFINED ENV{WINEPREFIX})
    set(FW3_WINE_PREFIX "$ENV{WINEPREFIX}" CACHE PATH "wine prefix the tests run in")
  else()
    set(FW3_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "wine prefix the tests run in")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${FW3_WINE_PREFIX})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/fw3-bundled-gtest.cmake)
