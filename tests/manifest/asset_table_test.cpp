// The embedded asset table against the page build it was generated from.
#include "manifest/asset_table.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/assets/asset_serving.h"

namespace corvelant::manifest {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The six keys the page build is expected to have written, each a path relative to the build
// directory with a leading slash. The list is not in key order, so the list test sorts a copy
// before comparing.
const char* const kKeys[] = {
    "/index.html",
    "/assets/index-BMvVDoXz.js",
    "/assets/index-CO9ZH4_0.css",
    "/assets/corvelant-logo-Bz8ZOxJv.png",
    "/assets/bootstrap-icons.woff2",
    "/vite.svg",
};
// Must equal the script entry of kKeys; its decoded bytes are what the page digest is computed
// over.
constexpr std::string_view kScriptKey = "/assets/index-BMvVDoXz.js";

// Reads the whole file in binary mode. A missing or unreadable file gives an empty vector rather
// than an error, which is why callers check for empty before comparing.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Plain string concatenation is used because every key starts with "/", and std::filesystem's
// operator/ would let such an absolute right-hand path replace the build directory entirely.
Bytes page_file(std::string_view key) {
  return read_file(std::string(CORVELANT_UI_DIST) + std::string(key));
}

// Standard Base64 (RFC 4648) with padding, written out here rather than taken from the library
// the generator uses.
std::string base64(const unsigned char* data, std::size_t n) {
  // Six bits per character: each group of three input bytes gives four output characters. A
  // 32-byte SHA-256 digest makes eleven groups, the last holding two bytes, so 43 characters and
  // one '=' come out, 44 in all.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    // Packs up to three bytes into the low 24 bits, with missing trailing bytes taken as zero. For
    // a single byte 0x4D, v is 0x4D0000, which gives 'T' and 'Q' and then two pads, "TQ==".
    const std::uint32_t v = std::uint32_t{data[i]} << 16 |
                            (i + 1 < n ? std::uint32_t{data[i + 1]} << 8 : 0) |
                            (i + 2 < n ? data[i + 2] : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    // The third character exists only if a second byte was present, and the fourth only if a third
    // was; otherwise padding keeps the output a multiple of four.
    out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Each key must decode to exactly the build's file. Two lookups must return equal bytes in
// distinct buffers, so lookup produces a fresh copy per call rather than a shared view.
TEST(EmbeddedAssetTableTest, EveryKeyGivesExactlyTheFileThePageBuildWrote) {
  const auto table = embedded_asset_table();
  for (const char* key : kKeys) {
    SCOPED_TRACE(key);
    const Bytes expected = page_file(key);
    // An empty file here means the build did not write it, and the byte comparison would then
    // prove nothing.
    ASSERT_FALSE(expected.empty()) << "the page build wrote no " << key;
    auto first = table.lookup(key);
    auto second = table.lookup(key);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(*second, expected);
    EXPECT_NE(first->data(), second->data());
  }
  // The page shell names the script and the style sheet by their keys.
  const auto shell = table.lookup("/index.html");
  ASSERT_TRUE(shell);
  const std::string html(shell->begin(), shell->end());
  EXPECT_NE(html.find("src=\"/assets/index-BMvVDoXz.js\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/assets/index-CO9ZH4_0.css\""), std::string::npos);
  // Key matching is exact and case-sensitive; a differently cased key is simply absent.
  EXPECT_FALSE(table.lookup("/INDEX.HTML").has_value());
}

// list exposes each entry's stored form, so this checks the compression directly, independent of
// lookup.
TEST(EmbeddedAssetTableTest, ListGivesTheSixStoredBrotliStreams) {
  const auto table = embedded_asset_table();
  const auto entries = table.list();
  ASSERT_EQ(entries.size(), std::size(kKeys));
  std::vector<std::string_view> keys;
  std::size_t stored_total = 0, raw_total = 0;
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.key);
    keys.push_back(entry.key);
    const Bytes raw = page_file(entry.key);
    // The stored bytes are one Brotli stream of the file, decoded here in one call.
    Bytes decoded(raw.size() + 1);
    // In-out argument: the buffer capacity goes in, and the decoder writes back the number of
    // bytes it produced.
    std::size_t decoded_size = decoded.size();
    ASSERT_EQ(BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &decoded_size,
                                      decoded.data()),
              BROTLI_DECODER_RESULT_SUCCESS);
    decoded.resize(decoded_size);
    EXPECT_EQ(decoded, raw);
    // A stored size equal to the raw size would suggest the file was embedded as is instead of
    // being compressed.
    EXPECT_NE(entry.stored.size(), raw.size());
    stored_total += entry.stored.size();
    raw_total += raw.size();
  }
  std::vector<std::string_view> expected(std::begin(kKeys), std::end(kKeys));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);  // in key order, the order lookup searches in
  // Across all six files the stored streams together must take less than half the raw bytes.
  EXPECT_LT(stored_total, raw_total / 2);
}

