// The office writers live in a module of their own, fw3-office.so, which
// fw3 loads the first time an office format is asked for: their libraries
// (libxml2, minizip, libxlsxwriter and what they load in
// turn) stay out of the start of every other command.
#pragma once

#include "writers.h"

namespace fw3::cli {

// The module's entry point, by this name: a new writer of `format` (a
// Format) for `out`. Throws host::Error as the writers do.
inline constexpr const char *kOfficeEntry = "fw3_office_writer";
using OfficeEntry = host::DocumentSink *(*)(int format, ByteSink &out, const WriterOptions &options);

inline constexpr const char *kOfficeModule = "fw3-office.so";

namespace office {
// The writers inside the module.
WriterPtr NewOdtWriter(ByteSink &out, const WriterOptions &options);
WriterPtr NewOdsWriter(ByteSink &out, const WriterOptions &options);
WriterPtr NewXlsxWriter(ByteSink &out, const WriterOptions &options);
}  // namespace office

}  // namespace fw3::cli
