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

// The bytes read so far from one stream, handed out line by line.
class LineBuffer {
 public:
  void append(std::string_view bytes);
  // The next complete line, terminator kept; nothing while the bytes at hand hold no terminator.
  std::optional<std::string> next_line();
  // What is left once the stream has ended: the last line without a terminator (may be empty).
  std::string take_rest();
  std::size_t size() const { return data_.size() - start_; }

 private:
  std::string data_;
  // Lines already handed out stay in front of `start_` until the next append, so handing out
  // many short lines does not move the rest of the buffer each time.
  std::size_t start_ = 0;
};

}  // namespace corvelant::platform