TEST(EmbeddedAssetTableTest, ScriptDigestIsTheSha256OfThePageScript) {
  const auto table = embedded_asset_table();
  const auto digests = table.digests_for_page("/index.html");
  ASSERT_EQ(digests.size(), 1u);  // no page digests of its own
  EXPECT_EQ(digests[0].kind, platform::DigestKind::Script);

  const auto script = table.lookup(kScriptKey);
  ASSERT_TRUE(script);
  unsigned char sha[SHA256_DIGEST_LENGTH];
  // The hash is taken over the decoded script as lookup returns it, not over its stored Brotli
  // stream.
  SHA256(script->data(), script->size(), sha);
  const std::string b64 = base64(sha, sizeof sha);
  ASSERT_EQ(b64.size(), 44u);
  EXPECT_EQ(digests[0].source, "'sha256-" + b64 + "'");
  // 53 is 8 characters of "'sha256-", 44 of Base64 and the closing quote.
  EXPECT_EQ(digests[0].source.size(), 53u);
  // A page key other than the shell still gets one digest.
  EXPECT_EQ(table.digests_for_page("/vite.svg").size(), 1u);
}

TEST(EmbeddedAssetTableTest, DamagedCopyOfAStoredStreamGivesNothing) {
  const auto entries = embedded_asset_table().list();
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.key);
    // Truncating by one byte and appending one byte after the stream's end must both be rejected.
    // A stream followed by extra bytes counts as damaged, not as a valid stream with the trailer
    // ignored.
    const Bytes cut(entry.stored.begin(), entry.stored.end() - 1);
    const Bytes extended = [&] {
      Bytes b(entry.stored.begin(), entry.stored.end());
      b.push_back(0x55);
      return b;
    }();
    for (const Bytes* damaged : {&cut, &extended}) {
      // A one-entry table built from the damaged bytes, with an empty second argument, isolates
      // the decode check from the real table.
      const platform::AssetEntry one[] = {{entry.key, *damaged}};
      EXPECT_FALSE(platform::AssetTable(one, {}).lookup(entry.key).has_value());
    }
  }
}

