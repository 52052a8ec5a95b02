// The host library's session with damaged documents: what a sink sees when
// the session salvages (the open paragraph, row and section ended, the
// damage, the document's end) and when it does not; a file that ends in a
// part of a 16-byte unit; and where the filter library is looked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "builder/document.h"
#include "fw3host/errors.h"
#include "fw3host/filter_library.h"
#include "fw3host/filter_search.h"
#include "fw3host/session.h"
#include "fw3host/shown_content.h"

namespace fw3::host {
namespace {

namespace fs = std::filesystem;

const FilterLibrary &Filter() {
    static FilterLibrary filter(FW3_FILTER_LIBRARY);
    return filter;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "fw3-salvage-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string Write(const TempDir &dir, const std::string &name, const std::string &bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Every event as a short word.
class Log : public DocumentSink {
public:
    std::string log;
    void BeginDocument(const DocumentInfo &) override { log += "doc "; }
    void BeginSection(const SectionInfo &s) override { log += "section" + std::to_string(s.index) + " "; }
    void BeginParagraph(const ParagraphFormat &) override { log += "p("; }
    void Text(std::u16string_view codes, Attributes, RunKind) override { log += std::string(codes.begin(), codes.end()); }
    void EndParagraph() override { log += ") "; }
    void CellValue(const Cell &c) override { log += std::string(c.text) + ","; }
    void EndRow(uint32_t) override { log += "/row "; }
    void FieldData(const FieldValue &f) override { log += std::string(f.text) + ","; }
    void EndRecord(uint32_t, uint32_t) override { log += "/record "; }
    void EndSection(const SectionInfo &) override { log += "/section "; }
    void DocumentDamaged(const Damage &d) override { log += "damaged@" + std::to_string(d.offset) + " "; }
    void EndDocument() override { log += "/doc"; }
};

std::string Document() {
    build::Document doc;
    doc.Add(build::WordFrame{.text = build::Text("First paragraph").Paragraph({}).Chars("Second one").LineEnd()});
    doc.Add(build::Database{.widths = {8, 8},
                            .names = {build::TextCell("Name"), build::TextCell("City")},
                            .records = {{build::TextCell("Anna"), build::TextCell("Bern")},
                                        {build::TextCell("Otto"), build::TextCell("Graz")}}});
    const build::Bytes &b = doc.bytes();
    return std::string(b.begin(), b.end());
}

struct Outcome {
    std::string log;
    std::optional<Damage> damage;
    std::string error;  // the Error's message, when one was thrown
};

Outcome Read(const std::string &path, bool salvage) {
    SessionLimits limits;
    limits.salvage = salvage;
    Session session(Filter(), limits);
    Log log;
    ShownContent shown(log);
    Outcome o;
    try {
        session.Run(path, shown);
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), Error::Kind::kDamaged) << e.what();
        o.error = e.what();
    }
    o.log = log.log;
    o.damage = session.damage();
    return o;
}

TEST(Salvage, TheSinkSeesTheDocumentEndedAtTheDamage) {
    TempDir dir;
    const std::string whole = Document();
    const std::string full = Write(dir, "whole.fw3", whole);
    Outcome all = Read(full, true);
    EXPECT_EQ(all.log, "doc section1 p(First paragraph) p(Second one ) /section section2 Anna,Bern,/record "
                       "Otto,Graz,/record /section /doc");
    EXPECT_FALSE(all.damage);

    // Cut inside the second record's second field: its first field came,
    // its end did not; the section and the document are ended for the sink.
    const size_t cut = whole.find("Graz") + 2;
    const std::string path = Write(dir, "cut.fw3", whole.substr(0, cut));
    Outcome salvaged = Read(path, true);
    EXPECT_EQ(salvaged.error, "");
    EXPECT_EQ(salvaged.log, "doc section1 p(First paragraph) p(Second one ) /section section2 Anna,Bern,/record "
                            "Otto,/section damaged@" + std::to_string(cut) + " /doc");
    ASSERT_TRUE(salvaged.damage);
    EXPECT_EQ(salvaged.damage->offset, cut);
    EXPECT_EQ(salvaged.damage->what, "blocks it refers to are missing from the file (truncated?)");

    Outcome plain = Read(path, false);
    EXPECT_EQ(plain.error, "damaged document: blocks it refers to are missing from the file (truncated?)");
    EXPECT_EQ(plain.log.find("damaged"), std::string::npos) << plain.log;
    EXPECT_EQ(plain.log.find("/doc"), std::string::npos) << plain.log;
    EXPECT_FALSE(plain.damage);
}

TEST(Salvage, AParagraphCutShortIsEndedAndAMissingNameIsPassedOver) {
    TempDir dir;
    const std::string whole = Document();
    // Inside the second paragraph: the frame's end, and the blocks after
    // it, are gone; the section is read without them.
    const size_t cut = whole.find("Second") + 3;
    const std::string path = Write(dir, "cut.fw3", whole.substr(0, cut));
    Outcome o = Read(path, true);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.log, "doc section1 p(First paragraph) p(Sec) /section damaged@" + std::to_string(cut) + " /doc");
    // Nothing before the damage: the damage is the document's failure.
    Outcome none = Read(Write(dir, "head.fw3", whole.substr(0, whole.find("First"))), true);
    EXPECT_EQ(none.error.rfind("damaged document: ", 0), 0u) << none.error;
    EXPECT_EQ(none.log, "");
}

