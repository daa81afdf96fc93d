/*
 * Trims white space from both ends of a setting's text and lowers it, so "  Always\n" compares
 * equal to "always".
 */
#include "platform/support/setting_text.h"

#include <algorithm>
#include <cctype>

namespace corvelant::platform {

std::string trimmed_lower(std::string_view text) {
  // The cast keeps bytes above 0x7F non-negative, which std::isspace requires.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace corvelant::platform
