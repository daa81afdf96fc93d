/*
 * Does the text work behind output paths. It splits an input path into root, folder and file name
 * in the given style, swaps the last extension for a suffix and the key, and compares input and
 * output. derive_output_path walks back from the end past trailing separators without entering the
 * root. join glues the parts together without doubling a separator. output_overwrites_input
 * compares folded text first and, in the native style only, asks the file system whether both
 * names lead to one file.
 */
#include "src/output_path.h"

#include <filesystem>
#include <system_error>

#include "platform/support/utf8_path.h"

namespace corvelant::core {

namespace {

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the drive prefix ("C:") of a Windows path, 0 for none.
std::size_t drive_length(std::string_view path, PathStyle style) {
  // Needs an ASCII letter before the colon, so "1:" or any POSIX path gives 0.
  if (style == PathStyle::Windows && path.size() >= 2 && path[1] == ':' &&
      is_ascii_letter(path[0])) {
    return 2;
  }
  return 0;
}

// Length of the root: the drive and the separators right after it (or the leading separators of a
// POSIX path). A root keeps its separator when the file name is cut off.
std::size_t root_length(std::string_view path, PathStyle style) {
  std::size_t end = drive_length(path, style);
  while (end < path.size() && is_separator(path[end], style)) ++end;
  return end;
}

std::string_view stem_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A dot only in first place does not start an extension, so ".bashrc" keeps its whole name.
  // "a.tar.gz" loses only ".gz".
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

std::string join(std::string_view folder, std::string_view name, PathStyle style) {
  std::string out(folder);
  // A folder that is only a drive gets no separator: "C:" and "clip.mp3" join as "C:clip.mp3", as
  // drive-relative as the input "C:clip.mp4" was.
  const bool bare_drive = !folder.empty() && drive_length(folder, style) == folder.size();
  if (!folder.empty() && !is_separator(folder.back(), style) && !bare_drive) {
    out += style == PathStyle::Windows ? '\\' : '/';
  }
  out += name;
  return out;
}

// Maps one byte to one byte: in Windows style "/" becomes "\" and ASCII capitals become lowercase.
// POSIX style leaves bytes as they are.
char fold(char c, PathStyle style) {
  if (style == PathStyle::Windows) {
    if (c == '/') return '\\';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  }
  return c;
}

bool same_text(std::string_view a, std::string_view b, PathStyle style) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i], style) != fold(b[i], style)) return false;
  }
  return true;
}

}  // namespace

std::string derive_output_path(std::string_view input_path, std::string_view name_suffix,
                               std::string_view format_key, PathStyle style) {
  const std::size_t root_end = root_length(input_path, style);
  // Trailing separators are skipped, so "a/b/" names "b" and yields "a/b.mp3" for "mp3".
  std::size_t name_end = input_path.size();
  while (name_end > root_end && is_separator(input_path[name_end - 1], style)) --name_end;
  std::size_t name_start = name_end;
  while (name_start > root_end && !is_separator(input_path[name_start - 1], style)) --name_start;

  std::string_view file_name = input_path.substr(name_start, name_end - name_start);
  // An empty name (a bare root such as "/") or ".." leaves no stem, so the new name is placed
  // inside the input path: "/" with "mp3" gives "/.mp3".
  const bool has_file_name = !file_name.empty() && file_name != "..";

  std::string new_name(has_file_name ? stem_of(file_name) : std::string_view{});
  new_name += name_suffix;
  new_name += '.';
  new_name += format_key;

  if (!has_file_name) return join(input_path, new_name, style);
  // Separators before the name are dropped and join adds one of the style's own kind, so in
  // Windows style "a/b.wav" becomes "a\b.mp3". A root keeps its separator: "/x.wav" gives
  // "/x.mp3".
  std::size_t folder_end = name_start;
  while (folder_end > root_end && is_separator(input_path[folder_end - 1], style)) --folder_end;
  return join(input_path.substr(0, folder_end), new_name, style);
}

bool format_key_is_safe(std::string_view format_key, PathStyle style) {
  for (char c : format_key) {
    // Only separators of the style and NUL are refused; in POSIX style a backslash passes.
    if (c == '\0' || is_separator(c, style)) return false;
  }
  return true;
}

bool output_overwrites_input(std::string_view input_path, std::string_view output_path,
                             PathStyle style) {
  // The text check works in both styles and also when neither file exists yet.
  if (same_text(input_path, output_path, style)) return true;
  // Only names of this machine's own style can be looked up on its file system.
  if (style != kNativePathStyle) return false;
  std::error_code error;
  // Any error from the lookup makes the answer false.
  const bool same = std::filesystem::equivalent(platform::path_of_utf8(input_path),
                                                platform::path_of_utf8(output_path), error);
  return !error && same;
}

}  // namespace corvelant::core
