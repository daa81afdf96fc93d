/*
 * Holds the embedded files as Brotli streams under their keys and returns a freshly decompressed
 * copy on each lookup. The constructor checks once whether the keys strictly ascend, and lookup
 * chooses binary or linear search from that flag. Decompression feeds the stream through fixed
 * 4,096-byte buffers and rejects a stream that errs, ends early or has bytes after its end. A
 * page's digests are the shared script digests followed by those listed for that page.
 */
#include "platform/assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace corvelant::platform {

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const AssetDigest> script_digests,
                       std::span<const PageDigests> page_digests)
    : entries_(entries),
      script_digests_(script_digests),
      page_digests_(page_digests),
      sorted_(std::adjacent_find(entries.begin(), entries.end(),
                                 [](const AssetEntry& a, const AssetEntry& b) {
                                   // Any neighbouring pair with a.key >= b.key clears the flag, so
                                   // duplicate keys also count as unsorted; with "/a" twice, the
                                   // linear search returns the first.
                                   return a.key >= b.key;
                                 }) == entries.end()) {}

namespace {
// Decompresses one whole Brotli stream through 4,096-byte buffers into a new buffer.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  constexpr std::size_t kChunk = 4096;
  std::array<std::uint8_t, kChunk> buffer{};
  std::size_t consumed = 0;
  for (;;) {
    std::array<std::uint8_t, kChunk> input{};
    // Each round copies at most one chunk, starting where the decoder stopped reading the stored
    // bytes.
    const std::size_t take = std::min(kChunk, stored.size() - consumed);
    std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(consumed), take, input.begin());
    std::size_t available_in = take;
    const std::uint8_t* next_in = input.data();
    BrotliDecoderResult result;
    do {
      std::size_t available_out = buffer.size();
      std::uint8_t* next_out = buffer.data();
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      out.insert(out.end(), buffer.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // available_in is what the decoder left unread, so only the bytes it took move consumed
    // forward.
    consumed += take - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is damaged.
      if (consumed != stored.size()) return std::nullopt;
      return out;
    }
    // Any other result means the decoder wants more input; if the stored bytes are used up, as an
    // empty entry's are in its first round, the stream is truncated.
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Needs more input.
    if (consumed == stored.size()) return std::nullopt;
  }
}
}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const AssetEntry* found = nullptr;
  if (sorted_) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it != entries_.end() && it->key == key) found = &*it;
  } else {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const AssetEntry& e) { return e.key == key; });
    if (it != entries_.end()) found = &*it;
  }
  if (!found) return std::nullopt;
  return decompress(found->stored);
}

std::vector<AssetDigest> AssetTable::digests_for_page(std::string_view page) const {
  std::vector<AssetDigest> result(script_digests_.begin(), script_digests_.end());
  for (const auto& p : page_digests_) {
    // Every entry for this page adds its digests after the shared ones, so a page listed twice
    // contributes both lists.
    if (p.page == page) result.insert(result.end(), p.digests.begin(), p.digests.end());
  }
  return result;
}

}  // namespace corvelant::platform
