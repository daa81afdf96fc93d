#pragma once

// How a Windows child is found and started: the program search, the command line its own argument
// parsing turns back into our argument list, and CreateProcessW with only the child's own handles
// inherited and the child put into the job that ends it with this program.

// Lean: the full windows.h brings in the old winsock.h, which Asio's winsock2.h cannot follow.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.h"
#include "platform/support/wide_text.h"

namespace corvelant::platform::windows {

// The conversion runs with no console window; the probe with the default flags, as a program
// started by hand would be.
inline constexpr DWORD kConversionFlags = CREATE_NO_WINDOW;
inline constexpr DWORD kProbeFlags = 0;

std::string system_error_text(DWORD error);

// UTF-16 for the system; fails with a clear text naming `what` when `text` is not valid UTF-8.
Result<std::wstring> to_utf16(std::string_view text, std::string_view what);

// `argument` as it must stand in a command line so that CommandLineToArgvW and the C runtime's
// parsing give it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

// The folders looked in for a program name without a folder, in order: this program's own
// folder, the system folder, the Windows folder, then each absolute folder of PATH. The current
// folder never is, and neither is a relative PATH entry, which would name it in disguise.
std::vector<std::wstring> search_folders();

// The full path of `program` (".exe" appended unless it ends so), or nothing. A name with a
// folder in it is taken as it stands.
std::optional<std::wstring> find_program(const std::wstring& program);

struct CommandLine {
  std::wstring application;  // the full path of the program
  std::wstring command_line;
};
Result<CommandLine> command_line_for(const std::string& program,
                                     const std::vector<std::string>& args);

struct StartRequest {
  std::wstring application;
  std::wstring command_line;
  DWORD flags = 0;
  // Inheritable handles; the child inherits these and nothing else. Null ones are left out.
  HANDLE stdin_handle = nullptr;
  HANDLE stdout_handle = nullptr;
  HANDLE stderr_handle = nullptr;
};

struct StartedProcess {
  HANDLE process;
  DWORD pid;
};

// Starts the child suspended, puts it into the program's job and lets it run. The flags it was
// created with are `request.flags` plus what starting it this way needs.
Result<StartedProcess> start_process(const StartRequest& request);

// The flags of the last process start_process created, for tests to see what a child got.
DWORD last_creation_flags();

}  // namespace corvelant::platform::windows
