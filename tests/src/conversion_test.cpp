// The three commands end to end through the dispatcher, with the real FFmpeg on media generated
// here, and with small stand-ins put first on PATH where only a misbehaving FFmpeg shows the fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "src/commands.h"
#include "src/dispatch.h"
#include "src/running_conversions.h"
#include "tests/src/test_support.h"

extern char** environ;

namespace corvelant::core {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::Answer;
using testing::RecordingApp;
using testing::RecordingWindow;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a test-side command (FFmpeg generating media, ffprobe) and returns its output.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  return output;
}

std::string probe(const fs::path& file, const std::string& entries) {
  auto text = run("ffprobe -v error -show_entries " + entries +
                  " -of default=noprint_wrappers=1:nokey=1 " + quoted(file));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvelant-conv-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    original_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    audio_ = dir_ / "tone.wav";
    video_ = dir_ / "clip.mp4";
    run("ffmpeg -v error -nostdin -f lavfi -i sine=frequency=440:duration=3 " + quoted(audio_));
    run("ffmpeg -v error -nostdin -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -f lavfi "
        "-i sine=duration=2 -shortest -pix_fmt yuv420p " +
        quoted(video_));
    ASSERT_TRUE(fs::exists(audio_) && fs::exists(video_));
  }

  void TearDown() override {
    ::setenv("PATH", original_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Puts a stand-in "ffmpeg" first on PATH. It answers the -version probe with exit code 0 and
  // runs `body` for a conversion, with $out the output file.
  void use_stand_in(const std::string& body) {
    write_script(dir_ / "bin" / "ffmpeg",
                 "[ \"$1\" = -version ] && exit 0\n"
                 "for last; do :; done\n"
                 "out=\"${last#file:}\"\n" +
                     body);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + original_path_).c_str(), 1);
  }

  Answer& invoke(const std::string& command, Json args) {
    auto& answer = answers_.emplace_back();
    auto reply = answer.reply();
    if (!dispatch_command(platform::Invocation(command, std::move(args), window_, reply))) {
      reply->settle(false, Json(platform::command_not_found_text(command)));
    }
    return answer;
  }

  Answer& convert(const std::string& command, const fs::path& input, const std::string& format) {
    return invoke(command, Json{{"inputPath", input.string()}, {"outputFormat", format}});
  }

  std::vector<Json> payloads() {
    std::vector<Json> out;
    for (const auto& event : app_.events()) {
      EXPECT_EQ(event.name, "conversion_progress");
      out.push_back(event.payload);
    }
    return out;
  }

  Answer& cancel(const std::string& command, const fs::path& input, const std::string& format) {
    return invoke(
        "cancel_conversion",
        Json{{"command", command}, {"inputPath", input.string()}, {"outputFormat", format}});
  }

  // Temporary files of conversions still in the folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const auto name = entry.path().filename().string();
      if (name.find(".corvelant-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  static Json rejected(std::string_view text) { return Json("转换失败: " + std::string(text)); }

  fs::path dir_, audio_, video_;
  std::string original_path_;
  RecordingApp app_;
  std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>(app_);
  std::deque<Answer> answers_;
};

TEST_F(ConversionTest, EachCommandConvertsARealFileAndReportsItsProgress) {
  struct Case {
    std::string command;
    std::string input;
    std::string format;
    std::string output;
    std::string container;
    std::string streams;
  };
  const std::vector<Case> cases = {
      {"convert_audio", "tone.wav", "mp3", "tone.mp3", "mp3", "audio"},
      {"convert_video", "clip.mp4", "mkv", "clip.mkv", "matroska,webm", "video\naudio"},
      {"extract_audio_from_video", "clip.mp4", "wav", "clip_audio.wav", "wav", "audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = payloads().size();
    const auto output = dir_ / c.output;
    auto answer = convert(c.command, dir_ / c.input, c.format).wait();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value, output.string());
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(probe(output, "format=format_name"), c.container);
    EXPECT_EQ(probe(output, "stream=codec_type"), c.streams);

    const auto events = payloads();
    ASSERT_GE(events.size(), before + 2) << "progress events and the final one";
    for (std::size_t i = before; i + 1 < events.size(); ++i) {
      EXPECT_LE(events[i]["progress"].get<std::uint64_t>(), 99u) << events[i];
      EXPECT_TRUE(events[i]["output_path"].is_null()) << events[i];
    }
    EXPECT_EQ(events.back(), (Json{{"progress", 100}, {"output_path", output.string()}}));
  }
}

TEST_F(ConversionTest, ProgressIsAShareOfTheInputsLength) {
  // Against the fixed ten-minute reference three seconds would never pass 0 %.
  auto answer = convert("convert_audio", audio_, "flac").wait();
  ASSERT_TRUE(answer.has_value() && answer->ok);
  const auto events = payloads();
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    highest = std::max(highest, events[i]["progress"].get<std::uint64_t>());
  }
  EXPECT_GE(highest, 50u);
}

