# nlohmann-json (Debian's nlohmann-json3-dev, header-only) for a build for
# another system.
include(${CMAKE_CURRENT_LIST_DIR}/fw3-build-machine-headers.cmake)
if(NOT TARGET nlohmann_json::nlohmann_json)
  fw3_build_machine_headers(nlohmann_json::nlohmann_json nlohmann)
endif()
include(FindPackageHandleStandardArgs)
if(TARGET nlohmann_json::nlohmann_json)
  set(nlohmann_json_FOUND_TARGET TRUE)
endif()
find_package_handle_standard_args(nlohmann_json REQUIRED_VARS nlohmann_json_FOUND_TARGET)
