// Names and errors on Windows, for the host library and the fw3 command:
// UTF-8 paths as the wide paths of the API, and the system's error codes in
// the words the program uses on every system.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <string>
#include <string_view>

namespace fw3::host::windows {

// The wide path for a UTF-8 path (wide_names.h). A path too long for the
// API's plain form is made absolute and given the "\\?\" prefix, which
// lifts the limit of 260 characters.
std::wstring SystemPath(const std::string &utf8);

// The same made absolute (against the current directory), as the calls that
// take a whole path need it.
std::wstring AbsoluteSystemPath(const std::string &utf8);

// A wide name from the API as UTF-8.
std::string Utf8(std::wstring_view wide);

// The error number (errno.h) that stands for a Windows error code, or 0
// when none does.
int ErrnoOf(uint32_t code);

// One line for a Windows error code: the same words as on other systems
// where an error number stands for it ("No such file or directory"), else
// the system's own message.
std::string ErrorText(uint32_t code);

}  // namespace fw3::host::windows

#endif
