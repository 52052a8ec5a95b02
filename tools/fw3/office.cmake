# The office formats. The workbook model is always built (and tested); the
# writers are built when their libraries are found with pkg-config: ODT and
# ODS with librevenge, libodfgen and minizip (Debian: librevenge-dev,
# libodfgen-dev, libminizip-dev), XLSX with libxlsxwriter (libxlsxwriter-dev).
# -DFW3_OFFICE=OFF leaves them out even when found.
option(FW3_OFFICE "Build the ODT, ODS and XLSX writers when their libraries are found" ON)
target_sources(fw3_writers PRIVATE sheet_model.cpp spool_file.cpp office_formats.cpp)
find_package(PkgConfig QUIET)
if(FW3_OFFICE AND PkgConfig_FOUND)
  pkg_check_modules(FW3_ODF QUIET IMPORTED_TARGET GLOBAL librevenge-0.0 libodfgen-0.1 minizip zlib)
  pkg_check_modules(FW3_XLSX QUIET IMPORTED_TARGET GLOBAL xlsxwriter)
endif()
if(FW3_ODF_FOUND)
  target_sources(fw3_writers PRIVATE revenge_adaptor.cpp odf_package.cpp odf_writer.cpp)
  target_link_libraries(fw3_writers PUBLIC PkgConfig::FW3_ODF)
  target_compile_definitions(fw3_writers PUBLIC FW3_HAVE_ODF=1)
  message(STATUS "fw3: ODT and ODS built in")
else()
  message(STATUS "fw3: ODT and ODS left out (librevenge-0.0, libodfgen-0.1 or minizip not found)")
endif()
if(FW3_XLSX_FOUND)
  target_sources(fw3_writers PRIVATE xlsx_writer.cpp)
  target_link_libraries(fw3_writers PUBLIC PkgConfig::FW3_XLSX)
  target_compile_definitions(fw3_writers PUBLIC FW3_HAVE_XLSX=1)
  message(STATUS "fw3: XLSX built in")
else()
  message(STATUS "fw3: XLSX left out (xlsxwriter not found)")
endif()
