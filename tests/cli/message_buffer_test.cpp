// Standard error's buffer on Windows: what the console is handed, write by
// write, for the ways the command prints its messages.
#include "sys/message_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fw3::cli::MessageBuffer;

// Records what a MessageBuffer hands to its callback, one entry per call, while a print function
// writes through an ostream. The test compares that list with the expected writes. The buffer
// lives in an inner block because its destruction hands on the text still held, which must happen
// before the list is returned.
std::vector<std::string> Writes(void (*print)(std::ostream &)) {
    std::vector<std::string> writes;
    {
        MessageBuffer buffer([&writes](std::string_view text) { writes.emplace_back(text); });
        std::ostream out(&buffer);
        print(out);
    }
    return writes;
}

TEST(MessageBuffer, EachLineIsOneWriteHoweverItIsPrinted) {
    struct Case {
        const char *what;
        void (*print)(std::ostream &);
        std::vector<std::string> writes;
    };
    // A piece is handed on up to its last line end and the rest waits: "one\ntwo\nthr" gives one
    // write of two lines, and "thr" goes out with "ee\n".
    const Case cases[] = {
        {"a line in pieces, a name in UTF-8 among them",
         [](std::ostream &o) { o << "fw3: " << "nosuch_Щ_Ω_日本_é.fw3" << ": " << "No such file" << '\n'; },
         {"fw3: nosuch_Щ_Ω_日本_é.fw3: No such file\n"}},
        {"two lines in one piece, then the start of a third",
         [](std::ostream &o) { o << "one\ntwo\nthr" << "ee\n"; },
         {"one\ntwo\n", "three\n"}},
        {"a flush ends what has no line end (the progress bar)",
         [](std::ostream &o) { o << "\r\x1b[K" << "3/10" << std::flush << " done\n"; },
         {"\r\x1b[K3/10", " done\n"}},
        {"character by character",
         [](std::ostream &o) {
             // The two bytes of "é" arrive in separate calls and must still leave in one write.
             for (char c : std::string("é!\n")) o.put(c);
         },
         {"é!\n"}},
        {"what is left at the end is handed on too", [](std::ostream &o) { o << "no line end"; }, {"no line end"}},
        {"nothing printed, nothing written", [](std::ostream &) {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Writes(c.print), c.writes);
    }
}

}  // namespace
