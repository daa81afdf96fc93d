#include "platform/runtime/windows/process_start.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/support/utf8.h"

namespace corvelant::platform::windows {

namespace {

std::atomic<DWORD> g_last_flags{0};

bool is_separator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool ends_with_exe(const std::wstring& name) {
  if (name.size() < 4) return false;
  const std::wstring tail = name.substr(name.size() - 4);
  return ::CompareStringOrdinal(tail.c_str(), 4, L".exe", 4, TRUE) == CSTR_EQUAL;
}

// "C:\..." or "\\server\..." (or "\\?\...").
bool is_absolute(const std::wstring& folder) {
  if (folder.size() >= 3 && folder[1] == L':' && is_separator(folder[2])) return true;
  return folder.size() >= 2 && is_separator(folder[0]) && is_separator(folder[1]);
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring join(std::wstring folder, const std::wstring& name) {
  if (!folder.empty() && !is_separator(folder.back())) folder += L'\\';
  return folder + name;
}

// A system call that fills a buffer and says how long the text is, or how long a buffer it
// needs when the one given is too short.
template <class Call>
std::wstring buffer_text(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const UINT length = call(text.data(), static_cast<UINT>(text.size()));
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(static_cast<std::size_t>(length) * 2);
  }
  return {};
}

std::wstring own_folder() {
  // GetModuleFileNameW cuts the path short without saying how long it is: grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() > 32768) return {};
    path.resize(path.size() * 2);
  }
  const auto last = path.find_last_of(L"\\/");
  return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

std::wstring environment_path() {
  const DWORD needed = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", value.data(), needed);
  value.resize(length < needed ? length : 0);
  return value;
}

// The job that holds every child. Its one handle is never closed: the system closes it when this
// process ends, however it ends, and with it ends every child still in the job.
HANDLE program_job() {
  static HANDLE const job = [] {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
      ::CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    ::DeleteProcThreadAttributeList(list);
    ::operator delete(list);
  }
};

}  // namespace

std::string system_error_text(DWORD error) {
  LPWSTR buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = utf8_of(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(error);
  return text;
}

Result<std::wstring> to_utf16(std::string_view text, std::string_view what) {
  auto wide = utf16_of(text);
  if (!wide) return fail(std::string(what) + " is not valid UTF-8");
  return std::move(*wide);
}

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  // Inside quotes, backslashes are literal except before a quote: a run of n of them before a
  // quote (or before the closing quote) must be written as 2n, and the quote itself as \".
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t ch : argument) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::vector<std::wstring> search_folders() {
  std::vector<std::wstring> folders;
  const auto add = [&](std::wstring folder) {
    if (!folder.empty()) folders.push_back(std::move(folder));
  };
  add(own_folder());
  add(buffer_text([](LPWSTR out, UINT size) { return ::GetSystemDirectoryW(out, size); }));
  add(buffer_text([](LPWSTR out, UINT size) { return ::GetWindowsDirectoryW(out, size); }));
  const std::wstring path = environment_path();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    // A PATH entry may be quoted as a whole, to hold a ";".
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (is_absolute(folder)) folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders;
}

std::optional<std::wstring> find_program(const std::wstring& program) {
  if (program.empty()) return std::nullopt;
  const std::wstring name = ends_with_exe(program) ? program : program + L".exe";
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (is_file(name)) return name;
    return std::nullopt;
  }
  for (const auto& folder : search_folders()) {
    auto candidate = join(folder, name);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<CommandLine> command_line_for(const std::string& program,
                                     const std::vector<std::string>& args) {
  auto wide_program = to_utf16(program, "the program name");
  if (!wide_program) return fail(std::move(wide_program).error());
  auto found = find_program(*wide_program);
  if (!found) {
    return fail("no " + program +
                ".exe in the program's folder, the system folders or the folders of PATH");
  }
  CommandLine line;
  line.application = *found;
  // The first word is parsed by other rules (up to the next quote, no escapes); a Windows path
  // cannot hold a quote, so quoting it whole is always right.
  line.command_line = L"\"" + *found + L"\"";
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto wide = to_utf16(args[i], "argument " + std::to_string(i + 1));
    if (!wide) return fail(std::move(wide).error());
    line.command_line += L' ';
    line.command_line += quote_argument(*wide);
  }
  // The system's own limit on a command line, terminator included.
  if (line.command_line.size() >= 32767) return fail("the command line is too long");
  return line;
}

Result<StartedProcess> start_process(const StartRequest& request) {
  HANDLE job = program_job();
  if (job == nullptr) return fail("no job object: " + system_error_text(::GetLastError()));

  std::vector<HANDLE> inherited;
  for (HANDLE handle : {request.stdin_handle, request.stdout_handle, request.stderr_handle}) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // The list takes each handle once.
    bool seen = false;
    for (HANDLE listed : inherited) seen = seen || listed == handle;
    if (!seen) inherited.push_back(handle);
  }

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attributes;
  {
    auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::operator new(size));
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      const DWORD error = ::GetLastError();
      ::operator delete(list);
      return fail(system_error_text(error));
    }
    attributes.reset(list);
  }
  if (!inherited.empty() &&
      !::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
    return fail(system_error_text(::GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = request.stdin_handle;
  startup.StartupInfo.hStdOutput = request.stdout_handle;
  startup.StartupInfo.hStdError = request.stderr_handle;
  startup.lpAttributeList = attributes.get();

  // Suspended until it is in the job, so not even a child it starts at once escapes it.
  const DWORD flags = request.flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  std::wstring command_line = request.command_line;  // CreateProcessW may write into it
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(request.application.c_str(), command_line.data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    return fail(system_error_text(::GetLastError()));
  }
  g_last_flags = flags;
  if (!::AssignProcessToJobObject(job, info.hProcess)) {
    // A child outside the job could outlive this program: never let it run.
    const DWORD error = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return fail("could not keep the child with this program: " + system_error_text(error));
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  return StartedProcess{info.hProcess, info.dwProcessId};
}

DWORD last_creation_flags() { return g_last_flags; }

}  // namespace corvelant::platform::windows
