#include "platform/runtime/thread.h"

#include <exception>

#include "platform/runtime/windows/process_start.h"

namespace corvelant::platform {

namespace {

// Cut as on Linux, so the name reads the same in either system's tools.
constexpr std::size_t kMaxThreadName = 15;

struct ThreadStart {
  std::wstring name;
  const std::function<void()>* body;
  std::exception_ptr escaped;
};

// SetThreadDescription came with Windows 10 1607; looked up, so an older system merely leaves the
// thread unnamed.
void name_this_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(::GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_main(LPVOID argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  name_this_thread(start->name);
  try {
    (*start->body)();
  } catch (...) {
    start->escaped = std::current_exception();
  }
  return 0;
}

}  // namespace

Status run_on_thread(const std::string& name, std::size_t stack_size,
                     const std::function<void()>& body) {
  auto wide_name = windows::to_utf16(name.substr(0, kMaxThreadName), "the thread name");
  ThreadStart start{wide_name ? *wide_name : std::wstring(), &body, nullptr};
  // The whole stack is reserved at creation, not merely committed as it grows: a stack that
  // cannot be had fails here, not in the middle of the body.
  HANDLE thread = ::CreateThread(nullptr, stack_size, thread_main, &start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(windows::system_error_text(::GetLastError()));
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  // The body behaves as if it had run on the calling thread: what it threw goes on from here.
  if (start.escaped) std::rethrow_exception(start.escaped);
  return ok_status();
}

}  // namespace corvelant::platform
