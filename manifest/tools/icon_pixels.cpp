// Build tool: decodes the 32-pixel icon PNG into a C++ source that holds its RGBA pixels as
// constant data, so the program carries the default window icon without a PNG decoder.
//   icon_pixels IN.png OUT.cpp

#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr unsigned kSide = 32;

int fail(const std::string& text) {
  std::fprintf(stderr, "icon_pixels: %s\n", text.c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: icon_pixels IN.png OUT.cpp");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    return fail(std::string(argv[1]) + ": " + image.message);
  }
  if (image.width != kSide || image.height != kSide) {
    png_image_free(&image);
    return fail(std::string(argv[1]) + ": expected 32x32, found " + std::to_string(image.width) +
                "x" + std::to_string(image.height));
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return fail(std::string(argv[1]) + ": " + image.message);
  }

  std::string out =
      "// Generated from the 32-pixel icon by icon_pixels; do not edit.\n"
      "#include \"manifest/default_window_icon.h\"\n\n"
      "namespace corvelant::manifest {\n"
      "namespace {\n"
      "constexpr std::uint8_t kPixels[kDefaultWindowIconBytes] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out += (i % 16 == 0) ? "\n    " : " ";
    out += std::to_string(pixels[i]) + ",";
  }
  out +=
      "\n};\n}  // namespace\n\n"
      "std::span<const std::uint8_t, kDefaultWindowIconBytes> default_window_icon_pixels() {\n"
      "  return kPixels;\n}\n\n"
      "}  // namespace corvelant::manifest\n";
  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  if (!file.flush()) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
