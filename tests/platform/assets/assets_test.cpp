// Lookup in an asset table built here from streams compressed in the test.
#include "platform/assets/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace corvelant::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Quality defaults to 9 with the default window. `size` is the capacity going in and the written
// length coming out, and it trims the buffer.
Bytes compress(const Bytes& raw, int quality = 9) {
  Bytes out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    raw.data(), &size, out.data()));
  out.resize(size);
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The fixed seed makes each buffer repeatable; the cast keeps the low 8 bits of each 32-bit draw.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

TEST(AssetTableTest, LookupGivesTheWholeFileAcrossBufferBoundaries) {
  // Sizes around the 4,096-byte buffers, incompressible data whose stream spans several input
  // buffers, and compressible data that fills many output buffers from a few input bytes.
  struct Case {
    const char* key;
    Bytes raw;
  };
  std::vector<Case> cases = {
      {"/empty.txt", {}},
      {"/one.txt", text("x")},
      {"/4095.bin", random_bytes(4095, 1)},
      {"/4096.bin", random_bytes(4096, 2)},
      {"/4097.bin", random_bytes(4097, 3)},
      {"/random.bin", random_bytes(50'000, 4)},
      {"/zeros.bin", Bytes(1'000'000, 0)},
  };
  // Keys are compared as text through string_view; comparing the const char* pointers themselves
  // would order them by address.
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return std::string_view(a.key) < b.key; });
  std::vector<Bytes> stored;
  for (const auto& c : cases) stored.push_back(compress(c.raw));
  std::vector<AssetEntry> entries;
  // Built only after stored stops growing, so no later push_back can move the buffers these
  // entries were made from.
  for (std::size_t i = 0; i < cases.size(); ++i) entries.push_back({cases[i].key, stored[i]});
  const AssetTable table(entries, {});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto first = table.lookup(c.key);
    // Looked up twice to show that each lookup yields a separate copy of the file rather than one
    // shared buffer.
    auto second = table.lookup(c.key);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, c.raw);
    EXPECT_EQ(*second, c.raw);
    // Skipped for empty files, whose vectors may both lack storage and so share the same data()
    // pointer.
    if (!c.raw.empty()) {
      EXPECT_NE(first->data(), second->data());
    }
  }
}

// Every damaged form is refused, including a single extra byte and two complete streams back to
// back. A lookup succeeds only when one whole stream uses all the stored bytes.
TEST(AssetTableTest, UnknownKeysAndDamagedStreamsGiveNothing) {
  const Bytes raw = random_bytes(20'000, 5);
  const Bytes good = compress(raw);
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes truncated_by_one(good.begin(), good.end() - 1);
  const Bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  const Bytes garbage = text("this is not a brotli stream at all");
  const Bytes empty;
  const Bytes two_streams = [&] {
    Bytes b = compress(text("first"));
    const Bytes second = compress(text("second"));
    b.insert(b.end(), second.begin(), second.end());
    return b;
  }();

  const AssetEntry entries[] = {
      {"/a-good", good},       {"/b-trailing", trailing}, {"/c-truncated", truncated_by_one},
      {"/d-half", half},       {"/e-garbage", garbage},   {"/f-empty", empty},
      {"/g-two", two_streams},
  };
  const AssetTable table(entries, {});
  ASSERT_EQ(table.lookup("/a-good"), raw);
  // Keys match exactly: no case folding, no trailing slash, no missing leading slash and no empty
  // key.
  for (const char* key : {"/b-trailing", "/c-truncated", "/d-half", "/e-garbage", "/f-empty",
                          "/g-two", "/missing", "/A-GOOD", "/a-good/", "a-good", ""}) {
    EXPECT_FALSE(table.lookup(key).has_value()) << key;
  }
}

// Entries out of key order are still each found, and a key that would sort between them is still
// missing.
TEST(AssetTableTest, UnsortedHandMadeTableIsStillSearchedExactly) {
  const Bytes one = compress(text("one")), two = compress(text("two")), three = compress(text("3"));
  const AssetEntry entries[] = {{"/zeta", one}, {"/alpha", two}, {"/mid", three}};
  const AssetTable table(entries, {});
  EXPECT_EQ(table.lookup("/zeta"), text("one"));
  EXPECT_EQ(table.lookup("/alpha"), text("two"));
  EXPECT_EQ(table.lookup("/mid"), text("3"));
  EXPECT_FALSE(table.lookup("/beta").has_value());
}

// Every page gets the script digests first and its own after them; a page with no entry gets only
// the script digests.
TEST(AssetTableTest, DigestsForAPageAreTheScriptDigestsThenThePagesOwn) {
  const AssetDigest script[] = {{DigestKind::Script, "'sha256-s'"}};
  const AssetDigest own[] = {{DigestKind::Style, "'sha256-p'"}};
  const PageDigests pages[] = {{"/index.html", own}};
  const AssetTable table({}, script, pages);
  const auto for_page = table.digests_for_page("/index.html");
  ASSERT_EQ(for_page.size(), 2u);
  EXPECT_EQ(for_page[0].source, "'sha256-s'");
  EXPECT_EQ(for_page[1].kind, DigestKind::Style);
  EXPECT_EQ(for_page[1].source, "'sha256-p'");
  const auto other = table.digests_for_page("/other.html");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].source, "'sha256-s'");
}

}  // namespace
}  // namespace corvelant::platform