// FFmpeg writes the input's name and tags on standard error; per-cent signs, times and a
// "Duration:" in them must not move the percentage, which only rises and stays below 100 until
// the final event.
TEST_F(ConversionTest, NamesAndTagsNeverBecomeProgress) {
  const auto folder = dir_ / "Top 40% Hits";
  fs::create_directories(folder);
  const auto input = folder / "song 50% time=00:09:00.00.mp3";
  run("ffmpeg -v error -nostdin -f lavfi -i sine=duration=20 -metadata 'title=Remix 250% louder' "
      "-metadata 'artist=time=01:00:00.00' -metadata 'Duration: 00:00:01.00, x=v' " +
      quoted(input));
  auto answer = convert("convert_audio", input, "ogg").wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value;

  std::vector<std::uint64_t> values;
  for (const auto& payload : payloads()) values.push_back(payload["progress"]);
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values.back(), 100u);
  values.pop_back();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
  EXPECT_LE(values.back(), 99u) << ::testing::PrintToString(values);
}

TEST_F(ConversionTest, NoFfmpegOnPath) {
  fs::create_directories(dir_ / "empty");
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  for (const std::string command : {"convert_audio", "convert_video", "extract_audio_from_video"}) {
    auto answer = convert(command, audio_, "mp3").wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value,
              rejected("FFmpeg not found. Please install FFmpeg to use this feature."));
  }
  EXPECT_TRUE(payloads().empty());
  EXPECT_FALSE(fs::exists(dir_ / "tone.mp3"));
}

TEST_F(ConversionTest, AnFfmpegThatCannotRunCountsAsMissing) {
  write_script(dir_ / "bin" / "ffmpeg", "exit 1\n");
  ::setenv("PATH", ((dir_ / "bin").string() + ":" + original_path_).c_str(), 1);
  auto answer = convert("convert_audio", audio_, "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value,
            rejected("FFmpeg not found. Please install FFmpeg to use this feature."));
}

TEST_F(ConversionTest, FfmpegFailingGivesTheCommandsMessageAndNoFinalEvent) {
  use_stand_in(
      "echo 'out_time=00:01:00.000000'\n"
      "echo 'Conversion failed!' >&2\n"
      "exit 1\n");
  struct Case {
    std::string command, message;
  };
  for (const auto& c : {Case{"convert_video", "FFmpeg video conversion failed"},
                        Case{"convert_audio", "FFmpeg audio conversion failed"},
                        Case{"extract_audio_from_video", "FFmpeg audio extraction failed"}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.message.size(), 30u);
    const auto before = payloads().size();
    auto answer = convert(c.command, video_, "mkv").wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, rejected(c.message));
    const auto events = payloads();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), (Json{{"progress", 10}, {"output_path", nullptr}}));
  }
}

