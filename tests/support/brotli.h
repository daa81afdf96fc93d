#pragma once

// Compresses a test page into the form the asset table stores: one complete Brotli stream.

#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvelant::testing {

inline std::vector<std::uint8_t> brotli_compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

}  // namespace corvelant::testing
