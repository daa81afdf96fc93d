/*
 * Answers a request path from an AssetTable by trying a few candidate keys in turn and labelling
 * the first hit with a content type taken from the key's extension.
 */
#include "platform/asset_serving.h"

namespace corvelant::platform {

namespace {
// Only the key's ending decides, so "/data.bin" or a key with no extension gets the generic binary
// type.
std::string content_type_for(std::string_view key) {
  auto ends_with = [&](std::string_view s) { return key.ends_with(s); };
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".html")) return "text/html";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  return "application/octet-stream";
}
}  // namespace

ServedAsset serve_asset_request(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  // For "/about" the order is "/about", "/about.html", "/about/index.html", then "/index.html"; if
  // none has bytes, key, bytes and type all come back empty.
  for (const std::string& key : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (auto bytes = table.lookup(key)) return {key, std::move(*bytes), content_type_for(key)};
  }
  return {};
}

}  // namespace corvelant::platform
