// File names between the UTF-8 the program works in and the UTF-16 of the
// Windows API. Windows names are sequences of 16-bit units that need not be
// valid UTF-16: a surrogate without its partner is written as the three
// bytes UTF-8 would give its code (the form known as WTF-8), so that every
// name comes back as it was, and shows as bytes that are no UTF-8 in
// messages. Plain C++, built and tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace fw3::host {

// Appends the UTF-8 form of a character (of a surrogate too: WTF-8).
void AppendUtf8(std::string &out, char32_t c);

// The character at `s[i]` and its length in bytes: 0 as the length where
// the bytes there are no shortest UTF-8 form of a character (nor, unless
// `surrogates`, the three-byte form of a surrogate).
char32_t DecodeUtf8(std::string_view s, size_t i, size_t &length, bool surrogates);

// UTF-16 units to UTF-8 (lone surrogates as their three-byte forms).
std::string Utf8FromWide(std::u16string_view wide);

// UTF-8 to UTF-16 units, the three-byte forms of surrogates back to their
// units. A byte that is no part of a UTF-8 character becomes U+FFFD: such a
// name cannot be one Windows gave.
std::u16string WideFromUtf8(std::string_view utf8);

// The device of Windows a path names instead of a file, in capitals ("CON",
// "LPT1"), or empty. Windows takes a last name of CON, PRN, AUX, NUL, COM1
// to COM9 or LPT1 to LPT9, in any case, with any extension and with spaces
// before it ("con.fw3", "Nul .txt"), for the device, in every folder.
std::string DeviceNamed(std::string_view path);

}  // namespace fw3::host
