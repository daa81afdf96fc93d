// A stand-in for ffmpeg.exe in the Windows conversion tests, where no real FFmpeg can be had. It
// takes the arguments the runner gives FFmpeg ("-y", "-i", "file:<input>", extras, "-progress",
// "pipe:1", "file:<output>"), answers "-version", and opens its output as FFmpeg's file protocol
// does (_wsopen, create and truncate, sharing reading and writing only). How it behaves is picked
// by the input's file name, so conversions running at once can each behave their own way:
//   a name with "fail"   writes some progress and ends with exit code 1;
//   a name with "hang"   writes part of its output and some progress, then waits for "q" on its
//                        standard input and ends with 0 (as FFmpeg does), or for ever when the
//                        name also has "deaf";
//   any other name       writes progress lines, the output ("converted " and the input's bytes)
//                        and ends with 0.
// CORVELANT_STAND_IN_PROBE=fail makes "-version" end with exit code 1. CORVELANT_STAND_IN_LOG
// names a file that gets one line per argument (UTF-8) and "written <output>" once the output is
// complete.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8_of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD size = ::GetEnvironmentVariableW(name, buffer, 4096);
  return size > 0 && size < 4096 ? std::wstring(buffer, size) : std::wstring();
}

void append_line(const std::wstring& log, const std::string& line) {
  if (log.empty()) return;
  if (FILE* out = ::_wfopen(log.c_str(), L"ab")) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fclose(out);
  }
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

std::wstring without_protocol(const std::wstring& arg) {
  return arg.rfind(L"file:", 0) == 0 ? arg.substr(5) : arg;
}

std::string read_all(const std::wstring& path) {
  std::string bytes;
  if (FILE* in = ::_wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, in)) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

bool write_all(int fd, const std::string& bytes) {
  return ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

// Reads standard input until a "q" comes; false when it ends first.
bool wait_for_q() {
  for (int ch; (ch = std::fgetc(stdin)) != EOF;) {
    if (ch == 'q') return true;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == L"-version") {
    say("ffmpeg version stand-in\n");
    return environment(L"CORVELANT_STAND_IN_PROBE") == L"fail" ? 1 : 0;
  }
  const std::wstring log = environment(L"CORVELANT_STAND_IN_LOG");
  for (const auto& arg : args) append_line(log, utf8_of(arg));
  if (args.size() < 3 || args[1] != L"-i") return 2;
  const std::wstring input = without_protocol(args[2]);
  const std::wstring output = without_protocol(args.back());
  const std::wstring name = input.substr(input.find_last_of(L"\\/") + 1);
  const auto has = [&](const wchar_t* part) { return name.find(part) != std::wstring::npos; };

  std::fputs("Input #0, wav, from 'input':\n  Duration: 00:00:04.00, start: 0.000000\n", stderr);
  if (has(L"fail")) {
    say("out_time=00:00:01.000000\nprogress=continue\n");
    std::fputs("Conversion failed!\n", stderr);
    return 1;
  }
  const int fd = ::_wsopen(output.c_str(), _O_CREAT | _O_WRONLY | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                           _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    std::fputs("could not open the output\n", stderr);
    return 1;
  }
  if (has(L"hang")) {
    const bool ok = write_all(fd, "partial");
    say("out_time=00:00:01.000000\nprogress=continue\n");
    if (has(L"deaf")) ::Sleep(INFINITE);
    const bool asked = wait_for_q();
    ::_close(fd);
    return ok && asked ? 0 : 1;
  }
  say("out_time=00:00:01.000000\nprogress=continue\n");
  say("out_time=00:00:03.000000\nprogress=continue\n");
  const bool ok = write_all(fd, "converted " + read_all(input));
  ::_close(fd);
  if (!ok) return 1;
  say("out_time=00:00:04.000000\nprogress=end\n");
  append_line(log, "written " + utf8_of(output));
  return 0;
}
