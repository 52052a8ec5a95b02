// fw3 odt and fw3 ods: the librevenge adaptor's calls written by libodfgen's
// generators into an OpenDocument package.
#include <memory>

#include "office/odf_package.h"
#include "office/office_module.h"
#include "office/revenge_adaptor.h"

namespace fw3::cli::office {
namespace {

// The generator and its package, made before the adaptor that drives them.
struct OdtParts {
    OdtParts() { package.Attach(generator); }
    OdfPackage package{"application/vnd.oasis.opendocument.text"};
    OdtGenerator generator;
};

class OdtWriter : private OdtParts, public TextAdaptor {
public:
    OdtWriter(ByteSink &out, const WriterOptions &o) : TextAdaptor(generator, *o.codePage, o.title), out_(out) {}
    void EndDocument() override {
        TextAdaptor::EndDocument();
        package.Finish(out_);
    }

private:
    ByteSink &out_;
};

struct OdsParts {
    OdsParts() {
        package.Attach(generator);
        generator.startDocument(librevenge::RVNGPropertyList());
    }
    OdfPackage package{"application/vnd.oasis.opendocument.spreadsheet"};
    OdsGenerator generator;
    RevengeSheets sheets{generator};
};

class OdsWriter : private OdsParts, public SheetAdaptor {
public:
    OdsWriter(ByteSink &out, const WriterOptions &o) : SheetAdaptor(sheets, *o.codePage), out_(out) {}
    void EndDocument() override {
        SheetAdaptor::EndDocument();
        package.Finish(out_);
    }

private:
    ByteSink &out_;
};

}  // namespace

WriterPtr NewOdtWriter(ByteSink &out, const WriterOptions &options) { return std::make_unique<OdtWriter>(out, options); }

WriterPtr NewOdsWriter(ByteSink &out, const WriterOptions &options) { return std::make_unique<OdsWriter>(out, options); }

}  // namespace fw3::cli::office
