// A document whose paragraphs, rows and records each have a text of their
// own at a known place in the file, and that document damaged in several
// ways (cut at several lengths, lengths changed to reach beyond the end):
// for the tests of --salvage in every format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli_helpers.h"
#include "run.h"

namespace fw3::clitest {

// The document: a text of 40 paragraphs, a spreadsheet of 20 rows, a
// database of 10 records and a last text, each item with a text of its own
// whose place in the file is known.
struct Item {
    char kind;           // 'p' paragraph, 'r' row, 'n' record
    std::string marker;  // the paragraph's whole text; the row's or record's first cell
    size_t at;           // where the marker lies in the file
};

struct Sample {
    fs::path path;
    std::string bytes;
    std::vector<Item> items;  // in file order
};

inline std::string ParagraphText(int n) {
    char text[80];
    std::snprintf(text, sizeof text, "Paragraph %02d tells of the harvest of the year, field by field.", n);
    return text;
}

inline std::string Numbered(const char *word, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d", word, n);
    return text;
}

inline const Sample &TheSample() {
    static ScratchDir dir;
    static const Sample sample = [] {
        nlohmann::json paragraphs = nlohmann::json::array(), rows = nlohmann::json::array(),
                       records = nlohmann::json::array();
        std::string plain;
        for (int i = 1; i <= 40; ++i) plain += (i > 1 ? "\n\n" : "") + ParagraphText(i);
        for (int r = 1; r <= 20; ++r) rows.push_back({Numbered("Row", r), r, r * 10});
        for (int r = 1; r <= 10; ++r) records.push_back({Numbered("Name", r), Numbered("City", r)});
        const nlohmann::json description = {
            {"frames",
             {{{"type", "text"}, {"name", "Story"}, {"plain", plain}},
              {{"type", "spreadsheet"}, {"name", "Sheet"}, {"widths", {10, 6, 6}}, {"rows", rows}},
              {{"type", "database"}, {"name", "People"}, {"widths", {10, 10}}, {"fields", {"Name", "City"}},
               {"records", records}},
              {{"type", "text"}, {"name", "End"}, {"plain", "The last paragraph."}}}}};
        Sample s;
        s.path = Build(dir, "sample", description.dump());
        s.bytes = ReadFile(s.path);
        auto add = [&](char kind, const std::string &marker) {
            const size_t at = s.bytes.find(marker);
            if (at == std::string::npos) ADD_FAILURE() << marker << " is not in the file as it is";
            s.items.push_back({kind, marker, at});
        };
        for (int i = 1; i <= 40; ++i) add('p', ParagraphText(i));
        for (int r = 1; r <= 20; ++r) add('r', Numbered("Row", r));
        for (int r = 1; r <= 10; ++r) add('n', Numbered("Name", r));
        add('p', "The last paragraph.");
        return s;
    }();
    return sample;
}

// The blocks of the file: where each begins and its kind.
inline std::vector<std::pair<size_t, int>> Blocks(const std::string &bytes) {
    std::vector<std::pair<size_t, int>> blocks;
    for (size_t at = 16; at + 6 <= bytes.size();) {
        const size_t units = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        blocks.emplace_back(at, static_cast<unsigned char>(bytes[at + 5]));
        if (units == 0) break;
        at += units * 16;
    }
    return blocks;
}

// The first block of a kind, or the last one before `before`.
inline size_t BlockOfKind(const std::string &bytes, int kind, size_t before = 0) {
    size_t found = 0;
    for (const auto &[at, k] : Blocks(bytes)) {
        if (k != kind) continue;
        if (before == 0) return at;
        if (at < before) found = at;
    }
    if (found == 0) ADD_FAILURE() << "no block of kind " << kind;
    return found;
}

inline std::string WithLength(std::string bytes, size_t block, uint16_t units) {
    bytes[block] = static_cast<char>(units & 0xFF);
    bytes[block + 1] = static_cast<char>(units >> 8);
    return bytes;
}

struct Damaged {
    const char *what;
    std::string bytes;
    size_t damageAt;  // the items that end before this must all be there
    // A text that must not be written: the first field of a record that
    // the damage cut short (its fields are whole only with it).
    const char *absent = nullptr;
};

inline std::vector<Damaged> DamagedSamples() {
    const Sample &s = TheSample();
    const std::string &b = s.bytes;
    auto at = [&](const std::string &marker) { return b.find(marker); };
    auto cut = [&](size_t n) { return b.substr(0, n); };
    // The table frame; the record block of record 9 (a row or record block
    // is kind 6, followed by its cells).
    const size_t table = BlockOfKind(b, 14), ninthRecord = BlockOfKind(b, 6, at("Name 09"));
    return {
        {"cut inside paragraph 13", cut(at(ParagraphText(13)) + 20), at(ParagraphText(13)) + 20},
        {"cut inside the table's first block", cut(table + 4), table + 4},
        {"cut inside row 7", cut(at("Row 07") + 3), at("Row 07") + 3},
        {"cut in half", cut(b.size() / 2), b.size() / 2},
        {"cut inside record 7", cut(at("Name 07") + 3), at("Name 07") + 3},
        {"cut inside record 7's second field", cut(at("City 07") + 3), at("City 07") + 3, "Name 07"},
        {"the last byte missing", cut(b.size() - 1), b.size() - 1},
        {"the table's length beyond the end", WithLength(b, table, 0x7FFF), table},
        {"a record's length beyond the end", WithLength(b, ninthRecord, 0x7FFF), ninthRecord},
    };
}

// The items that end before `damageAt`: each one's successor begins before it.
inline std::vector<Item> ItemsBefore(size_t damageAt) {
    const std::vector<Item> &items = TheSample().items;
    std::vector<Item> before;
    for (size_t i = 0; i + 1 < items.size() && items[i + 1].at < damageAt; ++i) before.push_back(items[i]);
    return before;
}

// Every marker in `out`, in order.
inline void ExpectInOrder(const std::string &out, const std::vector<Item> &items) {
    size_t from = 0;
    for (const Item &item : items) {
        const size_t at = out.find(item.marker, from);
        ASSERT_NE(at, std::string::npos) << item.marker << " missing or out of order";
        from = at + item.marker.size();
    }
}

// Each damaged sample written as sample.fw3 in a folder of its own, with
// the items that end before its damage.
inline void ForEachDamaged(
    const std::function<void(const Damaged &, const fs::path &, const std::vector<Item> &)> &check) {
    for (const Damaged &d : DamagedSamples()) {
        SCOPED_TRACE(d.what);
        ScratchDir in;
        const fs::path doc = in / "sample.fw3";
        WriteFile(doc, d.bytes);
        check(d, doc, ItemsBefore(d.damageAt));
    }
}

// A salvaged conversion: exit status 3 and one warning line that names the
// file and where the damage is.
inline void ExpectDamageWarning(const RunResult &r, const fs::path &doc) {
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("fw3: " + doc.string() + ": damaged at byte ", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "; wrote what could be read before it")) << r.err;
}

}  // namespace fw3::clitest