// FFmpeg writes beside the output under a hidden name with the output's extension, told the
// muxer by name, while the output name keeps what stood there; on success the file takes the
// name. An audio conversion names the streams it keeps.
TEST_F(ConversionTest, FfmpegReceivesLocalFilePathsInItsFixedOrder) {
  const auto log = dir_ / "args.log";
  const auto seen = dir_ / "seen.log";
  // The stand-in reads what stands under the output name, found from its own file's name.
  use_stand_in("for a; do printf '%s\\n' \"$a\"; done > " + quoted(log) +
               "\n"
               "name=${out##*/}; name=${name#.}\n"
               "cat \"${out%/*}/${name%.corvelant-*}.${name##*.}\" > " +
               quoted(seen) +
               "\n"
               "printf new > \"$out\"\n");
  // A name that looks like an option or a URL is still only a file.
  const auto odd = dir_ / "-i http:x.mp4";
  fs::copy_file(video_, odd);
  struct Case {
    std::string command;
    fs::path input;
    std::string format;
    std::vector<std::string> args;  // all but the last
    std::string written;            // the last, "*" standing for the random part of the name
    fs::path output;
  };
  const std::string in_dir = "file:" + dir_.string() + "/";
  const std::vector<Case> cases = {
      {"convert_video",
       video_,
       "mkv",
       {"-y", "-i", "file:" + video_.string(), "-f", "matroska", "-progress", "pipe:1"},
       in_dir + ".clip.corvelant-*.mkv",
       dir_ / "clip.mkv"},
      {"extract_audio_from_video",
       video_,
       "mp3",
       {"-y", "-i", "file:" + video_.string(), "-vn", "-f", "mp3", "-progress", "pipe:1"},
       in_dir + ".clip_audio.corvelant-*.mp3",
       dir_ / "clip_audio.mp3"},
      {"convert_audio",
       odd,
       "mp3",
       {"-y", "-i", "file:" + odd.string(), "-map", "0:a:0", "-map", "0:v?", "-map", "-0:V?",
        "-c:v", "copy", "-f", "mp3", "-progress", "pipe:1"},
       in_dir + ".-i http:x.corvelant-*.mp3",
       dir_ / "-i http:x.mp3"},
  };
  // Eight lower-case letters or digits where the pattern holds "*".
  const auto matches = [](const std::string& arg, const std::string& pattern) {
    const auto star = pattern.find('*');
    const std::string before = pattern.substr(0, star), after = pattern.substr(star + 1);
    if (arg.size() != before.size() + 8 + after.size() || !arg.starts_with(before) ||
        !arg.ends_with(after)) {
      return false;
    }
    const std::string tag = arg.substr(before.size(), 8);
    return std::all_of(tag.begin(), tag.end(), [](char ch) {
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z');
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::ofstream(c.output) << "older";
    auto answer = convert(c.command, c.input, c.format).wait();
    ASSERT_TRUE(answer.has_value() && answer->ok);
    std::vector<std::string> args;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    ASSERT_EQ(args.size(), c.args.size() + 1);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), c.args);
    EXPECT_TRUE(matches(args.back(), c.written)) << args.back();
    // While FFmpeg ran, the output name still held the older file; now it holds the new one.
    EXPECT_EQ(read_file(seen), "older");
    EXPECT_EQ(read_file(c.output), "new");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// No room left halfway through: the system ends the real FFmpeg once its file passes the size
// that this process, and so FFmpeg, may write.
TEST_F(ConversionTest, AFailedConversionLeavesTheOlderOutputAlone) {
  const auto output = dir_ / "tone.ogg";
  std::ofstream(output) << "an earlier conversion";
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit small = original;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer = convert("convert_audio", audio_, "ogg").wait();
  ::setrlimit(RLIMIT_FSIZE, &original);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, rejected("FFmpeg audio conversion failed"));
  EXPECT_EQ(read_file(output), "an earlier conversion");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ConversionTest, RefusedBeforeFfmpegStarts) {
  const auto log = dir_ / "started.log";
  use_stand_in("echo started >> " + quoted(log) + "\n");
  fs::create_symlink(audio_, dir_ / "tone.ogg");
  const std::string original = read_file(audio_);
  struct Case {
    std::string label, command, format, message;
  };
  const std::vector<Case> cases = {
      {"same name", "convert_audio", "wav", std::string(kOutputOverwritesInput)},
      {"a link to the input", "convert_audio", "ogg", std::string(kOutputOverwritesInput)},
      {"separator in the format", "convert_audio", "mp3/../../escape",
       std::string(kUnsafeFormatKey)},
      {"NUL in the format", "convert_audio", std::string("mp3\0wav", 7),
       std::string(kUnsafeFormatKey)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = convert(c.command, audio_, c.format).wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, rejected(c.message));
  }
  EXPECT_FALSE(fs::exists(log)) << "FFmpeg was started";
  EXPECT_EQ(read_file(audio_), original);
  EXPECT_TRUE(payloads().empty());
}

// An audio conversion writes audio only. A cover picture (an attached picture, as bought or ripped
// music has) stays cover art where the output format carries one and goes elsewhere; a real video
// stream never comes along, cover-carrying format or not.
TEST_F(ConversionTest, AnAudioConversionWritesNoVideo) {
  const auto cover_mp3 = dir_ / "cover.mp3";
  // Another stem, so that no output of the other input takes its name.
  const auto cover_flac = dir_ / "album.flac";
  run("ffmpeg -v error -nostdin -f lavfi -i sine=duration=2 -f lavfi "
      "-i testsrc=size=300x300:duration=1 -map 0 -map 1 -frames:v 1 -c:v mjpeg "
      "-disposition:v attached_pic " +
      quoted(cover_mp3));
  run("ffmpeg -v error -nostdin -i " + quoted(cover_mp3) + " -map 0 -c:v copy " +
      quoted(cover_flac));
  // Each stream's type and whether it is an attached picture.
  const std::string audio = "audio\n0", cover = "\nvideo\n1";
  struct Case {
    fs::path input;
    std::string format, streams;
  };
  std::vector<Case> cases = {
      {cover_mp3, "wav", audio},          {cover_mp3, "ogg", audio},
      {cover_mp3, "flac", audio + cover}, {cover_mp3, "aac", audio},
      {cover_flac, "mp3", audio + cover},
  };
  for (const std::string format : {"mp3", "wav", "ogg", "flac", "aac"}) {
    cases.push_back({video_, format, audio});
  }
  // Each output has a name of its own, so they all run at once.
  std::vector<Answer*> answers;
  for (const auto& c : cases) answers.push_back(&convert("convert_audio", c.input, c.format));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.input.filename().string() + " to " + c.format);
    auto answer = answers[i]->wait();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    const fs::path output = answer->value.get<std::string>();
    EXPECT_EQ(probe(output, "stream=codec_type:stream_disposition=attached_pic"), c.streams);
    if (c.streams != audio) {
      EXPECT_EQ(probe(output, "stream=width"), "300");
    }
  }
}

