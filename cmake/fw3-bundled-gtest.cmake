# Builds GoogleTest from Debian's sources (/usr/src/googletest, package
# googletest) inside the build, for builds whose target the system's
# prebuilt libgtest does not fit: 32-bit Linux and 32-bit Windows.
#
# Included by the toolchain files; on a native build add
#   -DFW3_BUNDLED_GTEST=ON -DCMAKE_MODULE_PATH=<source>/cmake/find
# The project's unchanged find_package(GTest) then finds cmake/find/FindGTest.cmake,
# which adds the sources as a subproject and answers with the usual
# GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main.
set(FW3_BUNDLED_GTEST ON CACHE BOOL "Build GoogleTest from FW3_GTEST_SOURCE_DIR instead of using the system's")
set(FW3_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for FW3_BUNDLED_GTEST")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/find)
list(REMOVE_DUPLICATES CMAKE_MODULE_PATH)
