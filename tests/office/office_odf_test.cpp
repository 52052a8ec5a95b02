// The OpenDocument writers: the XML they write, read back from the package
// (the office phase of CI opens the same packages in LibreOffice).
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "odf_document.h"
#include "odf_xml.h"
#include "office_module.h"

namespace fw3::cli::office {
namespace {

using namespace host;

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

// A package's files, read back with minizip.
class Package {
public:
    explicit Package(const std::string &bytes) {
        char name[] = "/tmp/fw3-odf-test-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        unzFile z = unzOpen64(name);
        EXPECT_NE(z, nullptr);
        for (int at = unzGoToFirstFile(z); at == UNZ_OK; at = unzGoToNextFile(z)) {
            char entry[256];
            unzGetCurrentFileInfo64(z, nullptr, entry, sizeof entry, nullptr, 0, nullptr, 0);
            std::string text;
            if (unzOpenCurrentFile(z) == UNZ_OK) {
                char buffer[4096];
                for (int n; (n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0;)
                    text.append(buffer, static_cast<size_t>(n));
                unzCloseCurrentFile(z);
            }
            names.push_back(entry);
            files[entry] = text;
        }
        unzClose(z);
        std::remove(name);
    }
    // The body of content.xml, inside office:text or office:spreadsheet.
    std::string Body() const {
        const std::string &c = files.at("content.xml");
        const size_t start = c.find('>', c.find("<office:body>") + 13) + 1;
        return c.substr(start, c.rfind("</office:body>") - start - (c.find("<office:text>") != std::string::npos
                                                                         ? std::string("</office:text>").size()
                                                                         : std::string("</office:spreadsheet>").size()));
    }
    // The automatic style of that name, its properties: what is between
    // its start and end tags.
    std::string Style(const std::string &name) const {
        const std::string &c = files.at("content.xml");
        const size_t at = c.find("style:name=\"" + name + "\"");
        if (at == std::string::npos) return "(no style " + name + ")";
        const size_t start = c.find('>', at) + 1;
        const std::string end = c.compare(c.rfind('<', at), 7, "<number") == 0 ? "</number:number-style>"
                                                                               : "</style:style>";
        return c.substr(start, c.find(end, start) - start);
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> files;
};

class Writers : public testing::Test {
protected:
    template <class Events>
    Package Run(WriterPtr (*make)(ByteSink &, const WriterOptions &), Events events) {
        StringSink sink;
        WriterOptions options;
        options.codePage = &cp;
        options.title = "007 & co";
        WriterPtr writer = make(sink, options);
        writer->BeginDocument({});
        events(*writer);
        writer->EndDocument();
        return Package(sink.text);
    }
    CodePage cp{"437"};
};

TEST_F(Writers, APackageHoldsItsFilesTheMediaTypeFirst) {
    for (auto make : {&NewOdtWriter, &NewOdsWriter}) {
        const Package p = Run(make, [](DocumentSink &) {});
        ASSERT_EQ(p.names, (std::vector<std::string>{"mimetype", "meta.xml", "styles.xml", "content.xml",
                                                    "META-INF/manifest.xml"}));
        const std::string &manifest = p.files.at("META-INF/manifest.xml");
        for (const char *file : {"meta.xml", "styles.xml", "content.xml"})
            EXPECT_NE(manifest.find(std::string("manifest:full-path=\"") + file + "\" manifest:media-type=\"text/xml\""),
                      std::string::npos) << manifest;
        EXPECT_NE(manifest.find("manifest:media-type=\"" + p.files.at("mimetype") + "\""), std::string::npos);
        EXPECT_NE(p.files.at("meta.xml").find("<dc:title>007 &amp; co</dc:title>"), std::string::npos);
    }
}

TEST_F(Writers, ParagraphsKeepTheirFormatAttributesAndSpaces) {
    const Package p = Run(&NewOdtWriter, [](DocumentSink &a) {
        a.BeginSection(test::Section(1, SectionType::kText, "Memo"));
        ParagraphFormat f;
        f.alignment = 3;
        f.left = 720;
        f.right = 1440;
        f.firstLine = -360;
        f.tabStops = {{1440}, {2880}};
        a.BeginParagraph(f);
        a.Text(u"  Two  spaces", 0, RunKind::kText);
        a.Tab(0);
        a.Text(u"bold", kAttribute2, RunKind::kText);
        a.Text(u" <&>", kAttribute2 | kAttribute3 | kAttribute4, RunKind::kText);
        a.Text(u" ", 0, RunKind::kSpecialSpace);
        a.Text(u"  ", 0, RunKind::kText);  // the spaces a line end leaves
        a.EndParagraph();
        // A page marker line: a break before the next paragraph.
        a.BeginParagraph({});
        a.PageMarker();
        a.Text(u"---- 2 ----", kAttribute2, RunKind::kMarker);
        a.EndParagraph();
        ParagraphFormat plain;
        plain.alignment = 4;
        a.BeginParagraph(plain);
        a.Text(u"After", 0, RunKind::kText);
        a.LineBreak();
        a.Text(u" line\x82", 0, RunKind::kText);
        a.EndParagraph();
        a.BeginParagraph({});
        a.EndParagraph();
        a.EndSection(test::Section(1, SectionType::kText, "Memo"));
    });
    EXPECT_EQ(p.Body(),
              "<text:h text:style-name=\"P1\" text:outline-level=\"1\">Memo</text:h>"
              "<text:p text:style-name=\"P2\"><text:s text:c=\"2\"/>Two <text:s/>spaces<text:tab/>"
              "<text:span text:style-name=\"T1\">bold</text:span>"
              "<text:span text:style-name=\"T2\"> &lt;&amp;&gt;</text:span>\xC2\xA0</text:p>"
              "<text:p text:style-name=\"P3\">After<text:line-break/><text:s/>line\xC3\xA9</text:p>"
              "<text:p text:style-name=\"P4\"/>");
    EXPECT_EQ(p.Style("P1"), "<style:paragraph-properties/>"
                             "<style:text-properties fo:font-size=\"14pt\" fo:font-weight=\"bold\"/>");
    EXPECT_EQ(p.Style("P2"),
              "<style:paragraph-properties fo:text-align=\"center\" fo:margin-left=\"0.5000in\" "
              "fo:margin-right=\"1.0000in\" fo:text-indent=\"-0.2500in\"><style:tab-stops>"
              "<style:tab-stop style:position=\"0.5000in\"/><style:tab-stop style:position=\"1.5000in\"/>"
              "</style:tab-stops></style:paragraph-properties>");
    EXPECT_EQ(p.Style("T1"), "<style:text-properties fo:font-weight=\"bold\"/>");
    EXPECT_EQ(p.Style("T2"), "<style:text-properties fo:font-weight=\"bold\" fo:font-style=\"italic\" "
                             "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
                             "style:text-underline-color=\"font-color\"/>");
    EXPECT_EQ(p.Style("P3"), "<style:paragraph-properties fo:text-align=\"justify\" fo:break-before=\"page\"/>");
    EXPECT_EQ(p.Style("P4"), "<style:paragraph-properties/>");
    // A letter page with one-inch margins, and the same turned.
    const std::string &styles = p.files.at("styles.xml");
    EXPECT_NE(styles.find("<style:page-layout style:name=\"pmPortrait\"><style:page-layout-properties "
                          "fo:page-width=\"8.5000in\" fo:page-height=\"11.0000in\" style:print-orientation=\"portrait\" "
                          "fo:margin-left=\"1.0000in\" fo:margin-right=\"1.0000in\" fo:margin-top=\"1.0000in\" "
                          "fo:margin-bottom=\"1.0000in\"/>"),
              std::string::npos) << styles;
    EXPECT_NE(styles.find("<style:master-page style:name=\"Standard\" style:page-layout-name=\"pmPortrait\"/>"),
              std::string::npos) << styles;
}

}  // namespace
}  // namespace fw3::cli::office
