// What holds a file on Windows: the creating handle, in this process or another, and the handle
// of a program writing the file by name as FFmpeg does; names that differ only in letter case
// are one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/runtime/held_file.h"
#include "tests/platform/runtime/held_file_test_support.h"

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileFolder;

constexpr const wchar_t* kChildHolds = L"CORVELANT_TEST_HOLD";

bool wanted_all(std::string_view) { return true; }

// Opens `path` as FFmpeg's file protocol opens its output.
int open_as_ffmpeg(const fs::path& path) {
  return ::_wsopen(path.c_str(), _O_CREAT | _O_WRONLY | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                   _S_IREAD | _S_IWRITE);
}

TEST(HeldFileWindowsTest, NamesThatDifferOnlyInCaseAreOneFile) {
  FileFolder folder("case");
  auto held = HeldFile::create(folder.path() / L".Song.corvelant-abcd1234.MP3");
  ASSERT_TRUE(held);
  auto second = HeldFile::create(folder.path() / L".song.corvelant-abcd1234.mp3");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), HeldFile::Refusal::NameTaken);

  struct Case {
    std::string a, b;
    bool same;
  };
  for (const auto& c : {Case{"Song.MP3", "song.mp3", true},
                        Case{"C:\\Media\\Clip.MKV", "c:\\media\\clip.mkv", true},
                        Case{"\xC3\x89t\xC3\xA9.wav", "\xC3\xA9T\xC3\x89.WAV", true},  // Été, éTÉ
                        Case{"song.mp3", "song.mp4", false}}) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(file_name_key(c.a) == file_name_key(c.b), c.same);
  }
  // The file system agrees on the non-ASCII pair.
  std::ofstream(folder.path() / L"\u00C9t\u00E9.wav") << "RIFF";
  EXPECT_TRUE(
      fs::equivalent(folder.path() / L"\u00C9t\u00E9.wav", folder.path() / L"\u00E9T\u00C9.WAV"));
}

// FFmpeg opens the held file by name to write it, sharing only reading and writing; while it has
// the file open, no clear-up takes it, even once the holder has let go.
TEST(HeldFileWindowsTest, AWriterOpeningItAsFfmpegDoesKeepsItBusy) {
  FileFolder folder("writer");
  auto held = HeldFile::create(folder.path() / "out.tmp");
  ASSERT_TRUE(held);
  const int fd = open_as_ffmpeg(held->path());
  ASSERT_GE(fd, 0) << "FFmpeg could not open the held file";
  ASSERT_EQ(::_write(fd, "data", 4), 4);
  remove_free_files(folder.path(), wanted_all);
  EXPECT_TRUE(fs::exists(held->path()));
  { HeldFile gone = std::move(held).value(); }
  remove_free_files(folder.path(), wanted_all);
  EXPECT_TRUE(fs::exists(folder.path() / "out.tmp")) << "cleared while being written";
  ::_close(fd);
  remove_free_files(folder.path(), wanted_all);
  EXPECT_FALSE(fs::exists(folder.path() / "out.tmp"));
}

// Not a test of its own: the other process that the tests below start, holding the file named
// in its environment until it is killed.
TEST(HeldFileChild, DISABLED_HoldsUntilKilled) {
  const wchar_t* path = ::_wgetenv(kChildHolds);
  if (path == nullptr) GTEST_SKIP() << "started only by another test";
  auto held = HeldFile::create(path);
  std::puts(held ? "held" : "refused");
  std::fflush(stdout);
  ::Sleep(INFINITE);
}

// This test program again, running HeldFileChild.DISABLED_HoldsUntilKilled on `path` (or idling
// when `path` is empty), with handle inheritance on; terminated when it goes out of scope.
class ChildHolder {
 public:
  explicit ChildHolder(const fs::path& path) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=HeldFileChild.DISABLED_HoldsUntilKilled"
                           L" --gtest_also_run_disabled_tests";
    ::SetEnvironmentVariableW(kChildHolds, path.empty() ? nullptr : path.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    ::CreatePipe(&read_end_, &write_end, &inherit, 0);
    ::SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
      process_ = info.hProcess;
      ::CloseHandle(info.hThread);
    }
    ::CloseHandle(write_end);
    ::SetEnvironmentVariableW(kChildHolds, nullptr);
  }
  ~ChildHolder() {
    kill();
    ::CloseHandle(read_end_);
  }
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;

  bool started() const { return process_ != nullptr; }
  // The child's verdict line ("held" or "refused"), or what it printed before its output ended.
  std::string verdict() {
    std::string text;
    char ch;
    DWORD got = 0;
    while (::ReadFile(read_end_, &ch, 1, &got, nullptr) && got == 1) {
      if (ch == '\n') {
        if (text == "held" || text == "refused") return text;
        text.clear();
      } else if (ch != '\r') {
        text += ch;
      }
    }
    return text;
  }
  // Ends it at once, as a crash or the task manager would, and waits until it has gone.
  void kill() {
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 9);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
  HANDLE read_end_ = nullptr;
};

// Two instances of the program: the second cannot take or clear the first one's file while the
// first lives, and clears it once the first has been killed outright.
TEST(HeldFileWindowsTest, AnotherProcesssFileIsFreeOnlyOnceItIsKilled) {
  FileFolder folder("process");
  const auto path = folder.path() / L".clip.corvelant-k1ll3d00.mkv";
  ChildHolder other(path);
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.verdict(), "held");

  auto mine = HeldFile::create(path);
  ASSERT_FALSE(mine);
  EXPECT_EQ(mine.error(), HeldFile::Refusal::NameTaken);
  remove_free_files(folder.path(), wanted_all);
  EXPECT_TRUE(fs::exists(path));

  other.kill();
  EXPECT_TRUE(fs::exists(path)) << "a killed holder removes nothing";
  remove_free_files(folder.path(), wanted_all);
  EXPECT_FALSE(fs::exists(path));
}

// A child started while the file is held, with handle inheritance on as the runtime's children
// have it, does not keep the file held once this process lets go.
TEST(HeldFileWindowsTest, AChildInheritsNoHold) {
  FileFolder folder("inherit");
  auto held = HeldFile::create(folder.path() / "out.tmp");
  ASSERT_TRUE(held);
  // Told to hold a file in a missing folder, the child only refuses and then idles.
  ChildHolder child(folder.path() / "missing" / "x.tmp");
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.verdict(), "refused");
  { HeldFile gone = std::move(held).value(); }
  remove_free_files(folder.path(), wanted_all);
  EXPECT_FALSE(fs::exists(folder.path() / "out.tmp"));
}

}  // namespace
}  // namespace corvelant::platform