// The files in `folder`, each name with its size and a hash of its contents.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string contents = read_file(entry.path());
    files[entry.path().filename().string()] = std::to_string(contents.size()) + " bytes, hash " +
                                              std::to_string(std::hash<std::string>{}(contents));
  }
  return files;
}

// Some containers are written as many files named by the muxer (a numbered image sequence, a
// playlist and its segments, a manifest and its chunks). A format key naming one is refused
// before FFmpeg starts, so nothing in the folder changes, not even a file the user made under a
// name such a muxer writes.
TEST_F(ConversionTest, AFormatKeyNeverMakesFfmpegWriteOtherFiles) {
  const auto folder = dir_ / "media";
  fs::create_directories(folder);
  const auto clip = folder / "clip.mp4";
  fs::copy_file(video_, clip);
  for (const std::string name :
       {"init-stream0.m4s", "chunk-stream0-00001.m4s", "init-stream1.m4s",
        "chunk-stream1-00001.m4s", "clip0.ts", "clip.1.png", "clip.001.jpg"}) {
    std::ofstream(folder / name) << "the user's own " << name;
  }
  const auto before = folder_contents(folder);
  for (const std::string command : {"convert_video", "extract_audio_from_video"}) {
    for (const std::string format : {"%d.png", "%03d.jpg", "m3u8", "mpd", "png", "segment"}) {
      SCOPED_TRACE(command + " to " + format);
      auto answer = convert(command, clip, format).wait();
      ASSERT_TRUE(answer.has_value());
      EXPECT_FALSE(answer->ok);
      EXPECT_EQ(answer->value, rejected(kUnsupportedFormat));
      EXPECT_EQ(folder_contents(folder), before);
    }
  }
  EXPECT_TRUE(payloads().empty());
}

// The formats the page offers, in either case, each written by the muxer of its own name; the
// output keeps the key as sent, and it is the one file added to the folder.
TEST_F(ConversionTest, TheOfferedFormatsConvertInEitherCase) {
  const auto folder = dir_ / "media";
  fs::create_directories(folder);
  // A name whose extension is none of the formats, so that no output would replace it.
  const auto clip = folder / "clip.source";
  fs::copy_file(video_, clip);
  const std::string mp4 = "mov,mp4,m4a,3gp,3g2,mj2", mkv = "matroska,webm";
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"mp3", "mp3"}, {"wav", "wav"}, {"ogg", "ogg"}, {"flac", "flac"},
      {"aac", "aac"}, {"mp4", mp4},   {"mkv", mkv},   {"avi", "avi"},
      {"mov", mp4},   {"webm", mkv},  {"flv", "flv"}, {"wmv", "asf"},
  };
  const auto before = folder_contents(folder);
  std::vector<std::pair<std::string, std::string>> cases;  // the format key and its container
  for (const auto& [key, container] : formats) {
    std::string upper = key;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    cases.emplace_back(key, container);
    cases.emplace_back(upper, container);
  }
  // Each output has a name of its own, so they all run at once.
  std::vector<Answer*> answers;
  for (const auto& c : cases) answers.push_back(&convert("convert_video", clip, c.first));
  auto expected = before;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [format, container] = cases[i];
    SCOPED_TRACE(format);
    auto answer = answers[i]->wait();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    const auto output = folder / ("clip." + format);
    EXPECT_EQ(answer->value, output.string());
    EXPECT_EQ(probe(output, "format=format_name"), container);
    expected[output.filename().string()] = "";
  }
  auto after = folder_contents(folder);
  for (auto& [name, contents] : after) {
    if (!before.contains(name)) contents.clear();
  }
  EXPECT_EQ(after, expected);
}

platform::Task<void> run_into(std::promise<ConversionResult>& promise, platform::WindowPtr window,
                              std::string input, std::string format, PathStyle style) {
  promise.set_value(co_await run_conversion(std::move(window), std::move(input), std::move(format),
                                            audio_conversion(), style));
}

// Windows names ignore case and take either separator, so these name the input itself there.
TEST_F(ConversionTest, WindowsStyleRefusesAnOutputThatDiffersOnlyInCase) {
  const auto log = dir_ / "started.log";
  use_stand_in("echo started >> " + quoted(log) + "\n");
  struct Case {
    std::string input, format, message;
  };
  const std::vector<Case> cases = {
      {R"(C:\media\Voice.WAV)", "wav", std::string(kOutputOverwritesInput)},
      {R"(C:/media/voice.wav)", "WAV", std::string(kOutputOverwritesInput)},
      {R"(C:\media\voice.wav)", R"(mp3\..\x)", std::string(kUnsafeFormatKey)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " to " + c.format);
    std::promise<ConversionResult> promise;
    auto result = promise.get_future();
    app_.runtime().spawn(run_into(promise, window_, c.input, c.format, PathStyle::Windows));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto outcome = result.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().display(), rejected(c.message).get<std::string>());
  }
  EXPECT_FALSE(fs::exists(log)) << "FFmpeg was started";
}

