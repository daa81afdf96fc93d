#include <gtest/gtest.h>

#include <string>

#include "platform/support/utf8.h"

namespace corvelant::platform {
namespace {

TEST(Utf8CutTest, CutsBeforeASplitCharacterAndNowhereElse) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::size_t cut;
  };
  const Case cases[] = {
      {"ascii", "abcdef", 3, 3},
      {"limit_past_end", "abc", 10, 3},
      {"limit_at_end", "ab\xC3\xA9", 4, 4},
      {"inside_two_bytes", "ab\xC3\xA9z", 3, 2},
      {"after_two_bytes", "ab\xC3\xA9z", 4, 4},
      {"inside_three_bytes_first", "a\xE2\x82\xAC", 2, 1},
      {"inside_three_bytes_second", "a\xE2\x82\xAC", 3, 1},
      {"inside_four_bytes_last", "a\xF0\x9F\x8E\xAC", 4, 1},
      {"zero", "\xC3\xA9", 0, 0},
      // Bytes outside any well-formed sequence are characters of their own: a run of stray
      // continuation bytes, as a file name that is no UTF-8 may hold, is cut where asked.
      {"stray_continuations", std::string(300, '\x80'), 200, 200},
      {"stray_after_ascii", "abc" + std::string(10, '\xA9'), 5, 5},
      {"ascii_before_continuations", "a\x80\x80", 2, 2},
      // A lead byte whose sequence ends before the cut leaves the cut alone.
      {"short_sequence_then_stray", "\xC3\xA9\x80", 2, 2},
      {"truncated_lead_at_end", "ab\xE2\x82", 3, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_cut(c.text, c.limit), c.cut) << c.name;
  }
}

}  // namespace
}  // namespace corvelant::platform
