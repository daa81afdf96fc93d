#pragma once

// assets/: the asset table of embedded files and how the own origin serves them. Includes only
// from support/, runtime/ and acl/.

// The embedded files of the page: each stored as one Brotli stream under its asset key.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvelant::platform {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // one complete Brotli stream
};

enum class DigestKind { Script, Style };

struct AssetDigest {
  DigestKind kind = DigestKind::Script;
  std::string_view source;  // e.g. 'sha256-...'
};

struct PageDigests {
  std::string_view page;
  std::span<const AssetDigest> digests;
};

class AssetTable {
 public:
  AssetTable() = default;
  // Entries sorted by key (as the generated table is) are found by binary search; a table built
  // by hand in any order still works, one entry after another.
  AssetTable(std::span<const AssetEntry> entries, std::span<const AssetDigest> script_digests,
             std::span<const PageDigests> page_digests = {});

  // The decompressed file, or nothing for an unknown key or a damaged stream.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;
  std::span<const AssetEntry> list() const { return entries_; }
  std::vector<AssetDigest> digests_for_page(std::string_view page) const;

  friend bool operator==(const AssetTable& a, const AssetTable& b) {
    return a.entries_.data() == b.entries_.data() && a.entries_.size() == b.entries_.size();
  }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const AssetDigest> script_digests_;
  std::span<const PageDigests> page_digests_;
  bool sorted_ = true;
};

}  // namespace corvelant::platform
