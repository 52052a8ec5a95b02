# The office formats. Their writers are built when their libraries are
# found with pkg-config: ODT and ODS with libxml2 and minizip (Debian:
# libxml2-dev, libminizip-dev), XLSX with
# libxlsxwriter (libxlsxwriter-dev); -DFW3_OFFICE=OFF leaves them out even
# when found. They go into fw3-office.so, a module beside the program (and
# in LIBDIR/fw3 when installed) that fw3 loads when an office format is
# asked for (office_module.h). The workbook model is always built, and
# tested.
option(FW3_OFFICE "Build the ODT, ODS and XLSX writers when their libraries are found" ON)
target_sources(fw3_writers PRIVATE office_formats.cpp)

# On Windows the office formats are not built: Debian has no mingw builds of
# their libraries, and fw3.exe says so when one is asked for.
add_library(fw3_office STATIC sheet_model.cpp)
if(NOT WIN32)
  target_sources(fw3_office PRIVATE spool_file.cpp band_spill.cpp platform_posix.cpp names.cpp)
endif()
target_include_directories(fw3_office PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fw3_office PUBLIC fw3_host)

find_package(PkgConfig QUIET)
if(FW3_OFFICE AND PkgConfig_FOUND AND NOT WIN32)
  pkg_check_modules(FW3_ODF QUIET IMPORTED_TARGET GLOBAL libxml-2.0 minizip zlib)
  pkg_check_modules(FW3_XLSX QUIET IMPORTED_TARGET GLOBAL xlsxwriter)
else()
  set(FW3_ODF_FOUND FALSE)
  set(FW3_XLSX_FOUND FALSE)
endif()
foreach(part ODF XLSX)
  if(FW3_${part}_FOUND)
    target_compile_definitions(fw3_writers PRIVATE FW3_HAVE_${part}=1)
    target_compile_definitions(fw3_office PUBLIC FW3_HAVE_${part}=1)
    target_link_libraries(fw3_office PUBLIC PkgConfig::FW3_${part})
  endif()
endforeach()
if(FW3_ODF_FOUND)
  target_sources(fw3_office PRIVATE odf_xml.cpp odf_styles.cpp odf_package.cpp odf_document.cpp
                                     odt_writer.cpp ods_writer.cpp)
  message(STATUS "fw3: ODT and ODS built in")
else()
  message(STATUS "fw3: ODT and ODS left out (libxml-2.0 or minizip not found)")
endif()
if(FW3_XLSX_FOUND)
  target_sources(fw3_office PRIVATE xlsx_writer.cpp)
  message(STATUS "fw3: XLSX built in")
else()
  message(STATUS "fw3: XLSX left out (xlsxwriter not found)")
endif()

if(FW3_ODF_FOUND OR FW3_XLSX_FOUND)
  add_library(fw3office MODULE office_module.cpp)
  set_target_properties(fw3office PROPERTIES OUTPUT_NAME fw3-office PREFIX "" CXX_VISIBILITY_PRESET hidden
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(fw3office PRIVATE fw3_office)
  add_dependencies(fw3_writers fw3office)
  install(TARGETS fw3office LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/fw3)
endif()
