/*
 * Checks the dispatcher from make_command_dispatcher with recording bodies in place of real
 * conversions. Each request goes through invoke, which answers "not found" when the dispatcher
 * declines the name. Otherwise the dispatcher reads the arguments and either answers an argument
 * error without running a body, or runs a body and settles with its result. A shared Recorder,
 * guarded by its mutex, collects every body and cancel call, so each case compares counts taken
 * before and after its request.
 */
#include "src/dispatch.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>

#include "tests/src/test_support.h"

namespace corvelant::core {
namespace {

using platform::Json;
using platform::RawBytes;
using testing::Answer;
using testing::RecordingApp;
using testing::RecordingWindow;

// The three strings a body or cancel received, compared as a vector in the order command, input,
// format.
struct BodyCall {
  std::string command;
  std::string input_path;
  std::string output_format;
};

// Shared by pointer between the fixture and the body lambdas; both vectors are touched inside the
// dispatcher's coroutines, so every read from the test takes the same mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<BodyCall> calls;
  std::vector<BodyCall> cancels;
};

// Stand-in bodies: "fail" as input fails like FFmpeg would, "slow" takes a while, anything else
// answers with the path a conversion would make.
platform::Task<ConversionResult> recorded_body(std::shared_ptr<Recorder> recorder,
                                               std::string command, platform::WindowPtr window,
                                               std::string input_path, std::string output_format) {
  EXPECT_EQ(window->label(), "main");
  {
    // Recorded before any wait or failure, so a "fail" or "slow" input still counts as a body that
    // ran, as the "body failure" case expects.
    std::lock_guard lock(recorder->mutex);
    recorder->calls.push_back({command, input_path, output_format});
  }
  if (input_path == "slow") {
    // The timer runs on the coroutine's own executor, so the 300 ms suspends without blocking,
    // letting a later invocation finish first.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
    co_await timer.async_wait(asio::use_awaitable);
  }
  if (input_path == "fail") {
    // The dispatcher settles this as a failed answer prefixed "转换失败: ", as the "body failure" case
    // shows.
    co_return platform::Failure<ConversionError>{
        ConversionError::message("FFmpeg video conversion failed")};
  }
  // For example "convert_audio", "a.wav" and "mp3" give "convert_audio:a.wav.mp3"; an empty format
  // leaves a trailing dot.
  co_return command + ":" + input_path + "." + output_format;
}

platform::Task<platform::Status> recorded_cancel(std::shared_ptr<Recorder> recorder,
                                                 std::string command, std::string input_path,
                                                 std::string output_format) {
  // No suspension follows, so holding the lock to the end is harmless. A "fail" command is
  // recorded and then refused, so that case counts as a cancel that ran.
  std::lock_guard lock(recorder->mutex);
  recorder->cancels.push_back({command, input_path, output_format});
  if (command == "fail") co_return platform::fail("no such conversion command");
  co_return platform::ok_status();
}

class DispatchTest : public ::testing::Test {
 protected:
  // window_ is built here from app_, which is declared before it and so already exists. body(name)
  // returns a lambda that remembers its command, so a body handed to the wrong slot of
  // CommandBodies would show up as the wrong command in a case's ran list.
  DispatchTest() : window_(std::make_shared<RecordingWindow>(app_)) {
    auto body = [r = recorder_](std::string command) {
      return [r, command](platform::WindowPtr w, std::string in, std::string fmt) {
        return recorded_body(r, command, std::move(w), std::move(in), std::move(fmt));
      };
    };
    dispatcher_ = make_command_dispatcher(CommandBodies{
        body("convert_video"), body("convert_audio"), body("extract_audio_from_video"),
        [r = recorder_](std::string command, std::string in, std::string fmt) {
          return recorded_cancel(r, std::move(command), std::move(in), std::move(fmt));
        }});
  }

  // Dispatches like the shell does: a name the dispatcher declines is answered "not found".
  Answer& invoke(const std::string& command, platform::InvokeBody body) {
    // A deque keeps earlier Answer references valid as more are added, which the in-flight test
    // relies on while it holds slow and adds quick.
    auto& answer = answers_.emplace_back();
    auto reply = answer.reply();
    if (!dispatcher_(platform::Invocation(command, std::move(body), window_, reply))) {
      reply->settle(false, Json(platform::command_not_found_text(command)));
    }
    return answer;
  }

  // Returns a copy taken under the lock, so the caller compares a snapshot and never reads the
  // vector while a body writes it.
  std::vector<BodyCall> calls() {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->calls;
  }

