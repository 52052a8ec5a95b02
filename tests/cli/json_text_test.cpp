// The JSON strings fw3 writes by hand are what nlohmann-json writes for the
// same bytes: every string of one and two bytes, three-byte strings of the
// bytes where UTF-8's rules change, and many random ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "writers/json_text.h"

namespace fw3::cli {
namespace {

// Holds the hand-written JSON output to nlohmann-json's, byte for byte. Library gives the expected
// text: compact, non-ASCII characters left as they are, invalid UTF-8 replaced rather than thrown
// on, so broken input has an expected value too. Check compares it with Ours, and the tests feed
// Check exhaustive, edge-case and random bytes, or compare code page text and numbers directly.
std::string Library(const std::string &s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Ours(const std::string &s) {
    std::string out = "x";  // appended to, never replaced
    AppendJsonString(out, s);
    // Drops the seed again. Had the call overwritten the string, the opening quote would be cut
    // here and the comparison would fail.
    return out.substr(1);
}

bool WellFormed(const std::string &s) {
    try {
        (void)nlohmann::json(s).dump();  // strict: throws on invalid UTF-8
        return true;
    } catch (const nlohmann::json::type_error &) {
        return false;
    }
}

void Check(const std::string &s) {
    const std::string want = Library(s);
    ASSERT_EQ(Ours(s), want) << testing::PrintToString(s);
    // AppendJsonChars is held to the library's text for valid UTF-8 alone. It writes no quotes, so
    // they are added for the comparison.
    if (WellFormed(s)) {
        std::string chars;
        AppendJsonChars(chars, s);
        ASSERT_EQ('"' + chars + '"', want) << testing::PrintToString(s);
    }
}

TEST(JsonText, EveryStringOfOneAndTwoBytes) {
    for (int a = 0; a < 256; ++a) {
        Check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) Check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
}

TEST(JsonText, ThreeBytesWhereUtf8ChangesItsRules) {
    // Values on both sides of UTF-8's borders, such as 0x7F/0x80, 0xC1/0xC2 and 0xF4/0xF5. The
    // fourth byte can complete a sequence (0x80, 0xBF) or break it (0x41).
    const std::vector<int> edges = {0x00, 0x09, 0x1F, 0x20, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                    0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                    0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int a : edges)
        for (int b : edges)
            for (int c : edges)
                for (int d : {0x41, 0x80, 0xBF})
                    Check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
}

TEST(JsonText, RandomStringsLongAndShort) {
    // The fixed seed gives the same strings in each run, so a failure can be repeated.
    std::mt19937 rng(1991);
    const std::string letters = "plain text, \"quoted\" \\ and more \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const size_t n = rng() % 70;
        for (size_t k = 0; k < n; ++k) {
            const unsigned r = rng();
            // The low two bits choose the source and higher bits the byte. Letters are taken byte
            // by byte, so multi-byte characters also come apart.
            s += r % 4 == 0 ? static_cast<char>(r >> 8) : letters[(r >> 8) % letters.size()];
        }
        Check(s);
    }
}

TEST(JsonText, DocumentBytesThroughEachCodePage) {
    for (const char *name : {"437", "850", "CP1252", "ISO-8859-1"}) {
        SCOPED_TRACE(name);
        const host::CodePage cp(name);
        const JsonCodePage json(cp);
        std::string all;
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            std::string out;
            json.AppendString(out, one);
            ASSERT_EQ(out, Library(cp.Decode(one))) << b;
            all += one;
            // Puts a plain run between neighbouring codes.
            all += "ab";
        }
        std::string out = "x";
        json.AppendString(out, all);
        EXPECT_EQ(out, "x" + Library(cp.Decode(all)));
        out.clear();
        json.AppendString(out, "");
        EXPECT_EQ(out, "\"\"");
    }
}

TEST(JsonText, NumbersAsTheLibraryWritesThem) {
    for (int64_t v : {int64_t{0}, int64_t{-720}, int64_t{9360}, int64_t{INT32_MIN}, int64_t{4294967295}}) {
        std::string out;
        AppendJsonNumber(out, v);
        EXPECT_EQ(out, nlohmann::json(v).dump());
    }
}

}  // namespace
}  // namespace fw3::cli
