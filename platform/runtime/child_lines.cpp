#include "platform/runtime/child_lines.h"

namespace corvelant::platform {

std::size_t first_line_length(std::string_view bytes) {
  auto end = bytes.find('\n');
  if (end == std::string_view::npos) end = bytes.find('\r');
  return end == std::string_view::npos ? 0 : end + 1;
}

void LineBuffer::append(std::string_view bytes) {
  if (start_ != 0) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
  bound();
}

std::optional<std::string> LineBuffer::next_line() {
  for (;;) {
    const std::string_view at_hand = std::string_view(data_).substr(start_);
    const std::size_t length = first_line_length(at_hand);
    if (length == 0) {
      bound();
      return std::nullopt;
    }
    start_ += length;
    // The end of a line whose start was dropped, or a line that arrived whole but too long.
    if (dropping_ || length > max_line_length_) {
      dropping_ = false;
      continue;
    }
    return std::string(at_hand.substr(0, length));
  }
}

std::string LineBuffer::take_rest() {
  std::string rest = dropping_ ? std::string() : data_.substr(start_);
  data_.clear();
  start_ = 0;
  dropping_ = false;
  return rest;
}

void LineBuffer::bound() {
  if (size() <= max_line_length_) return;
  // A complete line at hand is still to be handed out (or dropped) by next_line.
  if (first_line_length(std::string_view(data_).substr(start_)) != 0) return;
  data_.clear();
  start_ = 0;
  dropping_ = true;
}

}  // namespace corvelant::platform
