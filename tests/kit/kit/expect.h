// GoogleTest assertions on traces.
//
//   EXPECT_TRACE(host.trace(), R"(
//       OutChar(0x41)
//       OutBreak(1, 0) -> 0
//   )");
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/trace.h"

namespace fw3::kit {

// The parameters follow what EXPECT_PRED_FORMAT2 passes: both argument expressions as text, then
// both values.
inline ::testing::AssertionResult TracesMatch(const char *actualExpr, const char *, const std::string &actual,
                                              std::string_view expected) {
    // TraceDiff takes the expected trace first, the reverse of the order here; swapped, the - and
    // + lines would contradict the legend in the message.
    std::string diff = TraceDiff(expected, actual);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the trace of " << actualExpr
                                         << " differs (- expected only, + found only):\n"
                                         << diff;
}

}  // namespace fw3::kit

#define EXPECT_TRACE(actual, expected) EXPECT_PRED_FORMAT2(::fw3::kit::TracesMatch, actual, expected)
// A failure returns from the calling function, which must therefore return void.
#define ASSERT_TRACE(actual, expected) ASSERT_PRED_FORMAT2(::fw3::kit::TracesMatch, actual, expected)
