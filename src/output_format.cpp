/*
 * Looks a format key up in a fixed table of twenty single-file containers, ignoring the case of
 * ASCII letters. It returns a pointer into that static table, so the pointer stays valid.
 */
#include "src/output_format.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvelant::core {

namespace {

// The page's twelve formats first, then other common extensions of single-file containers.
constexpr std::array<std::pair<std::string_view, OutputFormat>, 20> kFormats{{
    {"mp3", {"mp3", true}}, {"wav", {"wav"}},   {"ogg", {"ogg"}},      {"flac", {"flac", true}},
    {"aac", {"adts"}},      {"mp4", {"mp4"}},   {"mkv", {"matroska"}}, {"avi", {"avi"}},
    {"mov", {"mov"}},       {"webm", {"webm"}}, {"flv", {"flv"}},      {"wmv", {"asf"}},
    {"wma", {"asf"}},       {"asf", {"asf"}},   {"mka", {"matroska"}}, {"m4a", {"ipod"}},
    {"opus", {"opus"}},     {"oga", {"ogg"}},   {"aiff", {"aiff"}},    {"ts", {"mpegts"}},
}};

// Folds only ASCII A to Z; every other byte, UTF-8 included, must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_key(std::string_view a, std::string_view b) {
  // Passing both ranges makes strings of different lengths unequal, so "mp" does not match "mp3".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const OutputFormat* find_output_format(std::string_view format_key) {
  for (const auto& [key, format] : kFormats) {
    // The first matching entry wins. Several keys share a muxer, so "WMA" and "wmv" both give asf.
    if (same_key(key, format_key)) return &format;
  }
  return nullptr;
}

}  // namespace corvelant::core
