// The OpenDocument writers: the XML they write, read back from the package
// (the office phase of CI opens the same packages in LibreOffice).
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "events.h"
#include "odf_document.h"
#include "odf_xml.h"

namespace fw3::cli::office {
namespace {

class StringSink : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    void Flush() override {}
    std::string text;
};

TEST(OdfText, SpacesTabsAndLineEndsAreKept) {
    struct Case {
        const char *text;
        bool literalTabs;
        const char *xml;
    } cases[] = {
        {"a b", false, "a b"},
        {"  two", false, "<text:s text:c=\"2\"/>two"},
        {"a  b   c", false, "a <text:s/>b <text:s text:c=\"2\"/>c"},
        {"a\tb", false, "a<text:tab/>b"},
        {"a\t b", false, "a<text:tab/><text:s/>b"},
        {"a\t b", true, "a\t<text:s/>b"},
        {"a\n b", false, "a<text:line-break/><text:s/>b"},
        {"<&>\r\"", false, "&lt;&amp;&gt;&#13;\""},
    };
    for (const Case &c : cases) {
        StringSink sink;
        {
            XmlWriter xml(sink, false);
            xml.Start("p");
            bool lineStart = true;
            WriteOdfText(xml, c.text, lineStart, c.literalTabs);
            xml.Finish();
        }
        EXPECT_EQ(sink.text, std::string("<p>") + c.xml + "</p>\n") << c.text;
    }
}

}  // namespace
}  // namespace fw3::cli::office
