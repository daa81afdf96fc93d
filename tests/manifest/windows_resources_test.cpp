// Reads the compiled resource file back: a .res is a run of resource entries, each a header
// (sizes, type, name, language) followed by its data, all aligned to four bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kRtIcon = 3;
// Resource type codes compared against the numeric type id read from each entry header; kEnglishUs
// is the language every entry must carry.
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;
constexpr std::uint16_t kEnglishUs = 1033;

// Returns the whole file as bytes; a file that cannot be opened yields an empty vector rather than
// an error, which SetUp turns into a failed assertion.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Adds 3 and clears the low two bits to round up to a multiple of four: 13 becomes 16, 16 stays
// 16, 0 stays 0.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A cursor over a byte vector that reads little-endian integers and UTF-16 strings between pos and
// end, throwing rather than reading past end. It keeps a reference to the bytes, so the vector
// must outlive the reader.
class Reader {
 public:
  Reader(const Bytes& bytes, std::size_t pos, std::size_t end) : b_(bytes), pos_(pos), end_(end) {}
  std::uint16_t u16() {
    need(2);
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    std::uint16_t v = static_cast<std::uint16_t>(b_[pos_] | b_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    // Two u16 reads, so the lower half comes first in the file; each read checks bounds on its
    // own.
    std::uint32_t lo = u16();
    return lo | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::uint8_t u8() {
    need(1);
    return b_[pos_++];
  }
  std::u16string wstring() {  // NUL-terminated UTF-16
    std::u16string s;
    while (char16_t c = static_cast<char16_t>(u16())) s += c;
    return s;
  }
  // Rounds the absolute index into the vector, so alignment is measured from the vector's start,
  // not from where this reader began.
  void align() { pos_ = align4(pos_); }
  std::size_t pos() const { return pos_; }

 private:
  void need(std::size_t n) const {
    // Checks against end rather than the vector's size, so a reader confined to one node or entry
    // stops at its boundary.
    if (pos_ + n > end_) throw std::runtime_error("truncated at " + std::to_string(pos_));
  }
  const Bytes& b_;
  std::size_t pos_;
  std::size_t end_;
};

// A resource type or name: a number, or (never in our file) a text.
struct ResId {
  // A numeric id sets number and leaves text empty; a textual id leaves number empty.
  std::optional<std::uint16_t> number;
  std::u16string text;
};

ResId read_id(Reader& r) {
  const std::uint16_t first = r.u16();
  // A leading 0xFFFF unit marks a numeric id whose value is the next unit.
  if (first == 0xFFFF) return {r.u16(), {}};
  // Otherwise the unit already read is the first character of a NUL-terminated name, so it is kept
  // and the rest is read with wstring.
  std::u16string text(1, static_cast<char16_t>(first));
  text += r.wstring();
  return {std::nullopt, text};
}

struct Resource {
  ResId type;
  ResId name;
  std::uint16_t language = 0;
  Bytes data;
};

// Each header gives the data size and header size; data starts header_size bytes after the entry
// start, and the next entry starts at the data's end rounded up to four. An entry at 0 with a
// 32-byte header and 10 bytes of data has its data at 32..42, and the next entry begins at 44.
std::vector<Resource> parse_res(const Bytes& file) {
  std::vector<Resource> out;
  std::size_t pos = 0;
  while (pos < file.size()) {
    Reader r(file, pos, file.size());
    const std::uint32_t data_size = r.u32();
    const std::uint32_t header_size = r.u32();
    Resource res;
    res.type = read_id(r);
    res.name = read_id(r);
    // A textual name can leave the cursor two bytes past a boundary, and the remaining header
    // fields start aligned.
    r.align();
    r.u32();  // data version
    r.u16();  // memory flags
    res.language = r.u16();
    // The data position comes from the declared header size rather than from the reader, so any
    // header bytes this parser does not read are skipped.
    const std::size_t data_at = pos + header_size;
    // Checked before slicing so that a bad size throws instead of reading outside the vector;
    // SetUp reports the throw as a failure.
    if (data_at + data_size > file.size()) throw std::runtime_error("data past the end");
    res.data.assign(file.begin() + static_cast<std::ptrdiff_t>(data_at),
                    file.begin() + static_cast<std::ptrdiff_t>(data_at + data_size));
    // The file opens with an empty entry that only marks it as a 32-bit resource file.
    if (!(data_size == 0 && res.type.number == 0)) out.push_back(std::move(res));
    // Skips padding so that the next header is four-byte aligned; an entry ending exactly at the
    // file size ends the loop.
    pos = align4(data_at + data_size);
  }
  return out;
}

// Returns the first entry whose numeric type and name both match. Textual ids never match because
// an empty optional is unequal to any number. The pointer stays valid while the vector is
// unchanged.
const Resource* find(const std::vector<Resource>& all, std::uint16_t type, std::uint16_t name) {
  for (const auto& r : all) {
    if (r.type.number == type && r.name.number == name) return &r;
  }
  return nullptr;
}

class WindowsResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test reads and parses the file afresh, and an unreadable file or a parse exception
    // stops the test before its body runs.
    const Bytes file = read_file(CORVELANT_RES_FILE);
    ASSERT_FALSE(file.empty()) << "cannot read " << CORVELANT_RES_FILE;
    ASSERT_NO_THROW(resources_ = parse_res(file));
  }
  std::vector<Resource> resources_;
};

