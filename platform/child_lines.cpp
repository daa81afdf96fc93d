/*
 * Finds line ends and hands out complete lines from a growing buffer. next_line advances start_,
 * and append drops the consumed bytes before adding new ones.
 */
#include "platform/child_lines.h"

namespace corvelant::platform {

std::size_t first_line_length(std::string_view bytes) {
  auto end = bytes.find('\n');
  // A carriage return ends a line only when no line feed is present at all, so "a\rb\n" comes out
  // as one line of 4 bytes.
  if (end == std::string_view::npos) end = bytes.find('\r');
  return end == std::string_view::npos ? 0 : end + 1;
}

void LineBuffer::append(std::string_view bytes) {
  if (start_ != 0) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
}

std::optional<std::string> LineBuffer::next_line() {
  const std::string_view at_hand = std::string_view(data_).substr(start_);
  const std::size_t length = first_line_length(at_hand);
  if (length == 0) return std::nullopt;
  std::string line(at_hand.substr(0, length));
  start_ += length;
  return line;
}

std::string LineBuffer::take_rest() {
  std::string rest = data_.substr(start_);
  data_.clear();
  start_ = 0;
  return rest;
}

}  // namespace corvelant::platform
