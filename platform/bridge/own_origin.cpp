#include "platform/bridge/own_origin.h"

#include <uriparser/Uri.h>

#include <string>

namespace corvelant::platform {

namespace {
std::string_view range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

bool range_present(const UriTextRangeA& range) { return range.first != nullptr; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

std::string own_origin_url(std::string_view page) {
  std::string prefix = std::string(kOwnScheme) + "://";
  if (page.starts_with(prefix)) return std::string(page);
  while (page.starts_with('/')) page.remove_prefix(1);
  return prefix + std::string(kOwnHost) + "/" + std::string(page);
}

bool is_own_origin(std::string_view url) {
  // uriparser wants a terminated range; an embedded NUL would end the parse early, so refuse it.
  if (url.find('\0') != std::string_view::npos) return false;
  const std::string text(url);
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_pos) !=
      URI_SUCCESS) {
    return false;
  }
  // The scheme is case-insensitive by definition; the host of a non-special scheme is kept as
  // written by the engine, and our pages always use the lower-case form.
  const bool own = ascii_iequals(range_text(uri.scheme), kOwnScheme) &&
                   range_text(uri.hostText) == kOwnHost && !range_present(uri.userInfo) &&
                   !range_present(uri.portText) && uri.hostData.ip4 == nullptr &&
                   uri.hostData.ip6 == nullptr && !range_present(uri.hostData.ipFuture);
  uriFreeUriMembersA(&uri);
  return own;
}

}  // namespace corvelant::platform
