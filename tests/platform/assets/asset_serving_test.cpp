// How the own origin answers request paths, over a small table made here.
#include "platform/assets/asset_serving.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace corvelant::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Content of /logo.png and /photo. The test relies on these bytes being recognized as PNG data,
// which /photo, lacking an extension, depends on for its type.
const Bytes kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};

// Sizes the buffer to Brotli's worst-case bound plus slack. `size` goes in as the capacity and
// comes back as the written length, which trims the buffer. A failed compression is recorded, but
// the buffer is still returned.
Bytes compress(const Bytes& raw) {
  Bytes out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    raw.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// Each file's content is its own key, except the two PNG images, so the test sees which answered.
class Fixture {
 public:
  // with_shell adds /index.html, the page shell that the fallbacks answer with.
  explicit Fixture(bool with_shell) {
    std::vector<std::pair<std::string, Bytes>> files = {
        {"/a b.txt", {}},         {"/about.html", {}}, {"/app.js", {}},
        {"/docs/index.html", {}}, {"/icon.svg", {}},   {"/logo.png", kPngBytes},
        {"/photo", kPngBytes},    {"/style.css", {}},  {"/fake.png", {}},
    };
    if (with_shell) files.push_back({"/index.html", {}});
    // Pairs sort by key first, so "/a b.txt" precedes "/about.html" because a space sorts before
    // 'o'.
    std::sort(files.begin(), files.end());
    for (auto& [key, raw] : files) {
      // Empty contents become the key's own text, so the served bytes show which key answered.
      if (raw.empty()) raw.assign(key.begin(), key.end());
      keys_.push_back(key);
      stored_.push_back(compress(raw));
    }
    // Entries are made in a second pass, once keys_ and stored_ stop growing, so no later
    // push_back can move the strings and buffers they were made from.
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], stored_[i]});
    table_ = AssetTable(entries_, {});
  }
  const AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<Bytes> stored_;
  std::vector<AssetEntry> entries_;
  AssetTable table_;
};

TEST(AssetServingTest, PathsAnswerWithTheirFileOrTheFallbacks) {
  const Fixture fixture(true);
  struct Case {
    std::string path;
    const char* key;
  };
  // Resolution runs in this order: exact key, one trailing slash removed, percent decoding, the
  // ".html" or "/index.html" forms, then the shell. "/app.js%2F" decodes to "/app.js/" only after
  // the slash step, so it stays unmatched. "/%41pp.js" becomes "/App.js" and misses on case.
  // "/%2e%2e/app.js" becomes "/../app.js", which is no key.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/app.js", "/app.js"},
      // Case-sensitive keys, unknown names: the page shell.
      {"/INDEX.HTML", "/index.html"},
      {"/App.js", "/index.html"},
      {"/missing.png", "/index.html"},
      {"/assets/nothing/here", "/index.html"},
      // The ".html" and "/index.html" fallbacks, with and without a trailing slash.
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // Only one trailing slash goes.
      {"/app.js//", "/index.html"},
      {"//", "/index.html"},
      // Percent escapes are decoded after the slash is removed.
      {"/a%20b.txt", "/a b.txt"},
      {"/%61pp.%6As", "/app.js"},
      {"/%41pp.js", "/index.html"},
      {"/app.js%2F", "/index.html"},
      {"/ab%6Fut", "/about.html"},
      // Not a plain key: the page shell, never a neighbour of the table.
      {"/app.js%00", "/index.html"},
      {"/app.js%00.html", "/index.html"},
      {std::string("/app.js\0", 8), "/index.html"},
      {std::string("/app.js\0.css", 12), "/index.html"},
      {"/app.js%", "/index.html"},
      {"/app.js%2", "/index.html"},
      {"/app%zz.js", "/index.html"},
      {"/%2e%2e/app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    const ServedAsset served = serve_asset_request(fixture.table(), c.path);
    EXPECT_EQ(served.key, c.key);
    // The PNG files keep their own bytes rather than their key text, so only the key is checked
    // for them.
    if (served.key != "/logo.png" && served.key != "/photo") {
      EXPECT_EQ(std::string(served.bytes.begin(), served.bytes.end()), c.key);
    }
  }
}

// "/fake.png" holds text, yet its extension still types it image/png, while "/photo" gets the same
// type from its bytes.
TEST(AssetServingTest, ContentTypeFromSvgExtensionThenPngBytesThenExtension) {
  const Fixture fixture(true);
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/icon.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/photo", "image/png"},
      {"/fake.png", "image/png"},
      {"/index.html", "text/html"},
      {"/about", "text/html"},
      {"/app.js", "text/javascript"},
      {"/style.css", "text/css"},
      {"/a%20b.txt", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(serve_asset_request(fixture.table(), c.path).content_type, c.type);
  }
}

// Without a shell the fallback has nothing to give: an unknown path gets an empty key and no
// bytes, while exact keys still answer.
TEST(AssetServingTest, WithoutAPageShellAnUnknownPathGetsNothing) {
  const Fixture fixture(false);
  const ServedAsset served = serve_asset_request(fixture.table(), "/nothing");
  EXPECT_TRUE(served.key.empty());
  EXPECT_TRUE(served.bytes.empty());
  EXPECT_EQ(serve_asset_request(fixture.table(), "/app.js").key, "/app.js");
}

}  // namespace
}  // namespace corvelant::platform
