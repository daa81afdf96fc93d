// FFmpeg's output lines carry text of the user's (file names, metadata): decoding, progress
// parsing and output-path derivation must take any bytes without crashing and keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/support/utf8.h"
#include "src/output_path.h"
#include "src/progress.h"

using namespace corvelant::core;

namespace {
void require(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding gives valid UTF-8: decoding it again changes nothing.
  const std::string text = corvelant::platform::decode_utf8_lossy(bytes);
  require(corvelant::platform::decode_utf8_lossy(text) == text);

  // Time-based values never pass 99, whatever the reference length.
  const bool has_percent = text.find('%') != std::string::npos;
  for (const double reference : {600.0, 1.0, 0.001, 0.0, -5.0, 1e300}) {
    if (auto value = parse_progress(text, reference); value && !has_percent) require(*value <= 99);
  }
  if (auto duration = parse_duration_line(text); duration && duration->seconds) {
    require(*duration->seconds > 0);
  }

  // The first byte splits the rest into a path and a format key.
  if (size > 0) {
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::string_view path = bytes.substr(1, split);
    const std::string_view format = bytes.substr(1 + split);
    for (const auto style : {PathStyle::Windows, PathStyle::Posix}) {
      const std::string output = derive_output_path(path, "_audio", format, style);
      const std::string tail = "_audio." + std::string(format);
      require(output.size() >= tail.size() &&
              output.compare(output.size() - tail.size(), tail.size(), tail) == 0);
      // A safe key keeps the output in the input's folder: what precedes the new name is a
      // prefix of the input path (plus at most one joining separator).
      if (format_key_is_safe(format, style)) {
        const std::string_view head(output.data(), output.size() - tail.size());
        const auto last = head.find_last_of(style == PathStyle::Windows ? "\\/" : "/");
        if (last != std::string_view::npos) {
          const std::string_view folder = head.substr(0, last);
          require(path.substr(0, folder.size()) == folder);
        }
      }
    }
  }
  return 0;
}
