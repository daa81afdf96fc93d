/*
 * Converts between UTF-8 and UTF-16 with the usual two Win32 calls: one that only measures, then
 * one that writes into a buffer of that size. Invalid UTF-8 gives nothing, and a failed conversion
 * back gives an empty string.
 */
#include <windows.h>

#include "platform/support/utf8.h"
#include "platform/support/wide_text.h"

namespace corvelant::platform {

std::optional<std::wstring> utf16_of(std::string_view text) {
  // The check of our own first: it refuses overlong forms and encoded surrogates everywhere.
  if (!is_utf8(text)) return std::nullopt;
  // The Win32 calls fail on a zero length, so empty text is answered before them.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // Zero is the Win32 sign of failure.
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed);
  return wide;
}

std::string utf8_of(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  // A failure here gives the same empty result as empty input.
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace corvelant::platform
