#include "office/office_module.h"

#include <type_traits>

#include "formats/format.h"
#include "fw3host/errors.h"

// Default visibility: the one symbol fw3 looks up in the module.
extern "C" __attribute__((visibility("default"))) fw3::host::DocumentSink *fw3_office_writer(
    int format, fw3::cli::ByteSink &out, const fw3::cli::WriterOptions &options) {
    using fw3::cli::Format;
    namespace office = fw3::cli::office;
    switch (static_cast<Format>(format)) {
#ifdef FW3_HAVE_ODF
        case Format::kOdt: return office::NewOdtWriter(out, options).release();
        case Format::kOds: return office::NewOdsWriter(out, options).release();
#endif
#ifdef FW3_HAVE_XLSX
        case Format::kXlsx: return office::NewXlsxWriter(out, options).release();
#endif
        default: break;
    }
    throw fw3::host::Error(fw3::host::Error::Kind::kOutput, "the office module does not write this format");
}
// The entry point's type is the one fw3 calls it through.
static_assert(std::is_same_v<decltype(&fw3_office_writer), fw3::cli::OfficeEntry>);
