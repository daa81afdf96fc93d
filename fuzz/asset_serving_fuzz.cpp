// Any request path is answered with an entry of the table (the page shell when nothing fits), with
// exactly that entry's bytes: never a neighbour, a partial key or something outside the table.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_serving.h"

namespace {
using corvelant::platform::AssetEntry;
using corvelant::platform::AssetTable;

struct Table {
  std::vector<std::string> keys = {"/a b.txt",         "/about.html", "/app.js",
                                   "/docs/index.html", "/index.html", "/x.svg"};
  std::vector<std::vector<std::uint8_t>> stored;
  std::vector<AssetEntry> entries;
  AssetTable table;

  Table() {
    for (const auto& key : keys) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(key.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, key.size(),
                            reinterpret_cast<const std::uint8_t*>(key.data()), &size, out.data());
      out.resize(size);
      stored.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], stored[i]});
    table = AssetTable(entries, {});
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table fixture;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto served = corvelant::platform::serve_asset_request(fixture.table, path);
  bool known = false;
  for (const auto& key : fixture.keys) known = known || served.key == key;
  if (!known) std::abort();
  if (std::string_view(reinterpret_cast<const char*>(served.bytes.data()), served.bytes.size()) !=
      served.key) {
    std::abort();
  }
  return 0;
}
