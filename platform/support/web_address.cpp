/*
 * Parses an absolute address with uriparser, then copies its scheme, host, port and path into a
 * WebAddress that owns its text. UriFree releases what uriparser allocated, so every return after
 * a successful parse frees it, including the failures for a missing scheme or host.
 */
#include "platform/support/web_address.h"

#include <uriparser/Uri.h>

#include <charconv>
#include <memory>
#include <string>

namespace corvelant::platform {

namespace {
std::string range_text(const UriTextRangeA& range) {
  // A component the address lacks has null pointers and reads as empty.
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

struct UriFree {
  // Frees only what the parser allocated inside the struct; the struct itself lives on the stack.
  void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};
}  // namespace

Result<WebAddress> parse_web_address(std::string_view text) {
  auto invalid = [&](const std::string& why) {
    return fail("invalid web address \"" + std::string(text) + "\": " + why);
  };
  // uriparser reads up to a terminator; an embedded NUL would cut the address short unnoticed.
  if (text.find('\0') != std::string_view::npos) return invalid("contains a NUL character");
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_pos) !=
      URI_SUCCESS) {
    // The position is reported counting from 1, or as 1 when the parser gives none.
    const auto at = error_pos ? static_cast<std::size_t>(error_pos - text.data()) : 0;
    return invalid("syntax error at character " + std::to_string(at + 1));
  }
  std::unique_ptr<UriUriA, UriFree> owner(&uri);

  WebAddress address;
  address.text = std::string(text);
  // The ranges point into `text`, so they are copied into strings before `owner` frees the parse.
  address.scheme = range_text(uri.scheme);
  address.host = range_text(uri.hostText);
  if (address.scheme.empty()) return invalid("no scheme");
  // "mailto:someone" parses but has no host, so it is refused.
  if (address.host.empty()) return invalid("no host");
  const std::string port = range_text(uri.portText);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
      return invalid("port out of range");
    }
    address.port = static_cast<std::uint16_t>(value);
  }
  for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
    address.path += "/" + range_text(segment->text);
  }
  if (address.path.empty()) address.path = "/";
  return address;
}

}  // namespace corvelant::platform
