// The office writers live in a module of their own, fw3-office.so, which
// fw3 loads the first time an office format is asked for: their libraries
// (librevenge, libodfgen, minizip, libxlsxwriter and what they load in
// turn) stay out of the start of every other command. Its entry point, as
// the command calls it, is in formats/office.h.
#pragma once

#include "formats/office.h"
#include "writers/writers.h"

namespace fw3::cli {

namespace office {
// The writers inside the module.
WriterPtr NewOdtWriter(ByteSink &out, const WriterOptions &options);
WriterPtr NewOdsWriter(ByteSink &out, const WriterOptions &options);
WriterPtr NewXlsxWriter(ByteSink &out, const WriterOptions &options);
}  // namespace office

}  // namespace fw3::cli
