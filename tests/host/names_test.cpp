// The names Windows gives its devices in every folder, which no file can
// have there: the input and output paths that name one are told apart from
// files before the system is asked.
#include <gtest/gtest.h>

#include <string>

#include "fw3host/wide_names.h"

namespace {

TEST(DeviceNames, TheLastNameAloneCountsInAnyCaseWithAnyExtension) {
    struct Case {
        const char *path;
        const char *device;  // empty: a file's name
    } cases[] = {
        {"con.fw3", "CON"},
        {"CON", "CON"},
        {"archive\\Nul .txt", "NUL"},
        {"C:prn.html", "PRN"},
        {"a/b/aux.fw3.bak", "AUX"},
        {"com1.fw3", "COM1"},
        {"LPT9", "LPT9"},
        // Not devices: other numbers, longer or shorter names, the device's
        // name in a folder or inside a longer name.
        {"com0.fw3", ""},
        {"com10.fw3", ""},
        {"lpt.fw3", ""},
        {"console.fw3", ""},
        {"icon.fw3", ""},
        {"con/memo.fw3", ""},
        {"memo.con", ""},
        {"", ""},
        {"dir/", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fw3::host::DeviceNamed(c.path), c.device);
    }
}

}  // namespace