// Every entry must have a numeric type, a numeric name and the expected language. Comparing whole
// maps of counts also fails on any type that is not expected.
TEST_F(WindowsResourcesTest, HoldsSixIconsOneGroupOneVersionOneManifestAllInEnglishUs) {
  std::map<std::uint16_t, int> per_type;
  for (const auto& r : resources_) {
    ASSERT_TRUE(r.type.number.has_value());
    ASSERT_TRUE(r.name.number.has_value());
    EXPECT_EQ(r.language, kEnglishUs);
    ++per_type[*r.type.number];
  }
  const std::map<std::uint16_t, int> expected = {
      {kRtIcon, 6}, {kRtGroupIcon, 1}, {kRtVersion, 1}, {kRtManifest, 1}};
  EXPECT_EQ(per_type, expected);
}

TEST_F(WindowsResourcesTest, IconGroupListsSixPngImagesInOrder) {
  const Resource* group = find(resources_, kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  // The group data is a three-field header followed by one 14-byte entry per image: four single
  // bytes, two u16 fields, a u32 byte count and a u16 id.
  Reader r(group->data, 0, group->data.size());
  EXPECT_EQ(r.u16(), 0);  // reserved
  EXPECT_EQ(r.u16(), 1);  // icons, not cursors
  ASSERT_EQ(r.u16(), 6);
  const int sizes[] = {32, 16, 24, 48, 64, 256};
  for (int size : sizes) {
    SCOPED_TRACE(size);
    // A size of 256 does not fit in a byte field, so its entry records 0; every other size is
    // recorded as it is.
    const int recorded = size == 256 ? 0 : size;
    EXPECT_EQ(r.u8(), recorded);  // width
    EXPECT_EQ(r.u8(), recorded);  // height
    r.u8();                       // colour count
    r.u8();                       // reserved
    EXPECT_EQ(r.u16(), 1);        // planes
    EXPECT_EQ(r.u16(), 32);       // bits per pixel
    // The byte count and id tie the entry to its image: the icon resource with that id must hold
    // exactly that many bytes.
    const std::uint32_t bytes = r.u32();
    const std::uint16_t id = r.u16();

    const Resource* image = find(resources_, kRtIcon, id);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->data.size(), bytes);
    // The image is the committed PNG of that size, stored unchanged: 8-bit RGBA.
    const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    EXPECT_EQ(image->data, read_file(std::string(CORVELANT_ICONS_DIR) + "/" + name));
    // 26 bytes cover the 8-byte signature and the header fields read below: width at 16..19,
    // height at 20..23, bit depth at 24 and colour type at 25.
    ASSERT_GE(image->data.size(), 26u);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), image->data.begin()));
    // PNG stores integers big-endian, unlike the resource file, so the high byte comes first: 00
    // 00 01 00 reads as 256.
    auto be32 = [&](std::size_t at) {
      return std::uint32_t{image->data[at]} << 24 | std::uint32_t{image->data[at + 1]} << 16 |
             std::uint32_t{image->data[at + 2]} << 8 | image->data[at + 3];
    };
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(size));
    EXPECT_EQ(image->data[24], 8);  // bit depth
    EXPECT_EQ(image->data[25], 6);  // colour type RGBA
  }
}

// One node of the version resource's tree.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;  // 1: the value is text
  // For a text node this holds twice value_length bytes, including the stored terminator.
  Bytes value;
  std::vector<VersionNode> children;
};

// A node is its length, value length, type, a NUL-terminated key, padding to four, the value, and
// then children, each aligned to four, up to pos + length. Recursion builds the tree.
VersionNode read_node(const Bytes& b, std::size_t pos) {
  Reader r(b, pos, b.size());
  const std::uint16_t length = r.u16();
  const std::uint16_t value_length = r.u16();
  VersionNode node;
  node.type = r.u16();
  node.key = r.wstring();
  r.align();
  const std::size_t end = pos + length;
  // For text nodes value_length counts UTF-16 units, so 6 means 12 bytes; for other nodes it
  // counts bytes.
  const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
  if (r.pos() + value_bytes > end) throw std::runtime_error("value past its node");
  node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(r.pos()),
                    b.begin() + static_cast<std::ptrdiff_t>(r.pos() + value_bytes));
  std::size_t child = align4(r.pos() + value_bytes);
  while (child < end) {
    const std::uint16_t child_length = static_cast<std::uint16_t>(b[child] | b[child + 1] << 8);
    // A zero length would leave child unchanged at an aligned offset and loop forever, so it is
    // refused.
    if (child_length == 0) throw std::runtime_error("empty node");
    node.children.push_back(read_node(b, child));
    // The next sibling starts at this child's end rounded up to four.
    child = align4(child + child_length);
  }
  return node;
}

// Joins little-endian byte pairs, ignores an odd trailing byte, and strips trailing NULs because
// stored text values keep their terminator.
std::u16string text_of(const VersionNode& node) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    s += static_cast<char16_t>(node.value[i] | node.value[i + 1] << 8);
  }
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

