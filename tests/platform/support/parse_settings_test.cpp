// The two parsers the context builder relies on: semantic versions and web addresses.
#include <gtest/gtest.h>

#include "platform/support/semver.h"
#include "platform/support/web_address.h"

namespace corvelant::platform {
namespace {

struct VersionCase {
  const char* text;
  bool ok;
  // The expected parse for a valid text; invalid cases leave it empty and never compare it.
  SemanticVersion expected;
};

TEST(SemanticVersionTest, AcceptsValidAndRejectsInvalidTexts) {
  const VersionCase cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", true, {1, 0, 0, "0.3.7", ""}},
      {"1.0.0+build.007", true, {1, 0, 0, "", "build.007"}},
      {"1.0.0-rc-1+sha.5114f85", true, {1, 0, 0, "rc-1", "sha.5114f85"}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"", false, {}},
      {"0.1", false, {}},
      {"0.1.0.0", false, {}},
      {"01.1.0", false, {}},
      {"0.1.x", false, {}},
      {"v0.1.0", false, {}},
      {"0.1.0-", false, {}},
      {"0.1.0-a..b", false, {}},
      {"0.1.0-01", false, {}},
      {"0.1.0+", false, {}},
      {"0.1.0-a_b", false, {}},
      {"18446744073709551616.0.0", false, {}},
      {" 0.1.0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_semantic_version(c.text);
    ASSERT_EQ(parsed.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*parsed, c.expected);
    } else {
      // Every rejection must quote the input text in double quotes, so the error names what was
      // read.
      EXPECT_NE(parsed.error().find(std::string("\"") + c.text + "\""), std::string::npos)
          << parsed.error();
    }
  }
}

struct AddressCase {
  std::string text;
  bool ok;
  const char* host;
  // nullopt when the address writes no port; no port is filled in from the scheme.
  std::optional<std::uint16_t> port;
  const char* path;
};

TEST(WebAddressTest, NeedsSchemeAndHostAndReadsPortAndPath) {
  const AddressCase cases[] = {
      {"http://localhost:3000/", true, "localhost", 3000, "/"},
      {"http://localhost:3000", true, "localhost", 3000, "/"},
      {"https://corvelant.com/a/b", true, "corvelant.com", std::nullopt, "/a/b"},
      {"http://127.0.0.1:65535/x", true, "127.0.0.1", 65535, "/x"},
      {"", false, "", std::nullopt, ""},
      {"localhost:3000", false, "", std::nullopt, ""},
      {"/just/a/path", false, "", std::nullopt, ""},
      {"http://local host:3000/", false, "", std::nullopt, ""},
      {"http://localhost:65536/", false, "", std::nullopt, ""},
      {"http://localhost:30a0/", false, "", std::nullopt, ""},
      {std::string("http://localhost\0evil:3000/", 27), false, "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_web_address(c.text);
    // The error is printed when a text expected to be valid is refused.
    ASSERT_EQ(parsed.ok(), c.ok) << (parsed.ok() ? "" : parsed.error());
    if (!c.ok) continue;
    // The original text is kept verbatim beside its parts.
    EXPECT_EQ(parsed->text, c.text);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    // A missing path is read as "/", as the second case shows.
    EXPECT_EQ(parsed->path, c.path);
  }
}

}  // namespace
}  // namespace corvelant::platform
