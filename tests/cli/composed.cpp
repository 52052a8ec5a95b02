/*
 * Builds one fixed description of a document as JSON and records, in the same loops, the strings
 * and columns that went into it, so the two cannot drift apart. Three frames are filled in turn:
 * word text, a spreadsheet and a database. The word text is a single array in which a format item
 * comes before the text it applies to, so the order of the pushes matters. Nothing is random, and
 * the result is built once and shared.
 */
#include "composed.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fw3::clitest {
namespace {

// Zürich and 4½% take more bytes than characters, so sizes of prose in bytes are not widths.
const char *const kWords[] = {"budget", "figures", "the", "meeting", "a", "spreadsheet", "ready", "of", "costs",
                              "Zürich", "travel", "frozen", "until", "May", "deadline", "(see", "line", "12)",
                              "quarterly", "and", "4½%", "report,", "notes:", "owner"};

// The square term varies the step between words: seed 0 picks entries 0, 6 and 14, "budget ready
// deadline". With 24 words, seeds 24 apart give the same sequence.
std::string Prose(size_t seed, size_t words) {
    std::string s;
    for (size_t i = 0; i < words; ++i) {
        if (i > 0) s += ' ';
        s += kWords[(seed * 7 + i * 5 + i * i) % (sizeof kWords / sizeof kWords[0])];
    }
    return s;
}

Composed Compose() {
    using nlohmann::json;
    Composed c;
    json text = json::array();
    const char *const aligns[] = {"left", "justify", "center", "right"};
    for (size_t i = 0; i < 40; ++i) {
        // The casts keep the arithmetic signed: firstIndent runs from -2 to 2 and would wrap round
        // in size_t.
        json format = {{"align", aligns[i % 4]}, {"left", i % 12}, {"rightColumn", 65 - static_cast<int>(i % 7)},
                       {"firstIndent", static_cast<int>(i % 5) - 2}, {"tabs", {{"every", 5}}}};
        // The first paragraph gets no format item, so its computed format goes unused.
        if (i > 0) text.push_back({{"paragraph", format}});
        const std::string prose = Prose(i, 8 + (i * 13) % 70);
        c.paragraphs.push_back(prose);
        text.push_back(prose);
    }
    // Lines of tabbed fields on the two rulers, and lines of one aligned
    // paragraph each.
    const struct {
        // These stops are repeated in rulerList below; both must change together.
        int ruler;
        std::vector<size_t> stops;
    } rulers[] = {{65, {12, 30, 45}}, {66, {6, 20}}};
    for (int n = 0; n < 6; ++n) {
        const auto &r = rulers[n % 2];
        text.push_back({{"paragraph", {{"align", "left"}, {"tabs", {{"ruler", r.ruler}}}}}});
        ComposedTabLine line{{"Q" + std::to_string(n) + ":", "Alpha", "Beta", "Gamma"}, {0}};
        size_t column = line.fields[0].size();
        // A stop must lie beyond the column reached. On ruler 66 "Q1:" ends at 3, so Alpha starts
        // at 6 and ends at 11, Beta starts at 20 and ends at 24, and Gamma, past the last stop,
        // starts at 25.
        for (size_t f = 1; f < line.fields.size(); ++f) {
            size_t stop = 0;
            for (size_t s : r.stops)
                if (s > column) {
                    stop = s;
                    break;
                }
            if (stop == 0) stop = (column / 5 + 1) * 5;  // past the ruler: every 5 columns
            line.columns.push_back(stop);
            column = stop + line.fields[f].size();
        }
        for (size_t f = 0; f < line.fields.size(); ++f) {
            if (f > 0) text.push_back({{"tab", true}});
            text.push_back(line.fields[f]);
        }
        c.tabLines.push_back(line);
    }
    c.aligned = {{"Centre me", 4, 60, "center"}, {"To the right", 0, 65, "right"}, {"Right, indented", 3, 50, "right"},
                 {"A centred line of a few words", 0, 65, "center"}};
    for (const ComposedAligned &a : c.aligned) {
        text.push_back({{"paragraph", {{"align", a.align}, {"left", a.left}, {"rightColumn", a.rightColumn}, {"tabs", "none"}}}});
        text.push_back(a.text);
    }
    text.push_back({{"lineEnd", true}});
    json rulerList = json::array({{{"id", 65}, {"positions", {12, 30, 45}}}, {{"id", 66}, {"positions", {6, 20}}}});
    json frames = json::array();
    frames.push_back({{"type", "text"}, {"name", "Composed"}, {"rulers", rulerList}, {"text", text}});

    const uint32_t widths[] = {10, 8, 12, 6, 9, 7, 14, 8, 8, 11, 5, 9, 10, 8, 7, 6, 12, 9, 8, 10};
    c.widths.assign(std::begin(widths), std::end(widths));
    json rows = json::array();
    for (int r = 0; r < 120; ++r) {
        json row = json::array();
        std::vector<std::string> cells;
        for (size_t col = 0; col < c.widths.size(); ++col) {
            // Adding 3 keeps row 0 from being all zeros: its column 1 holds 3 * 48 = 144.
            std::string cell = col == 0 ? "Row " + std::to_string(r) : std::to_string((r + 3) * (col * 37 + 11) % 100000);
            cells.push_back(cell);
            if (col == 0) {
                row.push_back(cell);
            } else {
                row.push_back({{"text", cell}, {"align", "right"}});
            }
        }
        rows.push_back(row);
        c.cells.push_back(cells);
    }
    frames.push_back({{"type", "spreadsheet"}, {"name", "Ledger"}, {"widths", c.widths}, {"rows", rows}});
    json records = json::array();
    for (int r = 0; r < 30; ++r)
        records.push_back({"Person " + std::to_string(r), std::to_string(1000 + r), Prose(r, 3)});
    frames.push_back({{"type", "database"}, {"name", "People"}, {"widths", {16, 8, 30}},
                      {"fields", {"Name", "Code", "Note"}}, {"records", records}});
    c.description = json({{"frames", frames}}).dump();
    return c;
}

}  // namespace

const Composed &ComposedDocument() {
    static const Composed composed = Compose();
    return composed;
}

}  // namespace fw3::clitest
