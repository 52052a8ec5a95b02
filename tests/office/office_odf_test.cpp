// The OpenDocument writers: the XML they write, read back from the package
// (the office phase of CI opens the same packages in LibreOffice).
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events.h"
#include "fw3host/errors.h"
#include "office/odf_document.h"
#include "office/odf_xml.h"
#include "office/office_module.h"

namespace fw3::cli::office {
namespace {

using namespace host;

// Collects the output in memory, so a test can look at it once the writer is done.
class StringSink : public ByteSink {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    void Flush() override {}
    std::string text;
};

// A space stays literal just after a visible character; at a line start, after a tab or after
// another space it becomes a text:s element, because OpenDocument readers collapse plain runs of
// spaces. Three spaces after "b" are thus one literal space and a text:s of 2. With literalTabs
// the tab stays a character, yet the space after it is still written as an element.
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
        {"<&>\r\"", false, "&lt;&amp;&gt;&#13;&quot;"},
    };
    for (const Case &c : cases) {
        StringSink sink;
        {
            // With false nothing is written before the root element. The inner block ends the
            // writer's life before the sink is read.
            XmlWriter xml(sink, false);
            xml.Start("p");
            // True because the paragraph has just begun: this is what turns both spaces before
            // "two" into an element, instead of just the second.
            bool lineStart = true;
            WriteOdfText(xml, c.text, lineStart, c.literalTabs);
            // Closes the "p" left open above and ends the output with a line feed, both of which
            // the expected text includes.
            xml.Finish();
        }
        EXPECT_EQ(sink.text, std::string("<p>") + c.xml + "</p>\n") << c.text;
    }
}

// A sink that takes `room` bytes and fails as a full disk does after them.
class FullSink : public ByteSink {
public:
    // Room left, in bytes, counted down by each write that fits.
    explicit FullSink(size_t room) : room_(room) {}
    void Write(std::string_view bytes) override {
        // A write that does not fit is refused whole and leaves room_ as it was. With room for 10,
        // a write of 8 passes and leaves 2, and a following write of 3 throws.
        if (bytes.size() > room_) throw Error(Error::Kind::kOutput, "cannot write: No space left on device");
        room_ -= bytes.size();
    }
    void Flush() override {}

private:
    size_t room_;
};

// A failed write is the document's failure, with the sink's own words,
// wherever it comes: in the XML, or in the package copied to the output.
TEST(OdfWrites, AFailedWriteFailsTheDocument) {
    // Zero fails at the first byte; the other sizes let some output through first.
    for (size_t room : {0, 10, 100}) {
        FullSink sink(room);
        try {
            XmlWriter xml(sink, true);
            xml.Start("a");
            // 10000 times 10 bytes is far more than the largest room, so the failure is met even
            // if the writer gathers its output in larger blocks.
            for (int i = 0; i < 10000; ++i) xml.Text("some text ");
            xml.Finish();
            // Reached when nothing threw, which would mean that the failed write was swallowed.
            ADD_FAILURE() << "no error with room for " << room;
        } catch (const Error &e) {
            EXPECT_STREQ(e.what(), "cannot write: No space left on device");
        }
    }
    CodePage cp("437");
    WriterOptions options;
    options.codePage = &cp;
    // The two functions have the same signature, so one loop covers both the text and the
    // spreadsheet writer.
    for (auto make : {&NewOdtWriter, &NewOdsWriter}) {
        for (size_t room : {0, 100, 1000}) {
            FullSink sink(room);
            WriterPtr writer = make(sink, options);
            // These calls stand outside EXPECT_THROW, so an error from them would fail the test:
            // the package must reach the sink in EndDocument, not before.
            writer->BeginDocument({});
            writer->BeginSection(test::Section(1, SectionType::kText, "Memo"));
            writer->EndSection(test::Section(1, SectionType::kText, "Memo"));
            EXPECT_THROW(writer->EndDocument(), Error) << room;
        }
    }
}

