// Windows child processes, with the helper child built beside this test
// (windows_child_helper.cpp) standing in for the programs the product starts.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/runtime/child_process.h"
#include "platform/runtime/task_runtime.h"
#include "platform/runtime/windows/process_start.h"

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ChildEvent::Kind;

// Same as the POSIX helper: blocks the test thread for at most 60 s and aborts because the task
// may still refer to this frame.
template <class T>
T run(TaskRuntime& runtime, Task<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish within 60 s";
    std::abort();  // the task still refers to this frame; nothing sane is left to do
  }
  return future.get();
}

Task<std::vector<ChildEvent>> collect(ChildEventStream events) {
  std::vector<ChildEvent> all;
  while (auto event = co_await events.next()) all.push_back(std::move(*event));
  co_return all;
}

std::vector<std::string> lines_of(const std::vector<ChildEvent>& events, Kind kind) {
  std::vector<std::string> lines;
  for (const auto& event : events) {
    if (event.kind == kind) lines.push_back(event.bytes);
  }
  return lines;
}

// Rebuilds one stream's full text, terminators included, from its lines.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line;
  return all;
}

// Two lowercase hex digits per byte, then "\n". For example, "hi" becomes "6869\n" and an empty
// argument becomes "\n". Each argument thus makes exactly one line, even when it holds newlines,
// tabs or quotes.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char ch : bytes) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out + "\n";
}

// 32768 wide characters covers the longest extended-length path. The call returns the length
// written, and resize trims the buffer to it.
fs::path own_folder() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path();
}

// The helper executable is expected in the same folder as this test program.
fs::path helper() { return own_folder() / "platform_windows_child_helper.exe"; }

std::string utf8(const fs::path& path) { return utf8_of(path.wstring()); }

// GetEnvironmentVariableW returns the length without the terminator, or 0 when the variable is
// missing, which leaves an empty string.
std::wstring environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

// Sets PATH and the current folder for one test and puts both back afterwards.
class Surroundings {
 public:
  // PATH and the current folder are saved on construction, so the destructor restores them even
  // when an ASSERT leaves the test early.
  Surroundings() : path_(environment(L"PATH")), current_(fs::current_path()) {}
  ~Surroundings() {
    ::SetEnvironmentVariableW(L"PATH", path_.c_str());
    fs::current_path(current_);
  }
  void set_path(const std::wstring& path) { ::SetEnvironmentVariableW(L"PATH", path.c_str()); }

 private:
  std::wstring path_;
  fs::path current_;
};

class WindowsChildTest : public ::testing::Test {
 protected:
  // The folder is named after the process id. remove_all first clears anything an earlier run with
  // the same id left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvelant-win-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // The error_code overloads keep TearDown from throwing. Placed copies are removed one by one
  // because some lie outside dir_, beside the test program.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& placed : placed_) fs::remove(placed, ignored);
    fs::remove_all(dir_, ignored);
  }

  // A copy of the helper under `path`, removed after the test.
  void place_helper(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(helper(), path, fs::copy_options::overwrite_existing);
    placed_.push_back(path);
  }

  // Unlike the POSIX fixture, a spawn failure returns no events instead of aborting, so callers
  // check for an empty result before using back().
  std::vector<ChildEvent> events_of(ChildCommand command) {
    auto spawned = command.spawn();
    if (!spawned) {
      ADD_FAILURE() << spawned.error();
      return {};
    }
    return run(runtime_, collect(std::move(spawned->events)));
  }

  fs::path dir_;
  std::vector<fs::path> placed_;
  TaskRuntime runtime_{4};
};

