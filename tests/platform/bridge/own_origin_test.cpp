/*
 * Pins down is_own_origin and own_origin_url. An address counts as own only when its scheme is
 * casement, in any case, and its host is exactly casement.localhost, with no user part, port or
 * extra labels; path, query and fragment do not matter. own_origin_url turns a page path, with or
 * without a leading slash, into an address on that origin and leaves an address already there
 * unchanged.
 */
#include "platform/bridge/own_origin.h"

#include <gtest/gtest.h>

namespace corvelant::platform {
namespace {

struct OriginCase {
  const char* url;
  bool own;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class OwnOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OwnOriginTest, OnlyTheExactSchemeAndHostAreOwn) {
  EXPECT_EQ(is_own_origin(GetParam().url), GetParam().own) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnOriginTest,
    ::testing::Values(OriginCase{"casement://casement.localhost/index.html", true},
                      OriginCase{"casement://casement.localhost/", true},
                      OriginCase{"casement://casement.localhost", true},
                      OriginCase{"casement://casement.localhost/a/b.css?x=1#top", true},
                      OriginCase{"CASEMENT://casement.localhost/", true},
                      // look-alikes and neighbours
                      OriginCase{"casement://casement.localhost.evil/index.html", false},
                      OriginCase{"casement://casement.localhostevil/", false},
                      OriginCase{"casement://evil.casement.localhost/", false},
                      OriginCase{"casement://casement.localhost@evil.example/", false},
                      OriginCase{"casement://evil@casement.localhost/", false},
                      OriginCase{"casement://casement.localhost:8080/", false},
                      OriginCase{"casement://CASEMENT.LOCALHOST/", false},
                      OriginCase{"http://casement.localhost/index.html", false},
                      OriginCase{"https://casement.localhost/", false},
                      OriginCase{"casement:casement.localhost/index.html", false},
                      OriginCase{"casement://127.0.0.1/", false}, OriginCase{"about:blank", false},
                      OriginCase{"about:srcdoc", false},
                      OriginCase{"data:text/html,casement://casement.localhost/", false},
                      OriginCase{"", false}, OriginCase{"/index.html", false},
                      OriginCase{"casement://casement .localhost/", false}));

TEST(OwnOriginTest, EmbeddedNulIsNotOwn) {
  using namespace std::string_view_literals;
  // The string_view literal keeps the NUL and the bytes after it, so the host is judged on its
  // full length and this address is not own.
  EXPECT_FALSE(is_own_origin("casement://casement.localhost\0.evil/"sv));
}

TEST(OwnOriginUrlTest, PagesBecomeAddressesOfTheOwnOrigin) {
  EXPECT_EQ(own_origin_url("index.html"), "casement://casement.localhost/index.html");
  EXPECT_EQ(own_origin_url("/assets/app.js"), "casement://casement.localhost/assets/app.js");
  EXPECT_EQ(own_origin_url("casement://casement.localhost/x"), "casement://casement.localhost/x");
  // Whatever own_origin_url builds from a page name passes is_own_origin.
  EXPECT_TRUE(is_own_origin(own_origin_url("index.html")));
}

}  // namespace
}  // namespace corvelant::platform