TEST_F(WindowsResourcesTest, VersionResourceFixedPartFiveStringsAndTranslation) {
  const Resource* version = find(resources_, kRtVersion, 1);
  ASSERT_NE(version, nullptr);
  VersionNode root;
  ASSERT_NO_THROW(root = read_node(version->data, 0));
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");

  // The fixed part is 52 bytes, thirteen 32-bit fields, read in order from the start below.
  ASSERT_EQ(root.value.size(), 52u);
  Reader f(root.value, 0, root.value.size());
  EXPECT_EQ(f.u32(), 0xFEEF04BDu);  // signature
  f.u32();                          // structure version
  EXPECT_EQ(f.u32(), 0x00000001u);  // file version 0.1 ...
  EXPECT_EQ(f.u32(), 0x00000000u);  // ... .0.0
  EXPECT_EQ(f.u32(), 0x00000001u);  // product version 0.1 ...
  EXPECT_EQ(f.u32(), 0x00000000u);  // ... .0.0
  EXPECT_EQ(f.u32(), 0x3Fu);        // flag mask
  EXPECT_EQ(f.u32(), 0u);           // flags
  EXPECT_EQ(f.u32(), 0x00040004u);  // Windows NT, 32-bit Windows interface
  EXPECT_EQ(f.u32(), 1u);           // application
  EXPECT_EQ(f.u32(), 0u);           // subtype

  // Both children are accessed by index, so the string table must come before the variable block.
  ASSERT_EQ(root.children.size(), 2u);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, u"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  EXPECT_EQ(table.key, u"000004b0");
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"FileVersion", u"0.1.0"},     {u"ProductVersion", u"0.1.0"},
      {u"ProductName", u"Corvelant"}, {u"FileDescription", u"Corvelant"},
      {u"CompanyName", u"corvelant"},
  };
  std::vector<std::pair<std::u16string, std::u16string>> found;
  for (const auto& s : table.children) {
    EXPECT_EQ(s.type, 1);
    found.emplace_back(s.key, text_of(s));
  }
  // Comparing vectors checks the keys, the values and their order, so an extra, missing or
  // reordered string fails.
  EXPECT_EQ(found, expected);

  const VersionNode& vars = root.children[1];
  EXPECT_EQ(vars.key, u"VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, u"Translation");
  EXPECT_EQ(vars.children[0].value, (Bytes{0x00, 0x00, 0xB0, 0x04}));
}

// The attributes of every element with the given name, in the order they appear.
std::vector<std::map<std::string, std::string>> elements(const std::string& xml,
                                                         const std::string& name) {
  std::vector<std::map<std::string, std::string>> out;
  std::size_t pos = 0;
  // Callers add a trailing space or '>' to the name, so that "assembly " does not match
  // "<assemblyIdentity" and "dependency>" matches only an element with no attributes.
  while ((pos = xml.find("<" + name, pos)) != std::string::npos) {
    const std::size_t end = xml.find('>', pos);
    // The text between the element name and the next '>', which holds its attributes.
    std::string tag = xml.substr(pos + name.size() + 1, end - pos - name.size() - 1);
    std::map<std::string, std::string> attributes;
    std::size_t eq;
    // Each pass takes the key back to the whitespace before =" and the value up to the closing
    // quote, then erases what it consumed. For ` a="1" b="2"` this gives a=1, then b=2.
    while ((eq = tag.find("=\"")) != std::string::npos) {
      std::size_t key_start = tag.find_last_of(" \t\r\n", eq);
      // A key at the very start of the tag has no whitespace before it, so it starts at 0.
      key_start = key_start == std::string::npos ? 0 : key_start + 1;
      const std::size_t close = tag.find('"', eq + 2);
      attributes[tag.substr(key_start, eq - key_start)] = tag.substr(eq + 2, close - eq - 2);
      tag.erase(0, close + 1);
    }
    out.push_back(attributes);
    // The next search starts from the end of this tag.
    pos = end;
  }
  return out;
}

// Map equality also rejects any extra attribute on the identity. The last loop looks for the names
// as plain substrings anywhere in the document, so they are absent even in comments or values.
TEST_F(WindowsResourcesTest, ManifestDependsOnlyOnCommonControls6) {
  const Resource* manifest = find(resources_, kRtManifest, 1);
  ASSERT_NE(manifest, nullptr);
  const std::string xml(manifest->data.begin(), manifest->data.end());

  const auto assembly = elements(xml, "assembly ");
  ASSERT_EQ(assembly.size(), 1u);
  EXPECT_EQ(assembly[0].at("manifestVersion"), "1.0");

  EXPECT_EQ(elements(xml, "dependency>").size(), 1u);
  const auto identities = elements(xml, "assemblyIdentity");
  ASSERT_EQ(identities.size(), 1u);
  const std::map<std::string, std::string> expected = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"},
  };
  EXPECT_EQ(identities[0], expected);
  for (const char* absent :
       {"dpiAware", "dpiAwareness", "requestedExecutionLevel", "supportedOS"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
