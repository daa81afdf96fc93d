/*
 * Keeps the three spans an AssetTable is built from without copying what they view, so those
 * arrays must outlive the table.
 */
#include "platform/assets.h"

namespace corvelant::platform {

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const AssetDigest> script_digests,
                       std::span<const PageDigests> page_digests)
    : entries_(entries), script_digests_(script_digests), page_digests_(page_digests) {}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view) const {
  return std::nullopt;
}

// Every page gets the same list, a copy of the script digests, whatever page is named.
std::vector<AssetDigest> AssetTable::digests_for_page(std::string_view) const {
  return {script_digests_.begin(), script_digests_.end()};
}

}  // namespace corvelant::platform
