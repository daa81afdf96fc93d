// The default window icon against the committed 32-pixel icon, decoded here by ImageMagick so the
// build tool's own decoding is checked by an independent decoder.
#include "manifest/default_window_icon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "manifest/application_context.h"

namespace corvelant::manifest {
namespace {

std::vector<std::uint8_t> decode_with_imagemagick(const std::string& png) {
  const std::string command = "convert '" + png + "' -depth 8 rgba:-";
  std::vector<std::uint8_t> bytes;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return bytes;
  std::uint8_t buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) bytes.clear();
  return bytes;
}

TEST(DefaultWindowIconTest, IsTheDecoded32PixelIconWithNoTransparentPixel) {
  auto context = build_application_context();
  ASSERT_TRUE(context.ok());
  const auto& icon = context->default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // A view of the constant data, not a copy.
  EXPECT_EQ(icon.rgba.data(), default_window_icon_pixels().data());

  const auto expected = decode_with_imagemagick(CORVELANT_ICON_32);
  ASSERT_EQ(expected.size(), 4096u) << "could not decode " << CORVELANT_ICON_32;
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), expected.begin()));

  for (std::size_t pixel = 0; pixel < 32 * 32; ++pixel) {
    EXPECT_NE(icon.rgba[pixel * 4 + 3], 0) << "pixel " << pixel << " is fully transparent";
  }
}

}  // namespace
}  // namespace corvelant::manifest
