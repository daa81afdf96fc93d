/*
 * Tests the path helpers against tables of inputs and expected results. derive_output_path is run
 * in Windows and POSIX styles through one shared table runner. format_key_is_safe is checked
 * against keys that could lead out of the input's folder. output_overwrites_input is checked first
 * by name alone, then on real files in a temporary folder holding a symbolic link, a hard link and
 * a separate file.
 */
#include "src/output_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvelant::core {
namespace {

// One table row: the input path, the suffix placed after the stem, the format key that becomes the
// new extension, and the expected path.
struct PathCase {
  std::string input;
  std::string suffix;
  std::string format;
  std::string output;
};

void expect_outputs(const std::vector<PathCase>& cases, PathStyle style) {
  for (const auto& c : cases) {
    // All rows share one EXPECT, so the trace is what identifies the failing row.
    SCOPED_TRACE(c.input + " + " + c.format);
    EXPECT_EQ(derive_output_path(c.input, c.suffix, c.format, style), c.output);
  }
}

TEST(OutputPathTest, WindowsStyle) {
  // Only the last extension is replaced, so "archive.tar.gz" becomes "archive.tar.mp3". The folder
  // part is kept as written, and a backslash joins the new name: "C:/media/voice.wav" gives
  // "C:/media\voice.mp3".
  expect_outputs(
      {
          {R"(C:\media\clip.mp4)", "", "mkv", R"(C:\media\clip.mkv)"},
          {R"(C:\media\clip.mp4)", "_audio", "mp3", R"(C:\media\clip_audio.mp3)"},
          {R"(C:\media\archive.tar.gz)", "", "mp3", R"(C:\media\archive.tar.mp3)"},
          {R"(C:\media\noext)", "", "mp3", R"(C:\media\noext.mp3)"},
          {R"(C:\media\song.)", "", "mp3", R"(C:\media\song.mp3)"},
          {R"(C:\media\voice.wav)", "", "MP3", R"(C:\media\voice.MP3)"},
          {R"(C:/media/voice.wav)", "", "mp3", R"(C:/media\voice.mp3)"},
          {R"(C:\voice.wav)", "", "mp3", R"(C:\voice.mp3)"},
          {R"(voice.wav)", "", "mp3", R"(voice.mp3)"},
          {R"(C:\media\.hidden)", "", "mp3", R"(C:\media\.hidden.mp3)"},
          // Trailing separators are not part of the name.
          {R"(C:\media\clip.mp4\)", "", "mkv", R"(C:\media\clip.mkv)"},
          {R"(C:\media\clip.mp4//)", "", "mkv", R"(C:\media\clip.mkv)"},
          // A drive-relative name keeps its drive without a separator.
          {R"(C:voice.wav)", "", "mp3", R"(C:voice.mp3)"},
          // No file name: a root, a bare drive, "..", nothing at all.
          {R"(C:\)", "", "mp3", R"(C:\.mp3)"},
          {R"(C:)", "", "mp3", R"(C:.mp3)"},
          {R"(\)", "", "mp3", R"(\.mp3)"},
          {R"(C:\media\..)", "_audio", "mp3", R"(C:\media\..\_audio.mp3)"},
          {"", "", "mp3", ".mp3"},
      },
      PathStyle::Windows);
}

TEST(OutputPathTest, PosixStyle) {
  // The same rules apply with only "/" as a separator.
  expect_outputs(
      {
          {"/media/clip.mp4", "", "mkv", "/media/clip.mkv"},
          {"/media/clip.mp4", "_audio", "mp3", "/media/clip_audio.mp3"},
          {"/media/archive.tar.gz", "", "mp3", "/media/archive.tar.mp3"},
          {"/media/noext", "", "mp3", "/media/noext.mp3"},
          {"/media/song.", "", "mp3", "/media/song.mp3"},
          {"/media/voice.wav", "", "MP3", "/media/voice.MP3"},
          {"/voice.wav", "", "mp3", "/voice.mp3"},
          {"voice.wav", "", "mp3", "voice.mp3"},
          {"media/voice.wav", "", "mp3", "media/voice.mp3"},
          {"/media/.hidden", "", "mp3", "/media/.hidden.mp3"},
          {"/media/clip.mp4/", "", "mkv", "/media/clip.mkv"},
          // A backslash and a drive letter are ordinary characters of a POSIX name.
          {R"(/media/a\b.wav)", "", "mp3", R"(/media/a\b.mp3)"},
          {R"(C:\media\voice.wav)", "", "mp3", R"(C:\media\voice.mp3)"},
          {"/", "", "mp3", "/.mp3"},
          {"/media/..", "", "mp3", "/media/../.mp3"},
          {"", "", "mp3", ".mp3"},
      },
      PathStyle::Posix);
}

TEST(OutputPathTest, FormatKeysThatWouldLeaveTheFolderAreRefused) {
  using namespace std::string_literals;
  // Keys with no separator and no NUL pass in both styles, including the empty key and "...".
  for (const auto& key : {"mp3"s, ""s, "MP3"s, "m p3"s, "..."s}) {
    EXPECT_TRUE(format_key_is_safe(key, PathStyle::Windows)) << key;
    EXPECT_TRUE(format_key_is_safe(key, PathStyle::Posix)) << key;
  }
  // The s suffix keeps the embedded NUL in "mp3\0.wav"; a plain char literal would end the string
  // at it.
  for (const auto& key : {"mp3/../../x"s, "/mp3"s, "mp3\0.wav"s}) {
    EXPECT_FALSE(format_key_is_safe(key, PathStyle::Windows)) << key;
    EXPECT_FALSE(format_key_is_safe(key, PathStyle::Posix)) << key;
  }
  // A backslash is a separator only in Windows style, so the same kind of key is refused there and
  // accepted in POSIX style.
  EXPECT_FALSE(format_key_is_safe(R"(mp3\..\x)", PathStyle::Windows));
  EXPECT_TRUE(format_key_is_safe(R"(mp3\x)", PathStyle::Posix));
}

TEST(OutputPathTest, OutputOverInputByName) {
  struct Case {
    std::string input, output;
    PathStyle style;
    bool same;
  };
  // In Windows style names compare without regard to letter case, and "/" matches "\".
  const std::vector<Case> cases = {
      {R"(C:\media\voice.wav)", R"(C:\media\voice.wav)", PathStyle::Windows, true},
      {R"(C:\media\Voice.WAV)", R"(C:\media\Voice.wav)", PathStyle::Windows, true},
      {R"(C:/media/voice.wav)", R"(C:/media\voice.wav)", PathStyle::Windows, true},
      {R"(C:\media\voice.wav)", R"(C:\media\voice.mp3)", PathStyle::Windows, false},
      {"/media/voice.wav", "/media/voice.wav", PathStyle::Posix, true},
      // POSIX names differ by case.
      {"/nonexistent/Voice.WAV", "/nonexistent/Voice.wav", PathStyle::Posix, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " vs " + c.output);
    EXPECT_EQ(output_overwrites_input(c.input, c.output, c.style), c.same);
  }
}

TEST(OutputPathTest, OutputThatLinksToTheInputCountsAsTheInput) {
  // The process id in the folder name keeps concurrent test processes from sharing one folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("corvelant-paths-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto input = dir / "song.wav";
  // The input must exist before links to it can be made.
  std::ofstream(input) << "RIFF";
  std::filesystem::create_symlink(input, dir / "song.mp3");
  std::filesystem::create_hard_link(input, dir / "song.ogg");
  // A separate file with its own content must not count as the input.
  std::ofstream(dir / "song.flac") << "fLaC";

  // Both links reach the input's own file, so writing through either one would overwrite it.
  EXPECT_TRUE(
      output_overwrites_input(input.string(), (dir / "song.mp3").string(), kNativePathStyle));
  EXPECT_TRUE(
      output_overwrites_input(input.string(), (dir / "song.ogg").string(), kNativePathStyle));
  EXPECT_FALSE(
      output_overwrites_input(input.string(), (dir / "song.flac").string(), kNativePathStyle));
  // song.aac is never created, so it is a missing output.
  EXPECT_FALSE(
      output_overwrites_input(input.string(), (dir / "song.aac").string(), kNativePathStyle));
  // EXPECT failures do not end the test, so the folder is removed even when a check fails.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvelant::core
