// The code-page tables of the Windows build against glibc's iconv, which
// the POSIX build reads and writes with: every page under each name iconv
// takes for it, every byte, and every character of the Basic Multilingual
// Plane (and some beyond it) written alone and within a text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fw3host/codepage_sources.h"
#include "fw3host/codepage_tables.h"
#include "fw3host/wide_names.h"

namespace fw3::host {
namespace {

// The names of a page that iconv or the tables take, in the case given.
std::vector<std::string> Names(const tables::Page &page) {
    const std::string n = std::to_string(page.number);
    return {"CP" + n, "IBM" + n, "cp" + n, "ibm" + n};
}

TEST(CodePageTables, KnowThePagesByTheNamesIconvKnows) {
    ASSERT_GE(tables::kPageCount, 20u);
    for (size_t i = 0; i < tables::kPageCount; ++i) {
        const tables::Page &page = tables::kPages[i];
        for (const std::string &name : Names(page)) {
            SCOPED_TRACE(name);
            CodePagePoints fromIconv{}, fromTables{};
            const bool iconvKnows = IconvCodePage(name, fromIconv);
            EXPECT_EQ(TableCodePage(name, fromTables), iconvKnows);
            EXPECT_EQ(tables::FindPage(name) == &page, iconvKnows);
        }
    }
    CodePagePoints points{};
    for (const char *unknown : {"CP0437", "CP", "IBM99999", "CP437x", "UTF-8"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(TableCodePage(unknown, points));
        EXPECT_EQ(tables::FindPage(unknown), nullptr);
    }
}

TEST(CodePageTables, ReadEveryByteAsIconvDoes) {
    for (size_t i = 0; i < tables::kPageCount; ++i) {
        const std::string name = "CP" + std::to_string(tables::kPages[i].number);
        for (const std::string &known : {name, "IBM" + std::to_string(tables::kPages[i].number)}) {
            CodePagePoints fromIconv{}, fromTables{};
            if (!IconvCodePage(known, fromIconv)) continue;
            ASSERT_TRUE(TableCodePage(known, fromTables)) << known;
            for (int b = 0; b < 256; ++b) EXPECT_EQ(fromTables[b], fromIconv[b]) << known << " byte " << b;
        }
    }
}

TEST(CodePageTables, WriteEveryCharacterAsIconvDoes) {
    for (size_t i = 0; i < tables::kPageCount; ++i) {
        const tables::Page &page = tables::kPages[i];
        const std::string name = (page.cpName ? "CP" : "IBM") + std::to_string(page.number);
        SCOPED_TRACE(name);
        const std::unique_ptr<TextEncoder> iconv = IconvEncoder(name), table = TableEncoder(name);
        size_t differ = 0;
        // The plane, then a few characters beyond it and a byte that is
        // no UTF-8.
        std::vector<std::string> texts;
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            texts.emplace_back();
            AppendUtf8(texts.back(), c);
        }
        for (char32_t c : {0x10000, 0x1F4DD, 0x10FFFF}) {
            texts.emplace_back();
            AppendUtf8(texts.back(), c);
        }
        texts.push_back("\xff");
        // Within a text: what comes before the first character the page
        // lacks is written, and the place of that character is told.
        texts.push_back("abc\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x9d" "def");
        for (const std::string &text : texts) {
            std::string a, b;
            size_t stopA = 0, stopB = 0;
            const bool okA = iconv->Encode(text, a, stopA), okB = table->Encode(text, b, stopB);
            if (okA != okB || a != b || (!okA && stopA != stopB)) {
                if (++differ <= 5) ADD_FAILURE() << "differs for the UTF-8 bytes of length " << text.size();
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

}  // namespace
}  // namespace fw3::host