// A package's files, read back with minizip.
class Package {
public:
    // unzOpen64 takes a path, so the bytes first go to a temporary file, which is removed again
    // once its entries are read. The checks are EXPECT and not ASSERT because ASSERT returns from
    // the function, which a constructor does not allow.
    explicit Package(const std::string &bytes) {
        // A writable array, since mkstemp replaces the X's in place with the name it made.
        char name[] = "/tmp/fw3-odf-test-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        unzFile z = unzOpen64(name);
        EXPECT_NE(z, nullptr);
        // Follows the order of the package's directory, which is what the test of the file order
        // relies on.
        for (int at = unzGoToFirstFile(z); at == UNZ_OK; at = unzGoToNextFile(z)) {
            // The buffer must hold the name and its terminating zero, so entry names have to stay
            // below 256 bytes.
            char entry[256];
            unzGetCurrentFileInfo64(z, nullptr, entry, sizeof entry, nullptr, 0, nullptr, 0);
            std::string text;
            if (unzOpenCurrentFile(z) == UNZ_OK) {
                char buffer[4096];
                // unzReadCurrentFile gives the number of bytes read, 0 at the end and a negative
                // value on an error; the last two both end the loop.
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
        // at() throws when the package has no content.xml, which fails the test at once.
        const std::string &c = files.at("content.xml");
        // 13 is the length of "<office:body>". The search from there finds the end of the next
        // start tag, that of office:text or office:spreadsheet, whatever attributes it has.
        const size_t start = c.find('>', c.find("<office:body>") + 13) + 1;
        // The length leaves out the end tag before "</office:body>", and the start tag found in
        // the content decides which of the two it is. It counts on that end tag standing directly
        // before the body's own.
        return c.substr(start, c.rfind("</office:body>") - start - (c.find("<office:text>") != std::string::npos
                                                                         ? std::string("</office:text>").size()
                                                                         : std::string("</office:spreadsheet>").size()));
    }
    // The automatic style of that name, its properties: what is between
    // its start and end tags.
    std::string Style(const std::string &name) const {
        const std::string &c = files.at("content.xml");
        // The closing quote is part of the search, so "P1" does not find "P10".
        const size_t at = c.find("style:name=\"" + name + "\"");
        // Returned as text, so that the failed comparison names the style that is missing.
        if (at == std::string::npos) return "(no style " + name + ")";
        const size_t start = c.find('>', at) + 1;
        // Steps back to the start of the tag that holds the name: a number style has another end
        // tag than the other styles, and with the wrong one the text would run on into later
        // styles.
        const std::string end = c.compare(c.rfind('<', at), 7, "<number") == 0 ? "</number:number-style>"
                                                                               : "</style:style>";
        return c.substr(start, c.find(end, start) - start);
    }
    // Keeps the order of the entries, which the map below loses.
    std::vector<std::string> names;
    std::map<std::string, std::string> files;
};

class Writers : public testing::Test {
protected:
    // Runs one document through a writer: the events stand between BeginDocument and EndDocument,
    // which Run itself calls, so a test gives just sections and their contents.
    template <class Events>
    Package Run(WriterPtr (*make)(ByteSink &, const WriterOptions &), Events events) {
        StringSink sink;
        WriterOptions options;
        options.codePage = &cp;
        // The ampersand makes the title test escaping; the package test expects it in meta.xml as
        // "&amp;".
        options.title = "007 & co";
        WriterPtr writer = make(sink, options);
        writer->BeginDocument({});
        events(*writer);
        writer->EndDocument();
        // The sink is read after EndDocument, when the package is complete.
        return Package(sink.text);
    }
    CodePage cp{"437"};
};

// The document has no sections here, so these files are written even when there is nothing to put
// in them. The names are compared as a list because the order counts: the media type comes first
// so that programs can recognise the package without reading its directory.
TEST_F(Writers, APackageHoldsItsFilesTheMediaTypeFirst) {
    for (auto make : {&NewOdtWriter, &NewOdsWriter}) {
        const Package p = Run(make, [](DocumentSink &) {});
        ASSERT_EQ(p.names, (std::vector<std::string>{"mimetype", "meta.xml", "styles.xml", "content.xml",
                                                    "META-INF/manifest.xml"}));
        const std::string &manifest = p.files.at("META-INF/manifest.xml");
        for (const char *file : {"meta.xml", "styles.xml", "content.xml"})
            EXPECT_NE(manifest.find(std::string("manifest:full-path=\"") + file + "\" manifest:media-type=\"text/xml\""),
                      std::string::npos) << manifest;
        // The manifest has to repeat the exact text of the mimetype file. Taking it from there
        // lets the same check serve both formats.
        EXPECT_NE(manifest.find("manifest:media-type=\"" + p.files.at("mimetype") + "\""), std::string::npos);
        EXPECT_NE(p.files.at("meta.xml").find("<dc:title>007 &amp; co</dc:title>"), std::string::npos);
    }
}

// The section's name opens the body as a heading with its own style P1; the paragraphs after it
// take P2 to P4.
TEST_F(Writers, ParagraphsKeepTheirFormatAttributesAndSpaces) {
    const Package p = Run(&NewOdtWriter, [](DocumentSink &a) {
        a.BeginSection(test::Section(1, SectionType::kText, "Memo"));
        ParagraphFormat f;
        // Alignment 3 becomes "center" and 4, further down, "justify".
        f.alignment = 3;
        // Measures are in 1440ths of an inch: 720 is written as 0.5000in and -360 as -0.2500in.
        f.left = 720;
        f.right = 1440;
        f.firstLine = -360;
        // Tab stops are stored from the margin but written from the paragraph's left indent: 1440
        // - 720 gives 0.5000in, and 2880 - 720 gives 1.5000in.
        f.tabStops = {{1440}, {2880}};
        a.BeginParagraph(f);
        a.Text(u"  Two  spaces", 0, RunKind::kText);
        a.Tab(0);
        a.Text(u"bold", kAttribute2, RunKind::kText);
        // The leading space stays literal, since it follows "bold" even though a new span starts
        // between them. The three attributes together give bold, italic and underline in one
        // style.
        a.Text(u" <&>", kAttribute2 | kAttribute3 | kAttribute4, RunKind::kText);
        // Comes out as a no-break space, so it survives at the end of the paragraph while the
        // plain spaces after it are dropped.
        a.Text(u" ", 0, RunKind::kSpecialSpace);
        a.Text(u"  ", 0, RunKind::kText);  // the spaces a line end leaves
        a.EndParagraph();
        // A page marker line: a break before the next paragraph.
        a.BeginParagraph({});
        // Neither the marker's text nor a paragraph for it is written; the break goes into the
        // style of "After" (P3).
        a.PageMarker();
        a.Text(u"---- 2 ----", kAttribute2, RunKind::kMarker);
        a.EndParagraph();
        ParagraphFormat plain;
        plain.alignment = 4;
        a.BeginParagraph(plain);
        a.Text(u"After", 0, RunKind::kText);
        // The space after the break counts as standing at a line start, so it becomes an element.
        a.LineBreak();
        a.Text(u" line\x82", 0, RunKind::kText);
        a.EndParagraph();
        // An empty paragraph is kept as an empty element, so the blank line stays in the document.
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
    // No break here: the page marker acts on one paragraph and is then used up.
    EXPECT_EQ(p.Style("P4"), "<style:paragraph-properties/>");
    // A letter page with one-inch margins, and the same turned.
    const std::string &styles = p.files.at("styles.xml");
    EXPECT_NE(styles.find("<style:page-layout style:name=\"pmPortrait\"><style:page-layout-properties "
                          "fo:page-width=\"8.5000in\" fo:page-height=\"11.0000in\" style:print-orientation=\"portrait\" "
                          "fo:margin-left=\"1.0000in\" fo:margin-right=\"1.0000in\" fo:margin-top=\"1.0000in\" "
                          "fo:margin-bottom=\"1.0000in\"/>"),
              std::string::npos) << styles;
    // The default page must be the upright one; the turned page is named just by the paragraphs
    // that need it.
    EXPECT_NE(styles.find("<style:master-page style:name=\"Standard\" style:page-layout-name=\"pmPortrait\"/>"),
              std::string::npos) << styles;
}

// The style each table, column and paragraph of `body` names, in order, by
// the properties it has.
std::string Widths(const Package &p) {
    // Gives a table as " | " and its width, followed by the widths of its columns, so two columns
    // of 1.4 and 0.8 inches read " | 2.2000in 1.4000in 0.8000in".
    std::string out;
    const std::string body = p.Body();
    // Finds the names starting with T: tables (Tb), columns (Tc) and text spans (T1). Spans have
    // no width, so they add nothing.
    for (size_t at = 0; (at = body.find("style-name=\"T", at)) != std::string::npos; ++at) {
        // 12 is the length of the searched text without its last letter, so the name starts at the
        // T.
        const size_t start = at + 12, end = body.find('"', start);
        const std::string name = body.substr(start, end - start);
        const std::string style = p.Style(name);
        for (const char *property : {"style:width=\"", "style:column-width=\""}) {
            const size_t v = style.find(property);
            if (v != std::string::npos)
                out += (name[1] == 'b' ? " | " : " ") +
                       style.substr(v + std::strlen(property), style.find('"', v + std::strlen(property)) -
                                                                   v - std::strlen(property));
        }
    }
    return out;
}

// Columns without a cell in a row still get an empty one, so what follows stays in its column: "x"
// stands in the second. Equal styles are shared between tables, which is why the database's
// 5-character column reuses Tc3 from the second table.
TEST_F(Writers, TablesHaveTheirWidthsAndEveryCellOfARow) {
    const Package p = Run(&NewOdtWriter, [](DocumentSink &a) {
        SectionInfo sheet = test::Section(2, SectionType::kSpreadsheet, "");
        sheet.columns = {{"A", 14}, {"B", 8}};
        a.BeginSection(sheet);
        a.CellValue(test::TextCell(0, "Phase", 0, kAttribute2));
        a.CellValue(test::TextCell(1, "4", 1));
        a.EndRow(0);
        a.CellValue(test::TextCell(1, "x", 2));
        a.EndRow(1);
        // A table in progress cannot gain a column, so the writer ends it and starts Table2 with
        // all three. The row that follows has no values and gets three empty cells.
        sheet.columns.push_back({"C", 5});
        a.ExtendColumns(sheet);
        a.EndRow(2);
        a.EndSection(sheet);
        SectionInfo db = test::Section(3, SectionType::kDatabase, "");
        // Name, width and alignment of each field. The alignment goes to the header cell (0 gives
        // left, 2 gives center), while the record's own cell has no paragraph style.
        db.fields = {{"Name", 10, 0}, {"Role", 5, 2}};
        a.BeginSection(db);
        FieldValue f;
        // Just the second field has a value, so the record's first cell must come out empty.
        f.index = 1;
        f.hasText = f.hasBlock = true;
        f.text = "Lead";
        a.FieldData(f);
        a.EndRecord(0, 0);
        a.EndSection(db);
    });
    // The stored widths, 0.1 inch a character, and the table as wide as
    // its columns (not stretched to the page).
    EXPECT_EQ(Widths(p), " | 2.2000in 1.4000in 0.8000in | 2.7000in 1.4000in 0.8000in 0.5000in"
                         " | 1.5000in 1.0000in 0.5000in");
    EXPECT_EQ(p.Body(),
              "<table:table table:name=\"Table1\" table:style-name=\"Tb1\">"
              "<table:table-column table:style-name=\"Tc1\"/><table:table-column table:style-name=\"Tc2\"/>"
              "<table:table-row><table:table-cell><text:p text:style-name=\"P1\">"
              "<text:span text:style-name=\"T1\">Phase</text:span></text:p></table:table-cell>"
              "<table:table-cell><text:p text:style-name=\"P2\">4</text:p></table:table-cell></table:table-row>"
              "<table:table-row><table:table-cell/><table:table-cell><text:p text:style-name=\"P3\">x</text:p>"
              "</table:table-cell></table:table-row></table:table>"
              "<table:table table:name=\"Table2\" table:style-name=\"Tb2\">"
              "<table:table-column table:style-name=\"Tc1\"/><table:table-column table:style-name=\"Tc2\"/>"
              "<table:table-column table:style-name=\"Tc3\"/>"
              "<table:table-row><table:table-cell/><table:table-cell/><table:table-cell/></table:table-row>"
              "</table:table>"
              "<table:table table:name=\"Table3\" table:style-name=\"Tb3\">"
              "<table:table-column table:style-name=\"Tc4\"/><table:table-column table:style-name=\"Tc3\"/>"
              "<table:table-header-rows><table:table-row><table:table-cell><text:p text:style-name=\"P1\">Name"
              "</text:p></table:table-cell><table:table-cell><text:p text:style-name=\"P3\">Role</text:p>"
              "</table:table-cell></table:table-row></table:table-header-rows>"
              "<table:table-row><table:table-cell/><table:table-cell><text:p>Lead</text:p></table:table-cell>"
              "</table:table-row></table:table>");
    // The width alone would not do: the alignment keeps the table at the left at that width.
    EXPECT_EQ(p.Style("Tb1"), "<style:table-properties style:width=\"2.2000in\" table:align=\"left\"/>");
    for (const auto &[style, align] : {std::pair{"P1", "left"}, {"P2", "right"}, {"P3", "center"}})
        EXPECT_EQ(p.Style(style), std::string("<style:paragraph-properties fo:text-align=\"") + align + "\"/>");
}

// Where a table goes by its width: on the text's page when it fits the 6.5
// inches between the margins; on a page turned to landscape when it fits
// 9; else in bands of whole columns, each at most 9 inches, the first
// column again at the left of the later bands when it takes at most half
// the page. The page turns back for the text after it.
TEST_F(Writers, WideTablesGoOnLandscapePagesAndInBands) {
    // Widths are in characters of 0.1 inch. For 10, 40, 50, 30 the first band takes 1 + 4 = 5
    // inches, as another 5 would pass 9; the second repeats the first column and holds 1 + 5 + 3 =
    // 9. A first column of 50 is over the half page of 4.5 inches and is not repeated. For 10, 100
    // the second band would be 1 + 10 = 11 inches, so both columns shrink by 9/11, to 0.8182 and
    // 8.1818.
    struct Case {
        std::vector<uint32_t> widths;
        const char *tables;  // Widths()
        const char *cells;   // the cells' texts, a table a line, "-" for an empty cell
        bool landscape;
    } cases[] = {
        {{30, 35}, " | 6.5000in 3.0000in 3.5000in", "0 1 |", false},
        {{30, 36}, " | 6.6000in 3.0000in 3.6000in", "0 1 |", true},
        {{40, 50}, " | 9.0000in 4.0000in 5.0000in", "0 1 |", true},
        {{10, 40, 50, 30},
         " | 5.0000in 1.0000in 4.0000in | 9.0000in 1.0000in 5.0000in 3.0000in", "0 1 | 0 2 3 |", true},
        // A first column wider than half the page is not repeated.
        {{50, 40, 30}, " | 9.0000in 5.0000in 4.0000in | 3.0000in 3.0000in", "0 1 | 2 |", true},
        // A column wider than the page by itself is narrowed to it.
        {{10, 100}, " | 1.0000in 1.0000in | 9.0000in 0.8182in 8.1818in", "0 | 0 1 |", true},
    };
    for (const Case &c : cases) {
        const Package p = Run(&NewOdtWriter, [&](DocumentSink &a) {
            SectionInfo sheet = test::Section(1, SectionType::kSpreadsheet, "Wide");
            for (uint32_t w : c.widths) sheet.columns.push_back({"", w});
            a.BeginSection(sheet);
            for (uint32_t column = 0; column < c.widths.size(); ++column) {
                // Each cell holds its column's number, so the texts show which columns a band has
                // and which one is repeated.
                const std::string text = std::to_string(column);
                a.CellValue(test::TextCell(column, text.c_str()));
            }
            a.EndRow(0);
            a.EndSection(sheet);
            // This paragraph shows whether the page turns back after the table.
            a.BeginParagraph({});
            a.Text(u"After", 0, RunKind::kText);
            a.EndParagraph();
        });
        const std::string body = p.Body();
        EXPECT_EQ(Widths(p), c.tables) << body;
        std::string cells;
        for (size_t at = 0; (at = body.find("<table:table-cell", at)) != std::string::npos; ++at) {
            // Takes the text up to the next tag. It relies on each cell having a paragraph; for an
            // empty cell it would pick up the text of a later one.
            const size_t text = body.find('>', body.find("<text:p", at)) + 1;
            cells += body.substr(text, body.find('<', text) - text) + " ";
            // 19 is the length of the cell's end tag. If the row's end tag is followed by another
            // end tag, the table ends there, and the bar marks it.
            if (body.compare(body.find("</table:table-cell>", at) + 19, 20, "</table:table-row></") == 0)
                cells += "| ";
        }
        // The collected text ends with a space after its last bar, which the expected text lacks.
        EXPECT_EQ(cells, std::string(c.cells) + " ") << body;
        // The heading, with its table, and the paragraph after them name the
        // page they start.
        const std::string &content = p.files.at("content.xml");
        // P1 is the heading's style. The search result is compared with the flag, so a table that
        // fits upright must not name the turned page either.
        EXPECT_EQ(content.find("style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Landscape\"") !=
                      std::string::npos, c.landscape) << content;
        // Goes back from the paragraph's text to the style name nearest before it; 17 is the
        // length of the searched text.
        const size_t after = body.rfind("text:style-name=\"", body.find(">After<")) + 17;
        const std::string afterStyle = body.substr(after, body.find('"', after) - after);
        // Expected just after a landscape table; otherwise the paragraph has no page to turn back
        // to and must not name one.
        EXPECT_EQ(content.find("style:name=\"" + afterStyle +
                               "\" style:family=\"paragraph\" style:master-page-name=\"Standard\"") != std::string::npos,
                  c.landscape) << content;
    }
}

// Empty cells are written just up to the last used column of a row: the first row has them before
// and between its numbers, the second ends after "007". Numbers carry their value without a text
// paragraph, texts the reverse.
TEST_F(Writers, SheetCellsKeepTheirNumbersLookAndTabs) {
    const Package p = Run(&NewOdsWriter, [](DocumentSink &a) {
        SectionInfo sheet = test::Section(1, SectionType::kSpreadsheet, "007");
        // Two equal neighbours share one column element with a repeat count, and the width of 0
        // gives a column without a style.
        sheet.columns = {{"A", 4}, {"B", 4}, {"C", 0}, {"D", 9}};
        a.BeginSection(sheet);
        a.CellValue(test::TextCell(1, "3.14159", 1, kAttribute2));
        a.CellValue(test::TextCell(3, "12.50"));
        a.EndRow(0);
        // Text because of its leading zeros, so it has the string type and no number format.
        a.CellValue(test::TextCell(0, "007", 2, kAttribute3 | kAttribute4));
        a.EndRow(1);
        a.EndSection(sheet);
        // A sheet without rows still gets one empty row element.
        a.BeginSection(test::Section(2, SectionType::kSpreadsheet, "Empty"));
        a.EndSection(test::Section(2, SectionType::kSpreadsheet, "Empty"));
        // The text section goes on a sheet of its own named "Text", its name becoming a bold first
        // row.
        a.BeginSection(test::Section(3, SectionType::kText, "Notes"));
        a.BeginParagraph({});
        a.Text(u"Item", 0, RunKind::kText);
        // Stays a tab character within the cell, where the text document writer would use an
        // element; the two spaces after it become a text:s.
        a.Tab(0);
        a.Text(u"  Qty", 0, RunKind::kText);
        // In a cell the break starts a second paragraph instead of a line-break element.
        a.LineBreak();
        a.Text(u"<&>", 0, RunKind::kText);
        a.EndParagraph();
        a.EndSection(test::Section(3, SectionType::kText, "Notes"));
    });
    EXPECT_EQ(p.Body(),
              "<table:table table:name=\"007\"><table:table-column table:style-name=\"co1\" "
              "table:number-columns-repeated=\"2\"/><table:table-column/>"
              "<table:table-column table:style-name=\"co2\"/>"
              "<table:table-row><table:table-cell/><table:table-cell table:style-name=\"ce1\" "
              "office:value-type=\"float\" office:value=\"3.14159\"/><table:table-cell/>"
              "<table:table-cell table:style-name=\"ce2\" office:value-type=\"float\" office:value=\"12.50\"/>"
              "</table:table-row><table:table-row><table:table-cell table:style-name=\"ce3\" "
              "office:value-type=\"string\"><text:p>007</text:p></table:table-cell></table:table-row></table:table>"
              "<table:table table:name=\"Empty\"><table:table-row/></table:table>"
              "<table:table table:name=\"Text\"><table:table-column table:style-name=\"co3\"/>"
              "<table:table-row><table:table-cell table:style-name=\"ce4\" office:value-type=\"string\">"
              "<text:p>Notes</text:p></table:table-cell></table:table-row>"
              "<table:table-row><table:table-cell table:style-name=\"ce5\" office:value-type=\"string\">"
              "<text:p>Item\t<text:s text:c=\"2\"/>Qty</text:p><text:p>&lt;&amp;&gt;</text:p></table:table-cell>"
              "</table:table-row></table:table>");
    // Calc's own width of a character: 7 points, and 5 of margin.
    EXPECT_EQ(p.Style("co1"), "<style:table-column-properties style:column-width=\"0.4583in\"/>");
    // 9 characters of 7 points and 5 more are 68 points, and 68/72 is 0.9444 inch; the 4-character
    // columns above get 33/72.
    EXPECT_EQ(p.Style("co2"), "<style:table-column-properties style:column-width=\"0.9444in\"/>");
    // Numbers show exactly their decimals; alignment by the writing
    // direction (start, end), no padding.
    EXPECT_EQ(p.Style("N1"), "<number:number number:decimal-places=\"5\" number:min-integer-digits=\"1\"/>");
    // Two places although the last digit is zero, so the sheet shows "12.50" and not "12.5".
    EXPECT_EQ(p.Style("N2"), "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>");
    EXPECT_EQ(p.Style("ce1"), "<style:table-cell-properties style:text-align-source=\"fix\"/>"
                              "<style:paragraph-properties fo:text-align=\"end\"/>"
                              "<style:text-properties fo:font-weight=\"bold\"/>");
    EXPECT_EQ(p.Style("ce2"), "<style:table-cell-properties style:text-align-source=\"fix\"/>"
                              "<style:paragraph-properties fo:text-align=\"start\"/>");
    EXPECT_EQ(p.Style("ce3"), "<style:table-cell-properties style:text-align-source=\"fix\"/>"
                              "<style:paragraph-properties fo:text-align=\"center\"/>"
                              "<style:text-properties fo:font-style=\"italic\" style:text-underline-style=\"solid\" "
                              "style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\"/>");
    EXPECT_EQ(p.Style("ce4"), "<style:text-properties fo:font-weight=\"bold\"/>");
    EXPECT_EQ(p.Style("ce5"), "<style:table-cell-properties fo:wrap-option=\"wrap\"/>");
    const std::string &content = p.files.at("content.xml");
    // Style() returns what is between the tags, so the link from a cell style to its number
    // format, an attribute of the start tag, is looked up in the whole content.
    EXPECT_NE(content.find("style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\""),
              std::string::npos);
    EXPECT_NE(content.find("style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\""),
              std::string::npos);
}

// Each record's fields make its row; a record that damage cut short (its
// fields without their EndRecord) is left out.
TEST_F(Writers, ARecordIsWrittenWhenItEnds) {
    // The two writers have to hold records back alike, so both get the same events and the same
    // counts.
    for (auto make : {&NewOdtWriter, &NewOdsWriter}) {
        const Package p = Run(make, [](DocumentSink &a) {
            SectionInfo db = test::Section(1, SectionType::kDatabase, "");
            db.fields = {{"Name", 10, 0}, {"Role", 5, 0}};
            a.BeginSection(db);
            test::RecordsTheLastCutShort(a, "Lead");
            a.EndSection(db);
        });
        const std::string body = p.Body();
        // Counts matches that do not overlap, going on behind each one found.
        auto count = [&](const std::string &text) {
            size_t n = 0;
            for (size_t at = 0; (at = body.find(text, at)) != std::string::npos; at += text.size()) ++n;
            return n;
        };
        EXPECT_EQ(count(">Ann<"), 1u) << body;
        EXPECT_EQ(count(">Bob<"), 1u) << body;
        // One for each finished record; a third would come from the record cut short, even if its
        // name were left out.
        EXPECT_EQ(count(">Lead<"), 2u) << body;
        EXPECT_EQ(count(">Cut<"), 0u) << body;
        // The header row and two records, so the record cut short has not left an empty row
        // either.
        EXPECT_EQ(count("<table:table-row>"), 3u) << body;
    }
}

}  // namespace
}  // namespace fw3::cli::office
