#include "platform/assets/asset_serving.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <optional>

namespace corvelant::platform {

namespace {
constexpr std::string_view kPageShell = "/index.html";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The path with its percent escapes decoded, or nothing when it cannot be a plain key: a
// malformed escape, or a NUL before or after decoding (it would cut the key short in any C API).
std::optional<std::string> decode_path(std::string_view raw) {
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    if (i + 2 >= raw.size() || !is_hex(raw[i + 1]) || !is_hex(raw[i + 2])) return std::nullopt;
  }
  std::string path(raw);
  const char* end = uriUnescapeInPlaceExA(path.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  path.resize(static_cast<std::size_t>(end - path.data()));
  // The decoded text is shorter than the escaped one exactly by two bytes per escape; a shorter
  // result means a decoded NUL ended it early.
  const auto escapes = static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '%'));
  if (path.size() != raw.size() - 2 * escapes) return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

bool is_png(const std::vector<std::uint8_t>& bytes) {
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& bytes) {
  // SVG is text to a sniffer, so its extension decides before the bytes do.
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (is_png(bytes)) return "image/png";
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},     {".png", "image/png"},      {".json", "application/json"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
  };
  for (const auto& t : kTypes) {
    if (key.ends_with(t.extension)) return std::string(t.type);
  }
  return "application/octet-stream";
}

ServedAsset serve(const AssetTable& table, std::string_view key) {
  if (auto bytes = table.lookup(key)) {
    std::string type = content_type_for(key, *bytes);
    return {std::string(key), std::move(*bytes), std::move(type)};
  }
  return {};
}
}  // namespace

ServedAsset serve_asset_request(const AssetTable& table, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  const auto decoded = decode_path(request_path);
  if (!decoded) return serve(table, kPageShell);
  const std::string& path = *decoded;
  if (path.empty()) return serve(table, kPageShell);
  for (const std::string& key : {path, path + ".html", path + "/index.html"}) {
    if (auto served = serve(table, key); !served.key.empty()) return served;
  }
  return serve(table, kPageShell);
}

}  // namespace corvelant::platform
