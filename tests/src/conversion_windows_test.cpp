// The three commands end to end on Windows, through the dispatcher and the runtime's real child
// processes, with the stand-in ffmpeg.exe (tests/src/stand_in) first on PATH: no real FFmpeg for
// Windows can be had here. What these show is the Windows side of the conversion's file
// handling: the temporary file beside the output, its rename over an older output, the clear-up
// of free leftovers, and names that differ only in letter case naming one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/runtime/held_file.h"
#include "src/commands.h"
#include "src/dispatch.h"
#include "src/ffmpeg_runner.h"
#include "src/running_conversions.h"
#include "tests/src/test_support.h"

// After Asio, which must see winsock2.h before windows.h.
#include <windows.h>

namespace corvelant::core {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::Answer;
using testing::RecordingApp;
using testing::RecordingWindow;

std::string utf8_of(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ConversionWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvelant-conv-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    log_ = dir_ / "stand-in.log";
    wchar_t path[32767];
    const DWORD size = ::GetEnvironmentVariableW(L"PATH", path, 32767);
    original_path_.assign(path, size < 32767 ? size : 0);
    // Made whole with its drive: the program search takes only absolute PATH folders.
    const std::wstring stand_in =
        fs::absolute(fs::path(CORVELANT_STAND_IN_FOLDER)).make_preferred().wstring();
    ::SetEnvironmentVariableW(L"PATH", (stand_in + L";" + original_path_).c_str());
    ::SetEnvironmentVariableW(L"CORVELANT_STAND_IN_LOG", log_.c_str());
    std::ofstream(dir_ / "tone.wav", std::ios::binary) << "RIFF tone";
  }

  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATH", original_path_.c_str());
    ::SetEnvironmentVariableW(L"CORVELANT_STAND_IN_LOG", nullptr);
    ::SetEnvironmentVariableW(L"CORVELANT_STAND_IN_PROBE", nullptr);
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  Answer& convert(const std::string& command, const fs::path& input, const std::string& format) {
    return invoke(command, Json{{"inputPath", utf8_of(input)}, {"outputFormat", format}});
  }
  Answer& cancel(const std::string& command, const fs::path& input, const std::string& format) {
    return invoke(
        "cancel_conversion",
        Json{{"command", command}, {"inputPath", utf8_of(input)}, {"outputFormat", format}});
  }
  Answer& invoke(const std::string& command, Json args) {
    auto& answer = answers_.emplace_back();
    auto reply = answer.reply();
    if (!dispatch_command(platform::Invocation(command, std::move(args), window_, reply))) {
      reply->settle(false, Json(platform::command_not_found_text(command)));
    }
    return answer;
  }

