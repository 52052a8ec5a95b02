# find_package(GTest) for builds with FW3_BUNDLED_GTEST: GoogleTest built
# from FW3_GTEST_SOURCE_DIR as part of this build, for the target being
# built (-m32, mingw). Without FW3_BUNDLED_GTEST this is CMake's own
# FindGTest.
if(NOT FW3_BUNDLED_GTEST)
  include(${CMAKE_ROOT}/Modules/FindGTest.cmake)
  return()
endif()

if(NOT FW3_GTEST_SOURCE_DIR)
  set(FW3_GTEST_SOURCE_DIR /usr/src/googletest)
endif()
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${FW3_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "FW3_BUNDLED_GTEST: no GoogleTest sources in ${FW3_GTEST_SOURCE_DIR} (Debian: apt install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  if(WIN32)
    # GoogleTest uses the Windows threads API there.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  # The project's warning flags are for its own code.
  set(_fw3_gtest_saved_options "")
  get_directory_property(_fw3_gtest_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
    add_subdirectory(${FW3_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    add_subdirectory(${FW3_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_fw3_gtest_saved_options}")
  unset(_fw3_gtest_saved_options)
endif()

set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
set(GTEST_INCLUDE_DIRS ${FW3_GTEST_SOURCE_DIR}/googletest/include)
set(GTEST_LIBRARIES GTest::gtest)
set(GTEST_MAIN_LIBRARIES GTest::gtest_main)
set(GTEST_BOTH_LIBRARIES GTest::gtest GTest::gtest_main)
