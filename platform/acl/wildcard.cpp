#include "platform/acl/wildcard.h"

namespace corvelant::platform {

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy with one back-track point: on a mismatch the last "*" absorbs one more character.
  // Never recursive; at worst the time is the product of the two lengths. The patterns are the
  // program's own (the permission tables and scopes, a few characters each) and only the text
  // comes from the page, so the time grows linearly with what the page sends.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace corvelant::platform
