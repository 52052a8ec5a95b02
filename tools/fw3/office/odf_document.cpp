/*
 * Builds the XML files of an OpenDocument package around a body that was streamed to a temporary
 * file. The constructor opens the body's outer elements, the caller then fills the body and
 * collects styles, and Finish closes the body and writes meta.xml, styles.xml and content.xml in
 * that order. WriteOdfText, AddAttributeProperties and OdfNamespaces supply text, character
 * properties and root attributes.
 */
#include "office/odf_document.h"

#include <functional>
#include <string>
#include <string_view>

namespace fw3::cli::office {


// Returning early keeps an empty style:text-properties out of the style. Properties finds an
// existing element of that name, so properties set there before are kept.
void AddAttributeProperties(XmlElement &style, host::Attributes attributes) {
    if ((attributes & (host::kAttribute2 | host::kAttribute3 | host::kAttribute4)) == 0) return;
    XmlElement &text = style.Properties("style:text-properties");
    if (attributes & host::kAttribute2) text.Set("fo:font-weight", "bold");
    if (attributes & host::kAttribute3) text.Set("fo:font-style", "italic");
    if (attributes & host::kAttribute4)
        text.Set("style:text-underline-style", "solid")
            .Set("style:text-underline-width", "auto")
            .Set("style:text-underline-color", "font-color");
}

// Writes attributes, so it must directly follow the Start of the root element, before any child or
// text.
void OdfNamespaces(XmlWriter &xml) {
    static const char *const kNamespaces[][2] = {
        {"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
        {"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
        {"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
        {"xmlns:table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
        {"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
        {"xmlns:number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
        {"xmlns:svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
        {"xmlns:meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
        {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
    };
    for (const auto &ns : kNamespaces) xml.Attribute(ns[0], ns[1]);
    xml.Attribute("office:version", "1.2");
}

// Both elements stay open while the caller writes; Finish ends them.
OdfDocument::OdfDocument(const char *mediaType, const char *body) : package_(mediaType) {
    body_.Start("office:body");
    body_.Start(body);
}

void OdfDocument::Finish(ByteSink &out, const std::string &title, const std::function<void(XmlWriter &)> &styles) {
    // The body must be complete in spool_ before it is copied into content.xml below.
    body_.Finish();
    {
        // The block ends this writer's life before the next file of the package is begun.
        XmlWriter meta(package_.Begin("meta.xml"), true);
        meta.Start("office:document-meta");
        OdfNamespaces(meta);
        meta.Start("office:meta");
        meta.Start("meta:generator");
        meta.Text("fw3");
        meta.End();
        if (!title.empty()) {
            meta.Start("dc:title");
            meta.Text(title);
            meta.End();
        }
        meta.Finish();
    }
    {
        XmlWriter common(package_.Begin("styles.xml"), true);
        common.Start("office:document-styles");
        OdfNamespaces(common);
        styles(common);
        common.Finish();
    }
    XmlWriter content(package_.Begin("content.xml"), true);
    content.Start("office:document-content");
    OdfNamespaces(content);
    content.Start("office:automatic-styles");
    styles_.Write(content);
    content.End();
    // The spooled body is markup already; going through Raw keeps it from being escaped a second
    // time.
    RawXmlSink raw(content);
    spool_.file.CopyTo(raw);
    content.Finish();
    package_.Finish(out);
}

}  // namespace fw3::cli::office

namespace fw3::cli::office {

// Plain stretches are written in one piece and broken only where an element is needed. For "a",
// three spaces and "b", the first space stays a character and sets `lineStart`, the other two
// become a text:s with text:c 2, and "b" clears it again.
void WriteOdfText(XmlWriter &xml, std::string_view utf8, bool &lineStart, bool literalTabs) {
    // `lineStart` from here on: the next space would be collapsed (it opens
    // a line or follows white space), so it must be an element.
    size_t plain = 0;  // the start of the characters not yet written
    auto flush = [&](size_t end) {
        if (end > plain) xml.Text(utf8.substr(plain, end - plain));
    };
    for (size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        if ((c == '\t' && !literalTabs) || c == '\n') {
            flush(i);
            xml.EmptyTag(c == '\t' ? "text:tab" : "text:line-break");
            lineStart = true;
            plain = ++i;
        } else if (c == ' ' && lineStart) {
            flush(i);
            size_t run = i;
            while (run < utf8.size() && utf8[run] == ' ') ++run;
            if (run - i > 1) xml.EmptyTag("text:s", {{"text:c", std::to_string(run - i)}});
            else xml.EmptyTag("text:s");
            plain = i = run;
        } else {
            // Testing single bytes is enough, since no byte of a multi-byte UTF-8 character equals
            // a space, tab or line end. A tab gets here only with `literalTabs`.
            lineStart = c == ' ' || c == '\t';
            ++i;
        }
    }
    flush(utf8.size());
}

}  // namespace fw3::cli::office