  // Waits until the stand-in has reported progress: it has its output open by then.
  bool wait_for_progress(std::size_t events) {
    for (int i = 0; i < 1200 && app_.events().size() < events; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return app_.events().size() >= events;
  }

  // Temporary files of conversions still in the folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const auto name = utf8_of(entry.path().filename());
      if (name.find(".corvelant-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static Json rejected(std::string_view text) { return Json("转换失败: " + std::string(text)); }

  fs::path dir_, log_;
  std::wstring original_path_;
  RecordingApp app_;
  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>(app_);
  std::deque<Answer> answers_;
};

// FFmpeg writes a hidden temporary file beside the output, which then replaces the older output
// in one step; the final event names the output.
TEST_F(ConversionWindowsTest, EachCommandWritesBesideTheOutputAndReplacesIt) {
  struct Case {
    std::string command, format;
    std::vector<std::string> extra;
    std::string output, before_tag;
  };
  const std::vector<Case> cases = {
      {"convert_audio",
       "mp3",
       {"-map", "0:a:0", "-map", "0:v?", "-map", "-0:V?", "-c:v", "copy", "-f", "mp3"},
       "tone.mp3",
       ".tone.corvelant-"},
      {"convert_video", "mkv", {"-f", "matroska"}, "tone.mkv", ".tone.corvelant-"},
      {"extract_audio_from_video",
       "ogg",
       {"-vn", "-f", "ogg"},
       "tone_audio.ogg",
       ".tone_audio.corvelant-"},
  };
  const auto input = dir_ / "tone.wav";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto output = dir_ / c.output;
    std::ofstream(output) << "older";
    fs::remove(log_);
    auto answer = convert(c.command, input, c.format).wait();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value, utf8_of(output));
    EXPECT_EQ(read_file(output), "converted RIFF tone");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    std::vector<std::string> expected{"-y", "-i", "file:" + utf8_of(input)};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    expected.insert(expected.end(), {"-progress", "pipe:1"});
    auto args = lines_of(log_);
    ASSERT_EQ(args.size(), expected.size() + 2) << "the arguments and the written line";
    const std::string written = args[expected.size()];
    args.resize(expected.size());
    EXPECT_EQ(args, expected);
    const std::string folder = "file:" + utf8_of(dir_) + "\\";
    ASSERT_TRUE(written.starts_with(folder + c.before_tag)) << written;
    EXPECT_TRUE(written.ends_with("." + c.format)) << written;
    EXPECT_EQ(written.size(), folder.size() + c.before_tag.size() + 8 + 1 + c.format.size());
    EXPECT_EQ(app_.events().back().payload,
              (Json{{"progress", 100}, {"output_path", utf8_of(output)}}));
  }
}

TEST_F(ConversionWindowsTest, FailuresLeaveTheOlderOutputAlone) {
  std::ofstream(dir_ / "fail.wav") << "RIFF";
  std::ofstream(dir_ / "fail.mp3") << "older";
  auto answer = convert("convert_audio", dir_ / "fail.wav", "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, rejected("FFmpeg audio conversion failed"));
  EXPECT_EQ(read_file(dir_ / "fail.mp3"), "older");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  for (const auto& event : app_.events()) EXPECT_NE(event.payload["progress"], 100);

  ::SetEnvironmentVariableW(L"CORVELANT_STAND_IN_PROBE", L"fail");
  answer = convert("convert_audio", dir_ / "tone.wav", "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, rejected(kFfmpegNotFound));
  EXPECT_FALSE(fs::exists(dir_ / "tone.mp3"));
}

// Windows names ignore case: an output that differs from the input only in case is the input,
// and is refused before FFmpeg starts.
TEST_F(ConversionWindowsTest, AnOutputNamingTheInputInAnotherCaseIsRefused) {
  std::ofstream(dir_ / "Voice.WAV") << "RIFF voice";
  for (const std::string format : {"wav", "WAV", "Wav"}) {
    SCOPED_TRACE(format);
    auto answer = convert("convert_audio", dir_ / "Voice.WAV", format).wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, rejected(kOutputOverwritesInput));
  }
  EXPECT_FALSE(fs::exists(log_)) << "FFmpeg was started";
  EXPECT_EQ(read_file(dir_ / "Voice.WAV"), "RIFF voice");
}

// While one conversion writes an output, a request for the same file spelt in another case is
// refused; a cancel stops the first (the stand-in ends on "q" as FFmpeg does, or is killed
// after the grace period when it ignores "q"), and nothing it wrote stays.
TEST_F(ConversionWindowsTest, TheSameOutputInAnotherCaseIsInUseUntilCancelled) {
  running_conversions().set_grace(std::chrono::milliseconds(200));
  struct GraceBack {
    ~GraceBack() { running_conversions().set_grace(kCancelGrace); }
  } grace_back;
  for (const std::string stem : {"hang", "hang-deaf"}) {
    SCOPED_TRACE(stem);
    const auto input = dir_ / (stem + ".wav");
    std::ofstream(input) << "RIFF";
    std::ofstream(dir_ / (stem + ".mp3")) << "older";
    const auto before = app_.events().size();
    auto& running = convert("convert_audio", input, "mp3");
    ASSERT_TRUE(wait_for_progress(before + 1));
    ASSERT_EQ(leftovers().size(), 1u);

    std::string upper = stem;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::ofstream(dir_ / (upper + ".FLAC")) << "fLaC";
    auto second = convert("convert_audio", dir_ / (upper + ".FLAC"), "MP3").wait();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->value, rejected(kOutputInUse));
    EXPECT_FALSE(running.answered());

    auto cancelled = cancel("convert_audio", input, "mp3").wait();
    ASSERT_TRUE(cancelled.has_value() && cancelled->ok);
    auto answer = running.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, rejected(kConversionCancelled));
    EXPECT_EQ(read_file(dir_ / (stem + ".mp3")), "older");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The program's exit ends a conversion still running: the stand-in is killed, its file goes and
// the older output stays.
TEST_F(ConversionWindowsTest, TheProgramsExitRemovesTheTemporaryFile) {
  std::ofstream(dir_ / "hang-deaf.wav") << "RIFF";
  std::ofstream(dir_ / "hang-deaf.mp3") << "older";
  auto& running = convert("convert_audio", dir_ / "hang-deaf.wav", "mp3");
  ASSERT_TRUE(wait_for_progress(1));
  ASSERT_EQ(leftovers().size(), 1u);
  running_conversions().end_all();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(read_file(dir_ / "hang-deaf.mp3"), "older");
  auto answer = running.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, rejected("FFmpeg audio conversion failed"));
}

// A conversion clears the free leftovers of its own output, whatever the letter case of their
// names, and keeps a held one, another output's and a folder of that shape.
TEST_F(ConversionWindowsTest, OnlyFreeLeftoversOfTheSameOutputAreCleared) {
  const auto held_path = dir_ / ".tone.corvelant-held0000.mp3";
  auto held = platform::HeldFile::create(held_path);
  ASSERT_TRUE(held);
  const std::vector<std::string> cleared = {".tone.corvelant-zzzz0000.mp3",
                                            ".TONE.corvelant-zzzz0001.MP3"};
  const std::vector<std::string> kept = {".tone.corvelant-zzzz0000.ogg", ".tone.corvelant-zz.mp3",
                                         "tone.corvelant-zzzz0002.mp3"};
  for (const auto& name : cleared) std::ofstream(dir_ / name) << "left by a killed instance";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "kept";
  fs::create_directory(dir_ / ".tone.corvelant-fold0000.mp3");

  auto answer = convert("convert_audio", dir_ / "tone.wav", "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value;
  for (const auto& name : cleared) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_file(dir_ / name), "kept") << name;
  EXPECT_TRUE(fs::exists(held_path));
  EXPECT_TRUE(fs::is_directory(dir_ / ".tone.corvelant-fold0000.mp3"));
}

}  // namespace
}  // namespace corvelant::core
