// Build tool: writes the C++ source of the embedded asset table from the page's production build.
// Each file becomes one Brotli stream in constant data under its asset key, the entries sorted by
// key for an exact-match binary search, and the page script's SHA-256 digest goes into the
// script digest list.
//   asset_table_gen DIST_DIR OUT.cpp SCRIPT_KEY KEY...
// SCRIPT_KEY must be one of the KEYs; a key names the file DIST_DIR + key. A missing file fails.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

int fail(const std::string& text) {
  std::fprintf(stderr, "asset_table_gen: %s\n", text.c_str());
  return 1;
}

std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<Bytes> compress(const Bytes& raw) {
  Bytes out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), raw.data(), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// 'sha256-BASE64': the form a content-security-policy source takes.
std::optional<std::string> sha256_source(const Bytes& raw) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(raw.data(), raw.size(), digest, &length, EVP_sha256(), nullptr)) {
    return std::nullopt;
  }
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// A C++ string literal for a key: keys are printable ASCII (checked before), escape the rest.
std::string quoted(const std::string& key) {
  std::string out = "\"";
  for (char c : key) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool plain_key(const std::string& key) {
  if (key.size() < 2 || key[0] != '/') return false;
  if (key.find("..") != std::string::npos || key.find("//") != std::string::npos) return false;
  return std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

struct Entry {
  std::string key;
  Bytes stored;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return fail("usage: asset_table_gen DIST_DIR OUT.cpp SCRIPT_KEY KEY...");
  const std::string dist = argv[1];
  const std::string out_path = argv[2];
  const std::string script_key = argv[3];
  std::set<std::string> keys;
  for (int i = 4; i < argc; ++i) {
    const std::string key = argv[i];
    if (!plain_key(key)) return fail("not an asset key: \"" + key + "\"");
    if (!keys.insert(key).second) return fail("key given twice: " + key);
  }
  if (!keys.contains(script_key)) return fail("the script key is not in the table: " + script_key);

  std::vector<Entry> entries;  // std::set iterates in byte order: the order lookup searches in
  std::string script_digest;
  for (const std::string& key : keys) {
    const std::string path = dist + key;
    auto raw = read_file(path);
    if (!raw) return fail("missing page file for " + key + ": " + path);
    auto stored = compress(*raw);
    if (!stored) return fail("Brotli compression failed for " + path);
    if (key == script_key) {
      auto digest = sha256_source(*raw);
      if (!digest) return fail("SHA-256 failed for " + path);
      script_digest = *digest;
    }
    entries.push_back({key, std::move(*stored)});
  }

  std::string out =
      "// Generated from the page build by asset_table_gen; do not edit.\n"
      "#include \"manifest/asset_table.h\"\n\n"
      "#include <cstdint>\n\n"
      "namespace corvelant::manifest {\n"
      "namespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "// " + entries[i].key + "\n";
    out += "constexpr std::uint8_t kStored" + std::to_string(i) + "[] = {";
    const Bytes& b = entries[i].stored;
    for (std::size_t j = 0; j < b.size(); ++j) {
      out += (j % 20 == 0) ? "\n" : "";
      out += std::to_string(b[j]) + ",";
    }
    out += "\n};\n";
  }
  out += "constexpr platform::AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "    {" + quoted(entries[i].key) + ", kStored" + std::to_string(i) + "},\n";
  }
  out += "};\n";
  out +=
      "constexpr platform::AssetDigest kScriptDigests[] = {\n    {platform::DigestKind::Script, " +
      quoted(script_digest) + "},\n};\n";
  out +=
      "}  // namespace\n\n"
      "platform::AssetTable embedded_asset_table() {\n"
      "  // No page digests: the page shell holds no inline script or style.\n"
      "  return platform::AssetTable(kEntries, kScriptDigests, {});\n"
      "}\n\n"
      "}  // namespace corvelant::manifest\n";

  const std::string temp = out_path + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << out;
    if (!file.flush()) return fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), out_path.c_str()) != 0) return fail("cannot write " + out_path);
  return 0;
}
