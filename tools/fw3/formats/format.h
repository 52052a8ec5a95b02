// formats/: the output formats of fw3, one row each (formats.h); the
// subcommands, convert --to, serve's downloads and the office module read
// them there and nowhere else.
#pragma once

namespace fw3::cli {

// An output format. The office module is told the format by this number:
// a new one goes at the end.
enum class Format { kText, kHtml, kCsv, kJson, kTrace, kInfo, kMarkdown, kOdt, kOds, kXlsx };

}  // namespace fw3::cli
