/*
 * Compares an expected trace with an actual one and tells in text where they part, with an empty
 * result when they agree. Both are first cut into trimmed lines without the blank ones, so
 * indentation and empty lines make no difference; a table of common lines then steers the output.
 */
#include "kit/trace.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::kit {

std::vector<std::string> TraceLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Without a newline the rest of the text was the last line, so emptying the view ends the
        // loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string_view::npos) continue;
        size_t e = line.find_last_not_of(" \t\r");
        lines.emplace_back(line.substr(b, e - b + 1));
    }
    return lines;
}

std::string TraceDiff(std::string_view expected, std::string_view actual) {
    std::vector<std::string> a = TraceLines(expected);
    std::vector<std::string> b = TraceLines(actual);
    if (a == b) return {};
    // Longest common subsequence over the lines, for a readable diff.
    size_t n = a.size(), m = b.size();
    // The table takes (n + 1) times (m + 1) numbers, so two traces of 1000 lines each need about a
    // million.
    std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::string out;
    size_t i = 0, j = 0;
    // Walks both lists from the front and takes the side that keeps more lines in common. Expected
    // a, b against actual b gives "- a" and then "  b". Once one list is used up, the rest of the
    // other follows with its sign.
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            out += "  " + a[i++] + "\n";
            ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            out += "+ " + b[j++] + "\n";
        } else {
            out += "- " + a[i++] + "\n";
        }
    }
    return out;
}

}  // namespace fw3::kit