TEST_F(ConversionTest, TheFinalEventFailingFailsTheCommand) {
  app_.fail_emits_where([](const Json& payload) { return payload["progress"] == 100; });
  auto answer = convert("convert_audio", audio_, "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, rejected("event service is gone"));
}

TEST_F(ConversionTest, TwoConversionsAtOnceEachFinishWithTheirOwnResult) {
  auto& first = convert("convert_audio", audio_, "mp3");
  auto& second = convert("extract_audio_from_video", video_, "ogg");
  auto first_answer = first.wait();
  auto second_answer = second.wait();
  ASSERT_TRUE(first_answer.has_value() && second_answer.has_value());
  EXPECT_EQ(first_answer->value, (dir_ / "tone.mp3").string());
  EXPECT_EQ(second_answer->value, (dir_ / "clip_audio.ogg").string());
  EXPECT_EQ(probe(dir_ / "tone.mp3", "format=format_name"), "mp3");
  EXPECT_EQ(probe(dir_ / "clip_audio.ogg", "format=format_name"), "ogg");
  std::vector<std::string> finals;
  for (const auto& payload : payloads()) {
    if (payload["progress"] == 100) finals.push_back(payload["output_path"]);
  }
  std::sort(finals.begin(), finals.end());
  EXPECT_EQ(finals, (std::vector<std::string>{(dir_ / "clip_audio.ogg").string(),
                                              (dir_ / "tone.mp3").string()}));
}

// Cancel while a stand-in runs: one that ends on "q" as FFmpeg does, one that ignores it and has
// to be killed after the grace period. Either way the command fails as cancelled, no process is
// left, what it wrote is gone and the older file under the output name is as it was.
TEST_F(ConversionTest, CancelStopsTheRunAndLeavesTheOlderOutputAlone) {
  struct Case {
    std::string label, wait;
  };
  const std::vector<Case> cases = {
      {"honours q",
       "while :; do c=$(dd bs=1 count=1 2>/dev/null); [ \"$c\" = q ] && exit 0; done\n"},
      {"ignores q", "exec sleep 600\n"},
  };
  const auto pid_file = dir_ / "pid";
  const auto output = dir_ / "tone.mp3";
  std::ofstream(output) << "an earlier conversion";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(pid_file);
    use_stand_in(
        "printf partial > \"$out\"\n"
        "echo $$ > " +
        quoted(pid_file) + ".tmp && mv " + quoted(pid_file) + ".tmp " + quoted(pid_file) +
        "\n"
        "echo 'out_time=00:00:01.000000'\n" +
        c.wait);
    auto& conversion = convert("convert_audio", audio_, "mp3");
    for (int i = 0; i < 600 && !fs::exists(pid_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(pid_file));
    const pid_t pid = std::stoi(read_file(pid_file));
    ASSERT_EQ(leftovers().size(), 1u);

    auto cancelled = cancel("convert_audio", audio_, "mp3").wait();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->ok);
    EXPECT_EQ(cancelled->value, Json(nullptr));

    auto answer = conversion.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, rejected(kConversionCancelled));
    EXPECT_EQ(read_file(output), "an earlier conversion");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(process_alive(pid));
    for (const auto& payload : payloads()) EXPECT_NE(payload["progress"], 100);
  }
}

