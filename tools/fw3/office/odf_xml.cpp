#include "office/odf_xml.h"

#include <libxml/xmlwriter.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fw3host/errors.h"

namespace fw3::cli::office {

using host::Error;

namespace {

xmlTextWriterPtr W(void *writer) { return static_cast<xmlTextWriterPtr>(writer); }
const xmlChar *X(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

// The characters XML keeps only as references, in text and in attribute
// values (the quote of the values too); a carriage return, which a reader
// would take for a line end.
void AppendEscaped(std::string &out, std::string_view text) {
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char *ref = nullptr;
        switch (text[i]) {
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '\r': ref = "&#13;"; break;
            case '"': ref = "&quot;"; break;
            default: continue;
        }
        out.append(text, plain, i - plain);
        out += ref;
        plain = i + 1;
    }
    out.append(text, plain, std::string_view::npos);
}

// libxml2 prints its errors on standard error; a failure here is reported
// once, by the exception the failed call throws.
void Quiet(void *, const char *, ...) {}

}  // namespace

int XmlWriter::Written(void *context, const char *buffer, int size) {
    auto *self = static_cast<XmlWriter *>(context);
    // What libxml2 still holds when the writer goes (a document given up
    // half way) is dropped: its sink may be gone already.
    if (self->closing_) return size;
    try {
        self->out_.Write(std::string_view(buffer, static_cast<size_t>(size)));
        return size;
    } catch (const Error &e) {
        self->error_ = e.what();
    } catch (const std::exception &e) {
        self->error_ = e.what();
    }
    return -1;
}

XmlWriter::XmlWriter(ByteSink &out, bool declaration, size_t gather) : out_(out), gather_(gather) {
    xmlSetGenericErrorFunc(nullptr, &Quiet);
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(&XmlWriter::Written, nullptr, this, nullptr);
    if (buffer == nullptr) throw Error(Error::Kind::kOutput, "cannot start an XML file (out of memory)");
    writer_ = xmlNewTextWriter(buffer);
    if (writer_ == nullptr) {
        xmlOutputBufferClose(buffer);
        throw Error(Error::Kind::kOutput, "cannot start an XML file (out of memory)");
    }
    // The declaration written as it stands: what is written is UTF-8 already,
    // and naming the encoding to the writer would give it a converter to
    // set up (and, on some systems, never free).
    if (declaration) Check(xmlTextWriterWriteRaw(W(writer_), X("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")));
}

XmlWriter::~XmlWriter() {
    closing_ = true;
    if (writer_ != nullptr) xmlFreeTextWriter(W(writer_));
}

void XmlWriter::Check(int result) {
    if (result >= 0) return;
    throw Error(Error::Kind::kOutput, error_.empty() ? std::string("cannot write an XML file") : error_);
}

void XmlWriter::Pass() {
    if (gathered_.empty()) return;
    Check(xmlTextWriterWriteRawLen(W(writer_), X(gathered_.data()), static_cast<int>(gathered_.size())));
    gathered_.clear();
}

void XmlWriter::Tag(const char *name, std::initializer_list<Attr> attributes, bool empty) {
    gathered_ += '<';
    gathered_ += name;
    for (const Attr &a : attributes) {
        gathered_ += ' ';
        gathered_ += a.first;
        gathered_ += "=\"";
        AppendEscaped(gathered_, a.second);
        gathered_ += '"';
    }
    gathered_ += empty ? "/>" : ">";
    if (gathered_.size() >= gather_) Pass();
}

void XmlWriter::OpenTag(const char *name, std::initializer_list<Attr> attributes) { Tag(name, attributes, false); }
void XmlWriter::EmptyTag(const char *name, std::initializer_list<Attr> attributes) { Tag(name, attributes, true); }

void XmlWriter::CloseTag(const char *name) {
    gathered_ += "</";
    gathered_ += name;
    gathered_ += '>';
    if (gathered_.size() >= gather_) Pass();
}

void XmlWriter::Start(const char *name) {
    Pass();
    Check(xmlTextWriterStartElement(W(writer_), X(name)));
}

void XmlWriter::Attribute(const char *name, const char *value) {
    Check(xmlTextWriterWriteAttribute(W(writer_), X(name), X(value)));
}

void XmlWriter::Inches(const char *name, double inches) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4fin", inches);
    Attribute(name, text);
}

void XmlWriter::End() {
    Pass();
    Check(xmlTextWriterEndElement(W(writer_)));
}

void XmlWriter::Text(std::string_view utf8) {
    AppendEscaped(gathered_, utf8);
    if (gathered_.size() >= gather_) Pass();
}

void XmlWriter::Raw(std::string_view xml) {
    Pass();
    if (xml.empty()) return;
    Check(xmlTextWriterWriteRawLen(W(writer_), X(xml.data()), static_cast<int>(xml.size())));
}

void XmlWriter::Flush() {
    Pass();
    Check(xmlTextWriterFlush(W(writer_)));
}

void XmlWriter::Finish() {
    Pass();
    Check(xmlTextWriterEndDocument(W(writer_)));
    Check(xmlTextWriterFlush(W(writer_)));
}

}  // namespace fw3::cli::office
