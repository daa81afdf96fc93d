#pragma once

// How the own origin answers a request path from the AssetTable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/assets.h"

namespace corvelant::platform {

struct ServedAsset {
  std::string key;  // the asset key that answered
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// Every request is answered: with the file the path names, or else the page shell. The path loses
// one trailing "/" and its percent escapes; an empty path is the page shell; a path that is no key
// is tried with ".html" and "/index.html" appended before the page shell answers. A path that
// cannot be a plain key (a malformed escape, a NUL) gets the page shell. Empty bytes and an empty
// key only when the table has no page shell either.
ServedAsset serve_asset_request(const AssetTable& table, std::string_view request_path);

}  // namespace corvelant::platform