TEST(Salvage, AFileThatEndsInAPartOfAUnitIsCutUnlessThePartIsPadding) {
    TempDir dir;
    const std::string whole = Document();
    for (const std::string &padding : {std::string("\x1A"), std::string(4, '\x1A'), std::string(3, '\0')}) {
        Outcome o = Read(Write(dir, "padded.fw3", whole + padding), false);
        EXPECT_EQ(o.error, "") << padding.size();
    }
    // The first bytes of one more block: its header says it is longer.
    Outcome cut = Read(Write(dir, "more.fw3", whole + std::string("\x04\x00\x30\x00", 4)), false);
    EXPECT_EQ(cut.error, "damaged document: the file ends inside a block (truncated?)");
    Outcome salvaged = Read(Write(dir, "more.fw3", whole + std::string("\x04\x00\x30\x00", 4)), true);
    EXPECT_EQ(salvaged.error, "");
    ASSERT_TRUE(salvaged.damage);
    EXPECT_EQ(salvaged.damage->offset, whole.size() + 4);
}

TEST(FilterSearch, EveryPlaceLookedInIsNamed) {
    TempDir dir;
    FilterLocation where;
    where.useEnvironment = false;
    const std::string a = "/nonexistent/a/libfw3filter.so", b = "/nonexistent/b/libfw3filter.so";
    auto message = [&](const std::vector<std::string> &candidates) {
        try {
            LoadFilterLibrary(where, candidates);
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), Error::Kind::kLoad);
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    EXPECT_EQ(message({a, b}), "no filter library found: no libfw3filter.so in /nonexistent/a and /nonexistent/b "
                               "(--filter PATH or FW3_FILTER names one)");
    EXPECT_EQ(message({a, "/nonexistent/c.so"}),
              "no filter library found: none of " + a + " and /nonexistent/c.so (--filter PATH or FW3_FILTER names one)");
    // The first that exists is the one loaded, or the one reported.
    fs::create_directory(dir / "lib");
    const std::string broken = Write(dir, "lib/libfw3filter.so", "not a library");
    const std::string m = message({a, broken, FW3_FILTER_LIBRARY});
    EXPECT_EQ(m.rfind("cannot load the filter library " + broken + ": ", 0), 0u) << m;
    EXPECT_NE(m.find(" (looked first: no libfw3filter.so in /nonexistent/a)"), std::string::npos) << m;
    EXPECT_EQ(LoadFilterLibrary(where, {a, FW3_FILTER_LIBRARY, broken})->path(), FW3_FILTER_LIBRARY);
    // Given, a path is the only place.
    where.explicitPath = a;
    EXPECT_EQ(message({FW3_FILTER_LIBRARY}).rfind("cannot load the filter library " + a + ": ", 0), 0u);
}

}  // namespace
}  // namespace fw3::host
