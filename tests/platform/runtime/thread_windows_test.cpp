// The Windows side of run_on_thread: the stack is reserved whole, the thread is named and a
// thread that cannot be had is a clear error.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime/thread.h"
#include "platform/runtime/windows/process_start.h"

namespace corvelant::platform {
namespace {

// The stack size asked for here; the thread's reserved span must be at least this large.
constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

// GetThreadDescription came with Windows 10 1607, as SetThreadDescription did.
std::wstring thread_name() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time rather than linked, so the test still loads where the function is
  // absent. The cast passes through a plain function pointer to turn the FARPROC into the right
  // signature.
  auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  // A text no thread is named, so the name check then fails and shows it.
  if (get == nullptr) return L"(no thread names here)";
  PWSTR name = nullptr;
  if (FAILED(get(::GetCurrentThread(), &name))) return {};
  // The name is copied before LocalFree, since GetThreadDescription's buffer must be freed by the
  // caller.
  std::wstring copy = name;
  ::LocalFree(name);
  return copy;
}

TEST(RunOnThreadTest, RunsOnANamedThreadWithAtLeastTheRequestedStackReserved) {
  std::thread::id ran_on;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  std::wstring name;
  auto started = run_on_thread("corvelant-generated-context", kEightMiB, [&] {
    ran_on = std::this_thread::get_id();
    ::GetCurrentThreadStackLimits(&low, &high);
    name = thread_name();
  });
  ASSERT_TRUE(started) << started.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The span between the limits is the reservation, which must cover the full request.
  EXPECT_GE(high - low, kEightMiB);
  // The same 15-character name as on POSIX is expected, so run_on_thread gives both systems a name
  // of the same length.
  EXPECT_EQ(name, L"corvelant-gener");
}

TEST(RunOnThreadTest, ReportsTheSystemErrorForAnImpossibleStack) {
  bool ran = false;
  // Half of the address range cannot be reserved, so the thread cannot be created.
  auto started = run_on_thread("corvelant-ctx", std::numeric_limits<std::size_t>::max() / 2,
                               [&] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  // The error must be the system's own message for the failure, not a generic text that contains
  // "system error".
  EXPECT_EQ(started.error().find("system error"), std::string::npos)
      << "the system's own text: " << started.error();
  // The body must not run when the thread could not start.
  EXPECT_FALSE(ran);
}

TEST(RunOnThreadTest, AnExceptionOfTheBodyReachesTheCaller) {
  EXPECT_THROW(
      (void)run_on_thread("corvelant-ctx", kEightMiB, [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace corvelant::platform
