// Traces in the tests: the trace lines of the host library (fw3host/trace.h,
// the format `fw3 trace` prints too), and the comparison of traces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fw3host/trace.h"

namespace fw3::kit {

using host::QuoteText;
using host::TraceCapture;
using host::TraceLine;

// The calls of a trace text: one per line, leading and trailing blanks
// dropped, blank lines skipped, so that expected traces can be written as
// indented raw strings.
std::vector<std::string> TraceLines(std::string_view text);

// Empty when the two traces hold the same calls; otherwise a line diff,
// "  " for a call in both, "- " for one expected only, "+ " for one found only.
std::string TraceDiff(std::string_view expected, std::string_view actual);

}  // namespace fw3::kit
