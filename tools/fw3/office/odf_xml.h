// XML written as it is made: libxml2's xmlTextWriter, its output going to a
// ByteSink (a package's ZIP entry, a temporary file). Every call's result is
// checked: the first failure, the sink's own error (a full disk) or
// libxml2's, throws host::Error(kOutput) from the call that met it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "output/output.h"

namespace fw3::cli::office {

class XmlWriter {
public:
    // `declaration`: begins with the XML declaration (UTF-8). `gather`:
    // the bytes of tags and text gathered before they go to libxml2.
    XmlWriter(ByteSink &out, bool declaration, size_t gather = size_t(1) << 16);
    ~XmlWriter();
    XmlWriter(const XmlWriter &) = delete;
    XmlWriter &operator=(const XmlWriter &) = delete;

    void Start(const char *name);
    void Attribute(const char *name, const char *value);
    void Attribute(const char *name, const std::string &value) { Attribute(name, value.c_str()); }
    void Attribute(const char *name, long long value) { Attribute(name, std::to_string(value)); }
    // A length in inches, with four decimals.
    void Inches(const char *name, double inches);
    void End();
    // Tags written whole, for the many small elements of a large table:
    // they gather in a buffer of the writer's own that goes to libxml2's
    // in one piece (before any other call, and when the constructor's
    // `gather` is reached), where each name
    // and attribute through Start and Attribute is a call of its own. A
    // CloseTag closes what an OpenTag opened; elements of the two kinds
    // nest in each other as they are written.
    using Attr = std::pair<const char *, std::string_view>;
    void OpenTag(const char *name, std::initializer_list<Attr> attributes = {});
    void EmptyTag(const char *name, std::initializer_list<Attr> attributes = {});
    void CloseTag(const char *name);
    // Character data, escaped (gathered as tags are).
    void Text(std::string_view utf8);
    // Bytes that are already XML (a part written elsewhere).
    void Raw(std::string_view xml);
    // Writes out what is buffered.
    void Flush();
    // Closes every open element and writes out what is buffered.
    void Finish();

private:
    void Check(int result);
    void Tag(const char *name, std::initializer_list<Attr> attributes, bool empty);
    // Hands the gathered tags and text to libxml2.
    void Pass();
    static int Written(void *context, const char *buffer, int size);

    ByteSink &out_;
    void *writer_ = nullptr;  // xmlTextWriterPtr
    std::string error_;       // what the sink threw, for Check
    std::string gathered_;
    size_t gather_;
    bool closing_ = false;
};

}  // namespace fw3::cli::office
