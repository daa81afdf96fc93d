/*
 * Checks LineBuffer, which gathers bytes from successive reads of a child's output and hands back
 * whole lines. After each append the test takes lines until none is left; take_rest must then
 * return the unterminated tail and leave the buffer empty. A line ends at the first line feed
 * among the bytes held if there is one, otherwise at the first carriage return, and keeps its
 * terminator.
 */
#include "platform/child_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvelant::platform {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;  // as successive reads deliver them
  std::vector<std::string> lines;
  std::string rest;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LineBufferTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineBufferTest, CutsLinesAtTheFirstLineFeedElseTheFirstCarriageReturn) {
  const auto& c = GetParam();
  LineBuffer buffer;
  std::vector<std::string> lines;
  for (const auto& chunk : c.chunks) {
    buffer.append(chunk);
    while (auto line = buffer.next_line()) lines.push_back(*line);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(buffer.take_rest(), c.rest);
  EXPECT_EQ(buffer.size(), 0u);
}

// In "cr_then_lf_in_later_read" the carriage return is cut as a line before the line feed arrives,
// so a CR LF split across reads gives two lines; NUL and 0xFF bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBufferTest,
    ::testing::Values(
        SplitCase{"lf", {"a\nb\n"}, {"a\n", "b\n"}, ""},
        SplitCase{"crlf_stays_one_line", {"a\r\nb"}, {"a\r\n"}, "b"},
        SplitCase{"cr_only", {"frame=1\rframe=2\r"}, {"frame=1\r", "frame=2\r"}, ""},
        // A line feed anywhere in the bytes at hand wins over earlier carriage returns.
        SplitCase{"cr_pieces_before_lf", {"x\ry\rz\n"}, {"x\ry\rz\n"}, ""},
        SplitCase{"cr_then_lf_in_later_read", {"a\r", "\n"}, {"a\r", "\n"}, ""},
        SplitCase{"line_across_reads", {"ti", "me=1", "\nend"}, {"time=1\n"}, "end"},
        SplitCase{"empty_lines", {"\n\n\r"}, {"\n", "\n", "\r"}, ""},
        SplitCase{"no_terminator", {"partial"}, {}, "partial"}, SplitCase{"nothing", {}, {}, ""},
        SplitCase{"raw_bytes", {std::string("\xff\0\n", 3)}, {std::string("\xff\0\n", 3)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvelant::platform
