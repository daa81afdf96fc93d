#include "platform/runtime/child_lines.h"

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

// Megabytes of one letter are better reported by their length.
std::vector<std::size_t> lengths(const std::vector<std::string>& lines) {
  std::vector<std::size_t> out;
  for (const auto& line : lines) out.push_back(line.size());
  return out;
}

// A child that never ends its line (a stuck writer, megabytes of tags on one line) must not grow
// the buffer without end: a line longer than the bound is dropped whole, and the lines around it
// still arrive as they were written.
TEST(LineBufferBoundTest, DropsOnlyTheLinesLongerThanTheBound) {
  constexpr std::size_t kBound = 64 * 1024;
  const std::string at_bound = std::string(kBound - 1, 'a') + "\n";
  const std::string over = std::string(kBound, 'b') + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"a line as long as the bound still counts",
       {"x\n" + at_bound + "y\n"},
       {"x\n", at_bound, "y\n"},
       ""},
      {"one byte more is dropped, in one read", {"x\n" + over + "y\n"}, {"x\n", "y\n"}, ""},
      {"in small reads",
       {"x\n", std::string(kBound, 'c'), std::string(kBound, 'c'), "c\ny\n"},
       {"x\n", "y\n"},
       ""},
      {"ended by a carriage return",
       {std::string(2 * kBound, 'd'), "d\rprogress\r"},
       {"progress\r"},
       ""},
      {"unended when the stream ends", {"x\n", std::string(kBound + 1, 'e')}, {"x\n"}, ""},
      {"a short rest after a dropped line", {over + "tail"}, {}, "tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineBuffer buffer;
    std::vector<std::string> lines;
    for (const auto& chunk : c.chunks) {
      buffer.append(chunk);
      while (auto line = buffer.next_line()) lines.push_back(*line);
      EXPECT_LE(buffer.size(), kBound);
    }
    EXPECT_TRUE(lines == c.lines) << "got " << ::testing::PrintToString(lengths(lines));
    const std::string rest = buffer.take_rest();
    EXPECT_TRUE(rest == c.rest) << "rest of " << rest.size() << " bytes";
  }
}

}  // namespace
}  // namespace corvelant::platform