TEST(EmbeddedAssetTableTest, ServedWithThePageShellAsFallbackAndTheRightTypes) {
  const auto table = embedded_asset_table();
  const Bytes shell = page_file("/index.html");
  // Root, empty, wrong-case, unknown, percent-encoded and trailing-slash paths all fall back to
  // the shell, so the server does no case folding, percent decoding or slash trimming before
  // matching keys.
  for (const char* path : {"/", "/index.html", "", "/INDEX.HTML", "/assets/unknown-logo.png",
                           "/index", "/%69ndex.html", "/index.html/"}) {
    SCOPED_TRACE(path);
    const auto served = platform::serve_asset_request(table, path);
    EXPECT_EQ(served.key, "/index.html");
    EXPECT_EQ(served.bytes, shell);
    EXPECT_EQ(served.content_type, "text/html");
  }
  struct Case {
    const char* key;
    const char* type;
  };
  const Case types[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BMvVDoXz.js", "text/javascript"},
      {"/assets/index-CO9ZH4_0.css", "text/css"},
      {"/assets/corvelant-logo-Bz8ZOxJv.png", "image/png"},
      {"/assets/bootstrap-icons.woff2", "font/woff2"},
      {"/vite.svg", "image/svg+xml"},
  };
  for (const auto& c : types) {
    SCOPED_TRACE(c.key);
    const auto served = platform::serve_asset_request(table, c.key);
    // A known key is served under itself, with the type chosen by its extension as listed above.
    EXPECT_EQ(served.key, c.key);
    EXPECT_EQ(served.bytes, page_file(c.key));
    EXPECT_EQ(served.content_type, c.type);
  }
}

// The generator itself: it must fail the build instead of writing a table with a hole in it.
class AssetTableGeneratorTest : public ::testing::Test {
 protected:
  // The random seed and this object's address make the directory name unique per run and per test
  // object. The directory then gets a two-file build: a page shell and one script.
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("corvelant-assetgen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir_ / "dist" / "assets");
    std::ofstream(dir_ / "dist" / "index.html") << "<html></html>";
    std::ofstream(dir_ / "dist" / "assets" / "app.js") << "console.log(1)";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Paths are single-quoted for the shell, but args are not, so they split into separate words.
  // The cases below show the first word is the script key and the rest are table keys. stderr goes
  // to a file for errors(), and the result is std::system's status, nonzero on failure.
  int run(const std::string& args) {
    const std::string command = std::string("'") + CORVELANT_ASSET_TABLE_GEN + "' '" +
                                (dir_ / "dist").string() + "' '" + out().string() + "' " + args +
                                " 2>'" + (dir_ / "stderr").string() + "'";
    return std::system(command.c_str());
  }
  fs::path out() const { return dir_ / "table.cpp"; }
  std::string errors() const {
    const Bytes b = read_file(dir_ / "stderr");
    return std::string(b.begin(), b.end());
  }
  // Per-test scratch directory; TearDown removes it recursively.
  fs::path dir_;
};

// The success case lists "/assets/app.js" twice: once as the script key and once as a table key.
TEST_F(AssetTableGeneratorTest, WritesATableOrFailsNamingTheProblem) {
  ASSERT_EQ(run("/assets/app.js /index.html /assets/app.js"), 0) << errors();
  const Bytes written = read_file(out());
  const std::string cpp(written.begin(), written.end());
  // Sorted by key, whatever the order given.
  const auto a = cpp.find("{\"/assets/app.js\", kStored0}");
  // Stored streams are numbered after sorting, so "/assets/app.js" gets kStored0 even though it
  // was given after "/index.html".
  const auto b = cpp.find("{\"/index.html\", kStored1}");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  // The generated source must contain a script digest entry.
  EXPECT_NE(cpp.find("DigestKind::Script, \"'sha256-"), std::string::npos);

  struct Case {
    const char* args;
    const char* error;
  };
  const Case failures[] = {
      {"/assets/app.js /index.html /assets/app.js /vite.svg", "missing page file for /vite.svg"},
      {"/assets/app.js /index.html", "the script key is not in the table"},
      {"/index.html /index.html /index.html", "key given twice"},
      {"/index.html /index.html ../secret", "not an asset key"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.args);
    // The output from the previous run is removed first, so the check below proves the failing run
    // wrote nothing, not that an old file is still there.
    fs::remove(out());
    EXPECT_NE(run(c.args), 0);
    EXPECT_NE(errors().find(c.error), std::string::npos) << errors();
    EXPECT_FALSE(fs::exists(out()));
  }
}

}  // namespace
}  // namespace corvelant::manifest
