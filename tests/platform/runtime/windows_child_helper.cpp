// The child that the Windows process tests start: one mode per behaviour they look at, named by
// the first argument.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <string>

#include "platform/runtime/child_process.h"
#include "platform/runtime/task_runtime.h"
#include "platform/runtime/windows/process_start.h"

// CommandLineToArgvW; after windows.h, which the header above brings in.
#include <shellapi.h>

namespace {

using corvelant::platform::utf8_of;

void write(HANDLE to, const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char ch : bytes) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr || count < 2) return 2;
  const std::wstring mode = argv[1];
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);

  if (mode == L"args") {
    // One line per argument as its parsing gave it back, in hex so that no byte is ambiguous.
    for (int i = 2; i < count; ++i) write(out, hex(utf8_of(argv[i])) + "\n");
    return 0;
  }
  if (mode == L"where") {
    write(out, utf8_of(own_path()));
    return 0;
  }
  if (mode == L"console") {
    write(out, ::GetConsoleWindow() != nullptr ? "window" : "no window");
    return 0;
  }
  if (mode == L"lines") {
    write(out, "one\ntwo\r\n");
    write(err, "warn\n");
    write(out, "a\rb\r");
    write(out, "tail");
    write(err, "last err");
    return 3;
  }
  if (mode == L"flood") {
    // More than a pipe holds, on standard error first while standard output stays quiet.
    const std::string line(99, 'x');
    for (int i = 0; i < 2000; ++i) write(err, line + "\n");
    for (int i = 0; i < 2000; ++i) write(out, line + "\n");
    return 0;
  }
  if (mode == L"sleep") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (mode == L"owner") {
    // Starts a child of its own that never ends, says its process id and waits to be ended.
    corvelant::platform::TaskRuntime runtime(2);
    const std::string self = utf8_of(own_path());
    auto child = count > 2 && std::wstring(argv[2]) == L"probe"
                     ? [&] {
                         auto probe = corvelant::platform::start_probe(self, {"sleep"});
                         return probe ? probe->child.pid() : -1;
                       }()
                     : [&] {
                         auto spawned =
                             corvelant::platform::ChildCommand(self).arg("sleep").spawn();
                         return spawned ? spawned->child.pid() : -1;
                       }();
    write(out, std::to_string(child) + "\n");
    ::Sleep(INFINITE);
    return 0;
  }
  return 2;
}