TEST_F(WindowsChildTest, ArgumentsArriveExactlyAsGiven) {
  // Cases where the Windows command-line quoting rules matter: empty arguments, embedded quotes,
  // backslash runs before a quote or at the end, a UNC prefix, a newline and multibyte UTF-8.
  const std::vector<std::string> args = {
      "plain",
      "",
      "two words",
      "tab\there",
      "say \"hi\"",
      "\"",
      "ends in backslash\\",
      "C:\\path with space\\",
      "back\\\\slashes\\\\\"quote",
      "\\\\server\\share",
      "trailing\\\\",
      "new\nline",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5",
      "-i",
      "file:C:\\media\\clip.mp4",
  };
  ChildCommand command(utf8(helper()));
  command.arg("args");
  std::string expected;
  for (const auto& arg : args) {
    command.arg(arg);
    expected += hex(arg);
  }
  const auto events = events_of(std::move(command));
  EXPECT_EQ(joined(lines_of(events, Kind::Stdout)), expected);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().exit_code, std::optional<int>(0));
}

TEST_F(WindowsChildTest, DeliversLinesOfBothStreamsWithTheirTerminatorsAndEndsLast) {
  const auto events = events_of(std::move(ChildCommand(utf8(helper())).arg("lines")));
  EXPECT_EQ(lines_of(events, Kind::Stdout),
            (std::vector<std::string>{"one\n", "two\r\n", "a\r", "b\r", "tail"}));
  EXPECT_EQ(lines_of(events, Kind::Stderr), (std::vector<std::string>{"warn\n", "last err"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::Terminated);
  EXPECT_EQ(events.back().exit_code, std::optional<int>(3));
}

TEST_F(WindowsChildTest, AFullPipeOnOneStreamDoesNotStallTheOther) {
  const auto events = events_of(std::move(ChildCommand(utf8(helper())).arg("flood")));
  // 2000 lines on each stream shows neither pipe stalled the other.
  EXPECT_EQ(lines_of(events, Kind::Stderr).size(), 2000u);
  EXPECT_EQ(lines_of(events, Kind::Stdout).size(), 2000u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().exit_code, std::optional<int>(0));
}

// The product's own folder first, then the system folders, then PATH; never the current folder,
// not even through a relative PATH entry. The stand-in has a name of its own, so a real
// ffmpeg.exe placed beside the tests is never touched.
TEST_F(WindowsChildTest, TheProgramSearchPrefersTheOwnFolderAndNeverTheCurrentOne) {
  Surroundings surroundings;
  const fs::path on_path = dir_ / "on path" / "corvelant-stand-in.exe";
  const fs::path beside = own_folder() / "corvelant-stand-in.exe";
  place_helper(on_path);
  place_helper(beside);
  surroundings.set_path((dir_ / "on path").wstring() + L";" + environment(L"PATH"));
  const auto where = [&](const std::string& program) {
    return joined(lines_of(events_of(std::move(ChildCommand(program).arg("where"))), Kind::Stdout));
  };
  EXPECT_EQ(where("corvelant-stand-in"), utf8(beside));
  fs::remove(beside);
  EXPECT_EQ(where("corvelant-stand-in"), utf8(on_path));
  // Only the folder is compared, so the casing of the returned name does not matter.
  EXPECT_EQ(fs::path(where("CORVELANT-STAND-IN.EXE")).parent_path(), on_path.parent_path())
      << "names are found whatever their case";

  const fs::path current = dir_ / "current";
  place_helper(current / "corvelant-current-only.exe");
  fs::current_path(current);
  // PATH now holds "." and a relative entry, and the program exists only in the current folder, so
  // the search must fail.
  surroundings.set_path(L".;current;" + environment(L"PATH"));
  auto spawned = ChildCommand("corvelant-current-only").arg("where").spawn();
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error(),
            "failed to start corvelant-current-only: no corvelant-current-only.exe in the "
            "program's folder, the system folders or the folders of PATH");
  // The same start failure gives nullopt through run_for_exit_code.
  EXPECT_EQ(run(runtime_, run_for_exit_code("corvelant-current-only", {"where"})), std::nullopt);
}

TEST_F(WindowsChildTest, TheConversionHasNoConsoleWindowAndTheProbeTheDefaultFlags) {
  auto spawned = ChildCommand(utf8(helper())).arg("console").spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  // The conversion child must get CREATE_NO_WINDOW and neither a new console nor a detached one.
  EXPECT_EQ(
      windows::last_creation_flags() & (CREATE_NO_WINDOW | CREATE_NEW_CONSOLE | DETACHED_PROCESS),
      static_cast<DWORD>(CREATE_NO_WINDOW));
  const auto events = run(runtime_, collect(std::move(spawned->events)));
  EXPECT_EQ(joined(lines_of(events, Kind::Stdout)), "no window");

  EXPECT_EQ(run(runtime_, run_for_exit_code(utf8(helper()), {"console"})), std::optional<int>(0));
  // The probe is started with none of these four flags.
  EXPECT_EQ(windows::last_creation_flags() & (CREATE_NO_WINDOW | CREATE_NEW_CONSOLE |
                                              DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP),
            0u);
}

TEST_F(WindowsChildTest, KillEndsTheChildAndItsStreams) {
  auto spawned = ChildCommand(utf8(helper())).arg("sleep").spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  ASSERT_TRUE(spawned->child.kill());
  const auto events = run(runtime_, collect(std::move(spawned->events)));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::Terminated);
  // After kill, the termination is reported as exit code 1.
  EXPECT_EQ(events.back().exit_code, std::optional<int>(1));
  EXPECT_TRUE(spawned->child.kill()) << "killing an ended child is no fault";

  auto probe = start_probe(utf8(helper()), {"sleep"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_FALSE(probe->child.write_stdin("q")) << "a probe has no standard input of its own";
  ASSERT_TRUE(probe->child.kill());
  // A killed probe also reports exit code 1.
  EXPECT_EQ(run(runtime_, probe->exit.wait()), std::optional<int>(1));
}

// An owner that is ended outright, with no chance to clear up, takes its children with it: the
// conversion's and the probe's alike.
TEST_F(WindowsChildTest, ChildrenEndWithTheirOwner) {
  for (const char* kind : {"conversion", "probe"}) {
    SCOPED_TRACE(kind);
    auto owner = ChildCommand(utf8(helper())).arg("owner").arg(kind).spawn();
    ASSERT_TRUE(owner) << owner.error();
    // The helper's first output line is its own child's process id.
    auto first = run(runtime_, owner->events.next());
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->kind, Kind::Stdout);
    const DWORD child = static_cast<DWORD>(std::stoul(first->bytes));
    // SYNCHRONIZE is enough to wait on the process. The handle is opened before the kill so the
    // wait below still refers to that same process.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, child);
    ASSERT_NE(process, nullptr) << "the owner's child is not running";
    ASSERT_TRUE(owner->child.kill());
    EXPECT_EQ(::WaitForSingleObject(process, 60000), WAIT_OBJECT_0)
        << "the child outlived its owner";
    ::CloseHandle(process);
    // Draining the owner's events lets its stream end before the next kind starts.
    run(runtime_, collect(std::move(owner->events)));
  }
}

TEST_F(WindowsChildTest, TextThatIsNotUtf8IsAClearError) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {utf8(helper()),
       {"args", "fine", "bad \xff byte"},
       "failed to start " + utf8(helper()) + ": argument 3 is not valid UTF-8"},
      {utf8(helper()),
       {"args", "\xed\xa0\x80"},
       "failed to start " + utf8(helper()) + ": argument 2 is not valid UTF-8"},
      {"ffmpeg\xc3",
       {"-version"},
       "failed to start ffmpeg\xc3: the program name is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    ChildCommand command(c.program);
    for (const auto& arg : c.args) command.arg(arg);
    auto spawned = command.spawn();
    ASSERT_FALSE(spawned) << c.error;
    EXPECT_EQ(spawned.error(), c.error);
    auto probe = start_probe(c.program, c.args);
    ASSERT_FALSE(probe) << c.error;
    EXPECT_EQ(probe.error(), c.error);
  }
}

}  // namespace
}  // namespace corvelant::platform