  RecordingApp app_;
  std::shared_ptr<RecordingWindow> window_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  platform::CommandHandler dispatcher_;
  std::deque<Answer> answers_;
};

struct DispatchCase {
  std::string label;
  std::string command;
  platform::InvokeBody body;
  bool ok;
  Json answer;
  // The body that ran, if any: its command, input and format.
  std::optional<std::vector<std::string>> ran;
};

TEST_F(DispatchTest, AnswersEachRequestAsItsNameAndArgumentsDecide) {
  const Json both = {{"inputPath", "clip.mp4"}, {"outputFormat", "mkv"}};
  const std::string missing = "command convert_video missing required key ";
  // The cases show that names match exactly, so case, a trailing blank or an empty name are all
  // refused. inputPath is checked before outputFormat whatever the member order, extra members are
  // ignored, and strings reach the body unchanged, blanks and empty included.
  const std::vector<DispatchCase> cases = {
      {"exact name", "convert_video", both, true, "convert_video:clip.mp4.mkv",
       std::vector<std::string>{"convert_video", "clip.mp4", "mkv"}},
      {"audio", "convert_audio", Json{{"inputPath", "a.wav"}, {"outputFormat", "mp3"}}, true,
       "convert_audio:a.wav.mp3", std::vector<std::string>{"convert_audio", "a.wav", "mp3"}},
      {"extraction", "extract_audio_from_video", both, true,
       "extract_audio_from_video:clip.mp4.mkv",
       std::vector<std::string>{"extract_audio_from_video", "clip.mp4", "mkv"}},
      {"case differs", "convert_Video", both, false, "Command convert_Video not found", {}},
      {"trailing blank", "convert_video ", both, false, "Command convert_video  not found", {}},
      {"bare word", "convert", both, false, "Command convert not found", {}},
      {"empty name", "", both, false, "Command  not found", {}},
      {"outputFormat missing",
       "convert_video",
       Json{{"inputPath", "clip.mp4"}},
       false,
       "invalid args `outputFormat` for command `convert_video`: " + missing + "outputFormat",
       {}},
      {"both missing",
       "convert_video",
       Json::object(),
       false,
       "invalid args `inputPath` for command `convert_video`: " + missing + "inputPath",
       {}},
      {"only outputFormat",
       "convert_video",
       Json{{"outputFormat", "mkv"}},
       false,
       "invalid args `inputPath` for command `convert_video`: " + missing + "inputPath",
       {}},
      {"not an object",
       "convert_video",
       Json::array({"clip.mp4", "mkv"}),
       false,
       "invalid args `inputPath` for command `convert_video`: " + missing + "inputPath",
       {}},
      {"inputPath a number",
       "convert_video",
       Json{{"inputPath", 5}, {"outputFormat", "mkv"}},
       false,
       "invalid args `inputPath` for command `convert_video`: invalid type: integer `5`, expected "
       "a string",
       {}},
      {"both wrongly typed",
       "convert_video",
       Json{{"outputFormat", true}, {"inputPath", 5}},
       false,
       "invalid args `inputPath` for command `convert_video`: invalid type: integer `5`, expected "
       "a string",
       {}},
      {"outputFormat null",
       "convert_video",
       Json{{"inputPath", "clip.mp4"}, {"outputFormat", nullptr}},
       false,
       "invalid args `outputFormat` for command `convert_video`: invalid type: null, expected a "
       "string",
       {}},
      {"bytes payload",
       "convert_audio",
       RawBytes{1, 2, 3},
       false,
       "invalid args `inputPath` for command `convert_audio`: command convert_audio expected a "
       "value for key inputPath but the IPC call used a bytes payload",
       {}},
      {"extra member ignored", "convert_audio",
       Json{{"inputPath", "a.wav"}, {"outputFormat", "ogg"}, {"bitrate", 320}}, true,
       "convert_audio:a.wav.ogg", std::vector<std::string>{"convert_audio", "a.wav", "ogg"}},
      {"empty format passes unchanged", "convert_audio",
       Json{{"inputPath", " a.wav "}, {"outputFormat", ""}}, true, "convert_audio: a.wav .",
       std::vector<std::string>{"convert_audio", " a.wav ", ""}},
      {"body failure", "convert_video", Json{{"inputPath", "fail"}, {"outputFormat", "mkv"}}, false,
       "转换失败: FFmpeg video conversion failed",
       std::vector<std::string>{"convert_video", "fail", "mkv"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Calls pile up across cases in one fixture, so each case counts from its own starting size.
    const auto before = calls().size();
    auto answer = invoke(c.command, c.body).wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.answer);
    const auto after = calls();
    // A case with ran must add exactly one call with those arguments; one without must add none,
    // so argument errors never reach a body.
    if (c.ran) {
      ASSERT_EQ(after.size(), before + 1);
      const auto& call = after.back();
      EXPECT_EQ((std::vector<std::string>{call.command, call.input_path, call.output_format}),
                *c.ran);
    } else {
      EXPECT_EQ(after.size(), before);
    }
  }
}

TEST_F(DispatchTest, OutputPathReachesThePageAsAPlainJsonString) {
  auto answer =
      invoke("convert_video", Json{{"inputPath", "C:\\media\\clip"}, {"outputFormat", "mkv"}})
          .wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok);
  // dump() proves the answer is a JSON string: each backslash of C:\media\clip appears escaped
  // once in the dumped text.
  EXPECT_EQ(answer->value.dump(), R"("convert_video:C:\\media\\clip.mkv")");
}

TEST_F(DispatchTest, TwoInvocationsInFlightAreEachSettledWithTheirOwnResult) {
  auto& slow = invoke("convert_audio", Json{{"inputPath", "slow"}, {"outputFormat", "mp3"}});
  auto& quick = invoke("convert_audio", Json{{"inputPath", "quick"}, {"outputFormat", "wav"}});
  // Waiting on quick first: it finishes while slow is still in its 300 ms timer.
  auto quick_answer = quick.wait();
  ASSERT_TRUE(quick_answer.has_value());
  // The first one is still running: nothing waits for it or orders the two.
  EXPECT_FALSE(slow.answered());
  auto slow_answer = slow.wait();
  ASSERT_TRUE(slow_answer.has_value());
  EXPECT_EQ(quick_answer->value, "convert_audio:quick.wav");
  EXPECT_EQ(slow_answer->value, "convert_audio:slow.mp3");
}

// Cancel names its conversion by the command and the two arguments that started it.
TEST_F(DispatchTest, CancelReadsTheCommandAndArgumentsOfTheConversionItStops) {
  const std::string prefix = "invalid args `command` for command `cancel_conversion`: ";
  struct Case {
    std::string label;
    platform::InvokeBody body;
    bool ok;
    Json answer;
    bool ran;
  };
  // A successful cancel answers null. A null body is refused like a missing command. A body's
  // refusal comes back as its own text, without the conversion-failure prefix.
  const std::vector<Case> cases = {
      {"all three",
       Json{{"command", "convert_audio"}, {"inputPath", "a.wav"}, {"outputFormat", "mp3"}}, true,
       nullptr, true},
      {"no command", Json{{"inputPath", "a.wav"}, {"outputFormat", "mp3"}}, false,
       prefix + "command cancel_conversion missing required key command", false},
      {"no outputFormat", Json{{"command", "convert_audio"}, {"inputPath", "a.wav"}}, false,
       "invalid args `outputFormat` for command `cancel_conversion`: command cancel_conversion "
       "missing required key outputFormat",
       false},
      {"a number for the command",
       Json{{"command", 3}, {"inputPath", "a.wav"}, {"outputFormat", "mp3"}}, false,
       prefix + "invalid type: integer `3`, expected a string", false},
      {"nothing", Json(nullptr), false,
       prefix + "command cancel_conversion missing required key command", false},
      {"bytes", RawBytes{}, false,
       prefix +
           "command cancel_conversion expected a value for key command but the IPC call used a "
           "bytes payload",
       false},
      {"the body refuses", Json{{"command", "fail"}, {"inputPath", "a"}, {"outputFormat", "b"}},
       false, "no such conversion command", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The count is read inside a lambda so the lock is released before invoke, because
    // recorded_cancel takes the same non-recursive mutex.
    const auto before = [&] {
      std::lock_guard lock(recorder_->mutex);
      return recorder_->cancels.size();
    }();
    auto answer = invoke("cancel_conversion", c.body).wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.answer);
    // Locked only after wait returns, when the cancel body has already finished with the mutex.
    std::lock_guard lock(recorder_->mutex);
    EXPECT_EQ(recorder_->cancels.size(), before + (c.ran ? 1 : 0));
  }
  std::lock_guard lock(recorder_->mutex);
  // The first recorded cancel comes from the "all three" case, the first case that runs a body,
  // which shows the three arguments are forwarded in order.
  const auto& first = recorder_->cancels.front();
  EXPECT_EQ((std::vector<std::string>{first.command, first.input_path, first.output_format}),
            (std::vector<std::string>{"convert_audio", "a.wav", "mp3"}));
}

}  // namespace
}  // namespace corvelant::core