// An FFmpeg that hangs on "-version": the probe never ends by itself. A cancel stops it and
// answers as cancelled, and the program's exit stops it too; neither leaves the process behind.
TEST_F(ConversionTest, CancelAndTheProgramsExitStopAProbeThatNeverEnds) {
  const auto pid_file = dir_ / "pid";
  write_script(dir_ / "bin" / "ffmpeg", "echo $$ > " + quoted(pid_file) + ".tmp && mv " +
                                            quoted(pid_file) + ".tmp " + quoted(pid_file) +
                                            "\nexec sleep 600\n");
  ::setenv("PATH", ((dir_ / "bin").string() + ":" + original_path_).c_str(), 1);
  for (const bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "cancel" : "the program's exit");
    fs::remove(pid_file);
    auto& conversion = convert("convert_audio", audio_, "mp3");
    for (int i = 0; i < 600 && !fs::exists(pid_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(pid_file));
    const pid_t pid = std::stoi(read_file(pid_file));

    if (by_cancel) {
      auto cancelled = cancel("convert_audio", audio_, "mp3").wait();
      ASSERT_TRUE(cancelled.has_value());
      EXPECT_TRUE(cancelled->ok);
    } else {
      running_conversions().end_all();
    }
    auto answer = conversion.wait();
    ASSERT_TRUE(answer.has_value()) << "the probe still holds the command";
    EXPECT_FALSE(answer->ok);
    if (by_cancel) {
      EXPECT_EQ(answer->value, rejected(kConversionCancelled));
    }
    // The answer comes only once the probe has been reaped, so its pid names nothing now.
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  EXPECT_TRUE(payloads().empty());
}

TEST_F(ConversionTest, CancelOfNothingRunningResolvesAndAnUnknownCommandIsRefused) {
  auto answer = cancel("convert_audio", audio_, "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, Json(nullptr));
  auto unknown = cancel("cancel_conversion", audio_, "mp3").wait();
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->ok);
  EXPECT_EQ(unknown->value,
            "invalid args `command` for command `cancel_conversion`: `cancel_conversion` is not a "
            "conversion command");
  // A later conversion is not affected.
  auto later = convert("convert_audio", audio_, "mp3").wait();
  ASSERT_TRUE(later.has_value());
  EXPECT_TRUE(later->ok) << later->value;
}

// A named pipe that looks to FFmpeg like a WAV file that goes on for as long as the test wants:
// 8 kHz mono silence, fed while FFmpeg reads, until finish() ends it like the end of a file.
class EndlessWav {
 public:
  explicit EndlessWav(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    thread_ = std::thread([this] { feed(); });
  }
  ~EndlessWav() { finish(); }
  EndlessWav(const EndlessWav&) = delete;
  EndlessWav& operator=(const EndlessWav&) = delete;

  const fs::path& path() const { return path_; }
  // Whether FFmpeg has read this much, within a minute.
  bool wait_until_read(std::size_t bytes) {
    for (int i = 0; i < 1200 && fed_ < bytes; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fed_ >= bytes;
  }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void feed() {
    // Without a reader yet, a non-blocking open fails; it is retried until FFmpeg opens the pipe.
    int fd = -1;
    while (fd < 0 && !stop_) {
      fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    // A WAV header with no length: 8 kHz, mono, 16-bit.
    const unsigned char header[44] = {
        'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',  'V',  'E',  'f',  'm',  't',
        ' ', 16,  0,   0,   0,    1,    0,    1,    0,   0x40, 0x1F, 0,    0,    0x80, 0x3E,
        0,   0,   2,   0,   16,   0,    'd',  'a',  't', 'a',  0xFF, 0xFF, 0xFF, 0xFF};
    bool ok = ::write(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    const std::vector<char> chunk(1600, 0);
    while (ok && !stop_) {
      ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
      if (ok) fed_ += chunk.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  }

  fs::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fed_{0};
  std::thread thread_;
};

// The real FFmpeg, reading an input that never ends, stops on the "q" of a cancel; the older file
// under the output name survives byte for byte.
TEST_F(ConversionTest, CancelStopsTheRealFfmpeg) {
  std::signal(SIGPIPE, SIG_IGN);
  // Long enough that only FFmpeg acting on "q" can settle the command within the wait below.
  running_conversions().set_grace(std::chrono::minutes(10));
  struct GraceBack {
    ~GraceBack() { running_conversions().set_grace(kCancelGrace); }
  } grace_back;
  const auto output = dir_ / "endless.mp3";
  std::ofstream(output) << "an earlier conversion";
  EndlessWav input(dir_ / "endless.wav");

  auto& conversion = convert("convert_audio", input.path(), "mp3");
  // FFmpeg reading along means it is converting rather than still starting.
  ASSERT_TRUE(input.wait_until_read(32000));
  auto cancelled = cancel("convert_audio", input.path(), "mp3").wait();
  ASSERT_TRUE(cancelled.has_value() && cancelled->ok);
  auto answer = conversion.wait(std::chrono::seconds(60));
  ASSERT_TRUE(answer.has_value()) << "FFmpeg did not stop on q";
  EXPECT_EQ(answer->value, rejected(kConversionCancelled));
  EXPECT_EQ(read_file(output), "an earlier conversion");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A cancel sent right behind its conversion request, before the core has done anything with the
// conversion, still stops it: no FFmpeg converts and nothing is written under the output name,
// however the runtime's threads take up the two requests.
TEST_F(ConversionTest, ACancelSentRightAfterItsConversionStopsIt) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto output = dir_ / ("tone-" + std::to_string(round) + ".wav");
    const auto input = dir_ / ("tone-" + std::to_string(round) + ".flac");
    fs::copy_file(audio_, input);
    auto& conversion = convert("convert_audio", input, "wav");
    auto& cancelled = cancel("convert_audio", input, "wav");
    auto answer = cancelled.wait();
    ASSERT_TRUE(answer.has_value() && answer->ok);
    auto outcome = conversion.wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->value, rejected(kConversionCancelled));
    EXPECT_FALSE(fs::exists(output));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two screens' conversions at once: cancelling one leaves the other to finish with a valid file.
TEST_F(ConversionTest, CancelStopsOnlyTheConversionItNames) {
  std::signal(SIGPIPE, SIG_IGN);
  EndlessWav first(dir_ / "first.wav");
  EndlessWav second(dir_ / "second.wav");
  auto& cancelled_one = convert("convert_audio", first.path(), "mp3");
  auto& other = convert("convert_audio", second.path(), "ogg");
  ASSERT_TRUE(first.wait_until_read(16000) && second.wait_until_read(16000));

  // The same input and format under another command name another conversion.
  auto answer = cancel("extract_audio_from_video", first.path(), "mp3").wait();
  ASSERT_TRUE(answer.has_value() && answer->ok);
  answer = cancel("convert_audio", first.path(), "mp3").wait();
  ASSERT_TRUE(answer.has_value() && answer->ok);
  auto outcome = cancelled_one.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->value, rejected(kConversionCancelled));

  EXPECT_FALSE(other.answered());
  second.finish();
  outcome = other.wait();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->ok) << outcome->value;
  EXPECT_EQ(outcome->value, (dir_ / "second.ogg").string());
  EXPECT_EQ(probe(dir_ / "second.ogg", "format=format_name"), "ogg");
  EXPECT_FALSE(fs::exists(dir_ / "first.mp3"));
}

// While a conversion writes an output file, another request for the same file is refused at once
// and starts no second FFmpeg; the first one goes on.
TEST_F(ConversionTest, ASecondConversionOfTheSameOutputIsRefusedWhileTheFirstRuns) {
  std::signal(SIGPIPE, SIG_IGN);
  EndlessWav input(dir_ / "busy.wav");
  auto& first = convert("convert_audio", input.path(), "mp3");
  ASSERT_TRUE(input.wait_until_read(16000));
  // Another spelling of the same folder names the same file.
  const auto other_spelling = dir_ / "bin" / ".." / "busy.wav";
  for (const auto& path : {input.path(), other_spelling}) {
    SCOPED_TRACE(path.string());
    auto second = convert("convert_audio", path, "mp3").wait();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->value, rejected(kOutputInUse));
  }
  EXPECT_EQ(leftovers().size(), 1u);
  EXPECT_FALSE(first.answered());
  input.finish();
  auto outcome = first.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->ok) << outcome->value;
  EXPECT_EQ(probe(dir_ / "busy.mp3", "format=format_name"), "mp3");
}

// What the program's exit does to a conversion still running: FFmpeg is ended and its file
// removed, and the older file under the output name stays.
TEST_F(ConversionTest, TheProgramsExitEndsFfmpegAndRemovesItsFile) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto output = dir_ / "left.mp3";
  std::ofstream(output) << "an earlier conversion";
  EndlessWav input(dir_ / "left.wav");
  auto& conversion = convert("convert_audio", input.path(), "mp3");
  ASSERT_TRUE(input.wait_until_read(16000));
  ASSERT_EQ(leftovers().size(), 1u);

  running_conversions().end_all();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(read_file(output), "an earlier conversion");
  auto answer = conversion.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, rejected("FFmpeg audio conversion failed"));
}

