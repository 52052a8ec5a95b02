// The files of an OpenDocument package around a body written as a stream.
// content.xml must name its automatic styles before the body that uses
// them, and which styles a document needs is known only at its end: the
// body goes to a temporary file as it is written, its styles are collected
// as they are met (a few hundred bytes each, a few dozen in a document),
// and at the end content.xml is put together, its styles first, then the
// body copied from the temporary file. Memory holds the styles and
// libxml2's buffer, whatever the document's size.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fw3host/events.h"
#include "office/odf_package.h"
#include "office/odf_styles.h"
#include "office/odf_xml.h"
#include "output/output.h"
#include "office/spool_file.h"

namespace fw3::cli::office {

class OdfDocument {
public:
    // `body`: "office:text" or "office:spreadsheet". Throws
    // host::Error(kOutput).
    OdfDocument(const char *mediaType, const char *body);

    // The body, inside office:body and `body`.
    XmlWriter &body() { return body_; }
    // The automatic styles of content.xml.
    StyleSet &styles() { return styles_; }

    // Writes the package to `out`: meta.xml with `title` (when not empty),
    // styles.xml with what `styles` writes inside office:document-styles
    // (its office:styles, automatic and master styles), content.xml.
    void Finish(ByteSink &out, const std::string &title, const std::function<void(XmlWriter &)> &styles);

private:
    class Spool : public ByteSink {
    public:
        void Write(std::string_view bytes) override { file.Append(bytes); }
        void Flush() override {}
        SpoolFile file;
    };

    OdfPackage package_;
    Spool spool_;
    XmlWriter body_{spool_, false};
    StyleSet styles_;
};

// The character properties of the attribute bits (2 bold, 3 italic, 4
// underline) in the style's style:text-properties; none when no bit is set.
void AddAttributeProperties(XmlElement &style, host::Attributes attributes);

// Bytes that are already XML, as a sink into `xml` (a body copied from
// where it waited).
class RawXmlSink : public ByteSink {
public:
    explicit RawXmlSink(XmlWriter &xml) : xml_(xml) {}
    void Write(std::string_view bytes) override { xml_.Raw(bytes); }
    void Flush() override {}

private:
    XmlWriter &xml_;
};

// The namespaces of fw3's OpenDocument files, on a root element.
void OdfNamespaces(XmlWriter &xml);

}  // namespace fw3::cli::office

namespace fw3::cli::office {

// Text as OpenDocument keeps it, into the element open in `xml`: a reader
// collapses runs of white space and drops it at the start of a paragraph,
// so a space that follows another or opens a line is a text:s element (with
// text:c for a run); line ends are text:line-break elements; tabs are
// text:tab elements, or with `literalTabs` tab characters (what Calc keeps
// of a tab in a cell: LibreOffice 7 drops a text:tab there). `lineStart`:
// whether the text begins a line, and after it whether it ended one.
void WriteOdfText(XmlWriter &xml, std::string_view utf8, bool &lineStart, bool literalTabs);

}  // namespace fw3::cli::office
