#pragma once

// How the child-process plug-in cuts a child's output into lines. A line ends at the first line
// feed in the bytes at hand or, when they hold none, at the first carriage return, so a program
// that redraws one status line with bare carriage returns (as FFmpeg does) is heard at once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvelant::platform {

// Length of the first complete line of `bytes`, terminator included; 0 when no line is complete.
std::size_t first_line_length(std::string_view bytes);

// The bytes read so far from one stream, handed out line by line. A line longer than the bound
// (terminator included) is dropped whole, so a child that never ends its line cannot make the
// buffer grow without end; the lines before and after it are handed out as usual.
class LineBuffer {
 public:
  // FFmpeg's reports of how far it got are about a hundred bytes long and each of its log
  // messages is formatted in at most 1 KiB; only an echoed tag value without a line break gets
  // anywhere near this, and nothing is read from such a line.
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  LineBuffer() = default;
  explicit LineBuffer(std::size_t max_line_length) : max_line_length_(max_line_length) {}

  void append(std::string_view bytes);
  // The next complete line, terminator kept; nothing while the bytes at hand hold no terminator.
  std::optional<std::string> next_line();
  // What is left once the stream has ended: the last line without a terminator (may be empty).
  std::string take_rest();
  std::size_t size() const { return data_.size() - start_; }

 private:
  // Drops the bytes at hand when they are already too long to become a line.
  void bound();

  std::size_t max_line_length_ = kMaxLineLength;
  std::string data_;
  // Lines already handed out stay in front of `start_` until the next append, so handing out
  // many short lines does not move the rest of the buffer each time.
  std::size_t start_ = 0;
  // The bytes at hand continue a line whose start was dropped.
  bool dropping_ = false;
};

}  // namespace corvelant::platform
