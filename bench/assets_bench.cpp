// How much the asset table costs the page: decompressing the largest file on every request
// against copying the same bytes, and the whole page shell with the files it names, served
// through serve_asset_request as the own origin serves them.
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "manifest/asset_table.h"
#include "platform/assets/asset_serving.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median_us;
  double p95_us;
};

template <class F>
Figures measure(int rounds, F&& body) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

// The local files a page shell names in src="/..." and href="/...".
std::vector<std::string> named_files(const std::string& html) {
  std::vector<std::string> out;
  for (const char* attribute : {"src=\"/", "href=\"/"}) {
    std::size_t pos = 0;
    while ((pos = html.find(attribute, pos)) != std::string::npos) {
      const std::size_t start = pos + std::strlen(attribute) - 1;
      const std::size_t end = html.find('"', start);
      out.push_back(html.substr(start, end - start));
      pos = end;
    }
  }
  return out;
}

// Keeps the measured work from being optimised away.
std::size_t g_sink = 0;

}  // namespace

int main() {
  const auto table = corvelant::manifest::embedded_asset_table();
  constexpr int kRounds = 500;

  // The largest file by decompressed size.
  std::string_view largest;
  std::vector<std::uint8_t> largest_bytes;
  std::size_t largest_stored = 0;
  for (const auto& entry : table.list()) {
    auto bytes = table.lookup(entry.key);
    if (bytes && bytes->size() > largest_bytes.size()) {
      largest = entry.key;
      largest_bytes = std::move(*bytes);
      largest_stored = entry.stored.size();
    }
  }
  const auto lookup = measure(kRounds, [&] { g_sink += table.lookup(largest)->size(); });
  const auto copy = measure(kRounds, [&] {
    std::vector<std::uint8_t> fresh(largest_bytes.begin(), largest_bytes.end());
    g_sink += fresh.size();
  });
  // The library's one-call decoder into a buffer of the right size: the floor for any lookup.
  const std::span<const std::uint8_t> stored = [&] {
    for (const auto& entry : table.list()) {
      if (entry.key == largest) return entry.stored;
    }
    return std::span<const std::uint8_t>{};
  }();
  const auto one_shot = measure(kRounds, [&] {
    std::vector<std::uint8_t> out(largest_bytes.size());
    std::size_t size = out.size();
    BrotliDecoderDecompress(stored.size(), stored.data(), &size, out.data());
    g_sink += size;
  });
  std::printf("largest asset %.*s: %zu bytes stored, %zu decompressed\n",
              static_cast<int>(largest.size()), largest.data(), largest_stored,
              largest_bytes.size());
  std::printf("  lookup + decompress: median %9.1f us, p95 %9.1f us (%.0f MB/s)\n",
              lookup.median_us, lookup.p95_us, largest_bytes.size() / lookup.median_us);
  std::printf("  one-call decode:     median %9.1f us, p95 %9.1f us (%.0f MB/s)\n",
              one_shot.median_us, one_shot.p95_us, largest_bytes.size() / one_shot.median_us);
  std::printf("  copy of the bytes:   median %9.1f us, p95 %9.1f us (%.0f MB/s)\n", copy.median_us,
              copy.p95_us, largest_bytes.size() / copy.median_us);

  const auto shell = corvelant::platform::serve_asset_request(table, "/");
  const auto files = named_files(std::string(shell.bytes.begin(), shell.bytes.end()));
  std::size_t served_bytes = 0;
  const auto page = measure(kRounds, [&] {
    served_bytes = corvelant::platform::serve_asset_request(table, "/").bytes.size();
    for (const auto& file : files) {
      served_bytes += corvelant::platform::serve_asset_request(table, file).bytes.size();
    }
  });
  std::printf("page shell and the %zu files it names (", files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", files[i].c_str());
  }
  std::printf("), %zu bytes served:\n", served_bytes);
  std::printf("  first request to last: median %9.1f us, p95 %9.1f us\n", page.median_us,
              page.p95_us);
  return g_sink == 0 ? 1 : 0;
}
