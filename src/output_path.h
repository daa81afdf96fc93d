#pragma once

// Where a conversion writes its result: the folder of the input, the input's name without its last
// extension, an optional suffix, a dot and the format key. Pure text work in either path style, so
// both styles can be checked on any machine.

#include <string>
#include <string_view>

namespace corvelant::core {

enum class PathStyle {
  // "\" and "/" both separate, "X:" is a drive, new names are joined with "\"; names ignore case.
  Windows,
  // Only "/" separates and joins.
  Posix,
};

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// `name_suffix` goes between the stem and the dot ("_audio" for an extraction, else empty). The
// format key is used exactly as given.
std::string derive_output_path(std::string_view input_path, std::string_view name_suffix,
                               std::string_view format_key, PathStyle style);

// A format key becomes part of a file name; one holding a separator of `style` or a NUL would make
// the output land somewhere else, or be cut short, when the name reaches the file system.
bool format_key_is_safe(std::string_view format_key, PathStyle style);

// Whether writing `output_path` would replace `input_path` itself. Windows style compares the texts
// ignoring letter case and the kind of separator, POSIX style compares them byte for byte; in the
// machine's own style, two existing names that lead to the same file (a link) also count.
bool output_overwrites_input(std::string_view input_path, std::string_view output_path,
                             PathStyle style);

}  // namespace corvelant::core
