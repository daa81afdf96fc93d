#include "src/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <set>
#include <thread>

#include "manifest/application_context.h"

namespace corvelant::core {
namespace {

using ::testing::ExitedWithCode;

// The whole of standard error is the context thread's report: the shell never started, so no
// window was made and GTK never spoke.
TEST(StartupDeathTest, AFailingContextEndsWith101AndItsReportBeforeAnyWindow) {
  EXPECT_EXIT(run_application_with([]() -> platform::Result<platform::ApplicationContext> {
                return platform::fail("the icon would not decode");
              }),
              ExitedWithCode(101),
              ::testing::Eq("failed to build the application context: the icon would not decode\n"
                            "the generated application context failed during its creation\n"));
}

TEST(StartupDeathTest, AShellThatCannotRunEndsWith101AndItsReport) {
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run_application_with(manifest::context_thread_entry);
      },
      ExitedWithCode(101),
      ::testing::HasSubstr("error while running the application: cannot open the display"));
}

void throw_out_of_memory() { throw std::bad_alloc(); }
// Calls `f` where no exception may pass, as a destructor does.
void call_where_nothing_may_throw(void (*f)()) noexcept { f(); }

// Out of memory while an exception already unwinds ends in std::terminate; that too ends with a
// report and exit code 101.
TEST(StartupDeathTest, AnExceptionThatCannotBeCaughtEndsWith101AndItsReport) {
  EXPECT_EXIT(run_application_with([]() -> platform::Result<platform::ApplicationContext> {
                call_where_nothing_may_throw(throw_out_of_memory);
                return platform::fail("not reached");
              }),
              ExitedWithCode(101),
              ::testing::Eq("fatal error: error while running the application: std::bad_alloc\n"));
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

#ifdef __NR_clone3
// Sets a filter on thread creation for this thread and, with `flags`, others: clone3 reports that
// it does not exist, so the C library falls back to clone, and clone for a thread gets `verdict`.
// Starting processes still works. Gives what the seccomp call gave back.
long filter_new_threads(std::uint32_t verdict, unsigned flags) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      // The flags are the first argument; CLONE_THREAD lies in their low word.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, verdict),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

// From now on this process can start no thread, as when the system has no room for another
// one's stack.
bool forbid_new_threads() {
  return filter_new_threads(SECCOMP_RET_ERRNO | EAGAIN, SECCOMP_FILTER_FLAG_TSYNC) == 0;
}

// From now on the first `allowed` threads that this process starts come into being and every later
// one fails with EAGAIN, as when the system runs out of room for threads part-way through. The
// kernel asks a supervisor thread about each thread the process starts; the supervisor starts
// before the filter, which binds only the thread that sets it and the threads that one starts, so
// nobody is asked about the supervisor's own calls.
bool fail_threads_after(int allowed) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  std::thread([channel = channel[0], allowed] {
    int listener = -1;
    if (::read(channel, &listener, sizeof listener) != sizeof listener) return;
    int started = 0;
    for (;;) {
      seccomp_notif request{};
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        if (errno == EINTR || errno == ENOENT) continue;
        return;
      }
      seccomp_notif_resp response{};
      response.id = request.id;
      if (started < allowed) {
        ++started;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      } else {
        response.error = -EAGAIN;
      }
      (void)::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }).detach();

  const int listener = static_cast<int>(
      filter_new_threads(SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER));
  return listener >= 0 && ::write(channel[1], &listener, sizeof listener) == sizeof listener;
}

// The threads that start-up itself starts, in order: the context thread, then the task runtime's
// workers, one per core and at least two.
std::size_t startup_threads() {
  return 1 + std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Whichever of start-up's threads cannot be started, the process ends with its report and 101,
// and never waits for the threads that did start.
TEST(StartupDeathTest, AThreadThatCannotStartAtAnyPointEndsWith101AndItsReport) {
  const std::size_t last = startup_threads();
  for (const std::size_t failing : std::set<std::size_t>{1, 2, 3, last / 2 + 1, last}) {
    SCOPED_TRACE("thread " + std::to_string(failing) + " of " + std::to_string(last));
    const std::string step = failing == 1 ? "unable to create thread with 8MiB stack: "
                                          : "error while running the application: ";
    EXPECT_EXIT(
        {
          unsetenv("DISPLAY");
          unsetenv("WAYLAND_DISPLAY");
          // A start-up that hangs fails here instead of waiting out the test's own time limit.
          ::alarm(120);
          if (!fail_threads_after(static_cast<int>(failing) - 1)) std::_Exit(2);
          run_application_with(manifest::context_thread_entry);
        },
        ExitedWithCode(101),
        ::testing::AllOf(::testing::StartsWith("fatal error: " + step),
                         ::testing::HasSubstr("Resource temporarily unavailable")));
  }
}

// The shell's task runtime cannot start its threads once the context is built: the start-up
// still ends with its report and exit code 101, not with an exception leaving main.
TEST(StartupDeathTest, AShellWhoseThreadsCannotStartEndsWith101AndItsReport) {
  EXPECT_EXIT(
      run_application_with([]() -> platform::Result<platform::ApplicationContext> {
        auto context = manifest::context_thread_entry();
        if (!forbid_new_threads()) std::_Exit(2);
        return context;
      }),
      ExitedWithCode(101),
      ::testing::AllOf(::testing::HasSubstr("fatal error: error while running the application: "),
                       ::testing::HasSubstr("Resource temporarily unavailable"),
                       ::testing::Not(::testing::HasSubstr("terminate called"))));
}
#endif

}  // namespace
}  // namespace corvelant::core