// The input that the second instance below converts, named in its environment.
constexpr const char* kSecondInstanceInput = "CORVELANT_TEST_SECOND_INSTANCE_INPUT";

// Not a test of its own: the other running instance of the program that the test below starts
// as a process of its own, converting one input to MP3 with the real core until it is killed.
TEST(SecondInstance, DISABLED_ConvertsUntilKilled) {
  const char* input = std::getenv(kSecondInstanceInput);
  if (input == nullptr) GTEST_SKIP() << "started only by another test";
  RecordingApp app;
  auto window = std::make_shared<RecordingWindow>(app);
  Answer answer;
  auto reply = answer.reply();
  ASSERT_TRUE(dispatch_command(platform::Invocation(
      "convert_audio", Json{{"inputPath", input}, {"outputFormat", "mp3"}}, window, reply)));
  answer.wait(std::chrono::minutes(10));
}

// This test program again, running only SecondInstance.DISABLED_ConvertsUntilKilled on `input`;
// killed and reaped when it goes out of scope.
class OtherInstance {
 public:
  explicit OtherInstance(const fs::path& input) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{self,
                                  "--gtest_filter=SecondInstance.DISABLED_ConvertsUntilKilled",
                                  "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.push_back(std::string(kSecondInstanceInput) + "=" + input.string());
    const auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> out;
      for (auto& text : texts) out.push_back(text.data());
      out.push_back(nullptr);
      return out;
    };
    auto argv = pointers(args);
    auto envp = pointers(env);
    if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
  }
  ~OtherInstance() { kill(); }
  OtherInstance(const OtherInstance&) = delete;
  OtherInstance& operator=(const OtherInstance&) = delete;

  pid_t pid() const { return pid_; }
  // SIGKILL: no handler, no exit code of its own, nothing it can clear up. The wait status.
  int kill() {
    int status = 0;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Whether a child process of `parent` has `file` open: the same inode as the one under its name.
bool child_has_open(pid_t parent, const fs::path& file) {
  struct stat named {};
  if (::lstat(file.c_str(), &named) != 0) return false;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    // The parent's pid follows the state, after the parenthesised command name.
    const std::string stat = read_file(process.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (!(fields >> state >> ppid) || ppid != parent) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
      struct stat opened {};
      if (::stat(fd.path().c_str(), &opened) == 0 && opened.st_dev == named.st_dev &&
          opened.st_ino == named.st_ino) {
        return true;
      }
    }
  }
  return false;
}

