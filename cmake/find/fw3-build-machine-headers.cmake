# Header-only libraries of the build machine's Debian packages, for builds
# for another system (the mingw and -m32 toolchains put this folder on the
# module path). Their headers are seen through a folder of their own that
# holds only them, never the whole of /usr/include, whose C library headers
# are not the target's.
#
#   fw3_build_machine_headers(TARGET DIR...)
# makes the imported target TARGET whose include directory links to each
# /usr/include/DIR.
function(fw3_build_machine_headers target)
  set(root ${CMAKE_BINARY_DIR}/build-machine-headers/${target})
  string(REPLACE ":" "_" root "${root}")
  foreach(dir ${ARGN})
    if(NOT EXISTS /usr/include/${dir})
      return()
    endif()
    if(NOT EXISTS ${root}/${dir})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK /usr/include/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} INTERFACE ${root})
endfunction()
