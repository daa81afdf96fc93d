// The self-overwrite rule on a Windows file system, whose names ignore letter case: an output
// that differs from its input only in case names the input itself, non-ASCII letters included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "src/output_path.h"

namespace corvelant::core {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(OutputPathWindowsTest, AnOutputDifferingOnlyInCaseIsTheInput) {
  const auto dir =
      fs::temp_directory_path() / ("corvelant-paths-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  struct Case {
    std::wstring input;
    std::string format;
    bool same;
  };
  const std::vector<Case> cases = {
      {L"Voice.WAV", "wav", true},
      {L"\u00C9t\u00E9.\u00C9", "\xC3\xA9", true},  // Été.É to é
      {L"\u00C9t\u00E9.wav", "\xC3\xA9", false},    // Été.wav to é
      {L"song.wav", "mp3", false},
  };
  for (const auto& c : cases) {
    const auto input = dir / c.input;
    SCOPED_TRACE(utf8_of(input) + " to " + c.format);
    std::ofstream(input) << "RIFF";
    const std::string output = derive_output_path(utf8_of(input), "", c.format, kNativePathStyle);
    EXPECT_EQ(output_overwrites_input(utf8_of(input), output, kNativePathStyle), c.same);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvelant::core