// Another instance of the program converts to the same output: while it runs, its temporary
// file survives this one's conversions; once it has been killed outright, the file it left
// behind goes with the next conversion of that output.
TEST_F(ConversionTest, TheNextConversionRemovesWhatAKilledInstanceLeftButNotALiveOnesFile) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto output = dir_ / "busy.mp3";
  // Another input with the same stem names the same output.
  const auto flac = dir_ / "busy.flac";
  run("ffmpeg -v error -nostdin -i " + quoted(audio_) + " " + quoted(flac));
  EndlessWav input(dir_ / "busy.wav");
  OtherInstance other(input.path());
  ASSERT_GT(other.pid(), 0);
  ASSERT_TRUE(input.wait_until_read(16000));
  // Its FFmpeg has the file open, the very one under the temporary name.
  const auto writing = [&] {
    const auto names = leftovers();
    return names.size() == 1 && child_has_open(other.pid(), dir_ / names.front());
  };
  for (int i = 0; i < 1200 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(writing()) << ::testing::PrintToString(leftovers());
  const auto held = leftovers();

  auto answer = convert("convert_audio", flac, "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value;
  EXPECT_EQ(probe(output, "format=format_name"), "mp3");
  EXPECT_EQ(leftovers(), held) << "the running instance's file was removed";
  EXPECT_TRUE(process_alive(other.pid()));

  const int status = other.kill();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(leftovers(), held) << "the killed instance leaves its file";

  fs::remove(output);
  answer = convert("convert_audio", flac, "mp3").wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value;
  EXPECT_EQ(probe(output, "format=format_name"), "mp3");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A conversion clears only regular files named as its own output's temporary files are, and only
// those no running conversion holds: not another output's, not a link, folder or pipe of that
// name, not a name that merely looks alike. Long names have their stem shortened in the
// temporary name, and their leftovers go all the same.
TEST_F(ConversionTest, OnlyFreeTemporaryFilesOfTheSameOutputAreRemoved) {
  const auto log = dir_ / "written.log";
  use_stand_in("printf '%s' \"${out##*/}\" > " + quoted(log) + "\nprintf new > \"$out\"\n");
  const auto target = dir_ / "target";
  std::ofstream(target) << "linked";
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xC3\xA9";
  for (const std::string& stem : {std::string("song"), std::string(240, 'a'), accented}) {
    SCOPED_TRACE(stem.size());
    const auto input = dir_ / (stem + ".wav");
    fs::copy_file(audio_, input, fs::copy_options::overwrite_existing);
    // The first conversion shows the name its temporary file had; others of its shape are made.
    auto answer = convert("convert_audio", input, "mp3").wait();
    ASSERT_TRUE(answer.has_value() && answer->ok);
    const std::string name = read_file(log);
    ASSERT_GT(name.size(), 12u);
    const std::string before_tag = name.substr(0, name.size() - 12);  // the tag and ".mp3" end it
    const auto shaped = [&](const std::string& tag, const std::string& extension = ".mp3") {
      return dir_ / (before_tag + tag + extension);
    };
    const auto left = shaped("zzzz0000");
    std::ofstream(left) << "left by a killed conversion";
    const std::vector<fs::path> others = {
        shaped("held0000"),          // locked (below), as a running conversion locks its file
        shaped("zzzz0000", ".ogg"),  // another output's
        shaped("ZZZZ0000"),          // not a tag it makes
        shaped("zzzz000"),
        dir_ / before_tag.substr(1).append("zzzz0000.mp3"),  // not hidden
    };
    for (const auto& path : others) std::ofstream(path) << "kept";
    const int lock = ::open(others.front().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    fs::create_symlink(target, shaped("link0000"));
    fs::create_directory(shaped("fold0000"));
    ASSERT_EQ(::mkfifo(shaped("pipe0000").c_str(), 0600), 0);

    answer = convert("convert_audio", input, "mp3").wait();
    ::close(lock);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(read_file(dir_ / (stem + ".mp3")), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
    for (const auto& path : others) EXPECT_EQ(read_file(path), "kept") << path;
    EXPECT_TRUE(fs::is_symlink(shaped("link0000")));
    EXPECT_EQ(read_file(target), "linked");
    EXPECT_TRUE(fs::is_directory(shaped("fold0000")));
    EXPECT_TRUE(fs::is_fifo(shaped("pipe0000")));
    for (const auto& path : others) fs::remove(path);
    for (const std::string tag : {"link0000", "fold0000", "pipe0000"}) fs::remove(shaped(tag));
  }
}

}  // namespace
}  // namespace corvelant::core
