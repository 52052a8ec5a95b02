// File names as people see them: in messages on the terminal and in the
// outputs that name their document.
#pragma once

#include <string>
#include <string_view>

namespace fw3::cli {

// A name that holds only printable characters (valid UTF-8 without control
// characters), as it is; any other, quoted the way a shell reads it back,
// as coreutils quotes names: "a\nb" becomes 'a'$'\n''b', and a byte that is
// not UTF-8 an octal escape such as $'\377'. A line break or an escape
// sequence in a name never reaches the terminal or an output.
std::string ShownName(std::string_view name);

// A message as one line: any control character left in it (a library's
// own message may quote a name or a byte raw), and any byte that is not
// UTF-8, becomes '?'.
std::string OneLine(std::string_view message);

// A name as a file system that ignores letter case compares it: ASCII and
// the common letters of Latin, Greek and Cyrillic in lower case.
std::string CaseFolded(std::string_view utf8);

// Eight random letters and digits, for temporary names.
std::string RandomSuffix();

}  // namespace fw3::cli
