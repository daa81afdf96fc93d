// POSIX by nature (pthread attributes and names): thread_windows_test.cpp is its Windows
// counterpart.
#include <alloca.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/runtime/thread.h"

namespace corvelant::platform {
namespace {

// The stack size asked for in these tests; run_on_thread must give at least this much.
constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(RunOnThreadTest, RunsOnANamedThreadWithAtLeastTheRequestedStack) {
  std::thread::id ran_on;
  std::size_t stack = 0;
  char name[32] = {};
  auto started = run_on_thread("corvelant-generated-context", kEightMiB, [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attributes;
    // An ASSERT inside the body only returns from the lambda; the outer checks then see unset
    // values.
    ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
    ::pthread_attr_getstacksize(&attributes, &stack);
    ::pthread_attr_destroy(&attributes);
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    // Far more than the 1 MiB a main thread may have on other systems.
    auto* deep = static_cast<volatile char*>(alloca(6 * 1024 * 1024));
    // Writes one byte per 4 KiB page across the 6 MiB, so every page of the deep frame is touched
    // and a smaller stack would fault here.
    for (std::size_t i = 0; i < 6 * 1024 * 1024; i += 4096) deep[i] = 1;
  });
  ASSERT_TRUE(started) << started.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kEightMiB);
  // Linux allows thread names of 16 bytes including the terminator, so only the first 15
  // characters of the requested name remain.
  EXPECT_STREQ(name, "corvelant-gener");
}

TEST(RunOnThreadTest, ReportsTheSystemErrorForAnImpossibleStack) {
  struct Case {
    std::size_t stack;
    const char* error;
  } cases[] = {
      {std::numeric_limits<std::size_t>::max() / 2, "Resource temporarily unavailable"},
      {1, "Invalid argument"},
  };
  for (const auto& c : cases) {
    bool ran = false;
    auto started = run_on_thread("corvelant-ctx", c.stack, [&] { ran = true; });
    ASSERT_FALSE(started) << c.stack;
    EXPECT_EQ(started.error(), c.error);
    // A failed start never runs the body.
    EXPECT_FALSE(ran);
  }
}

TEST(RunOnThreadTest, AnExceptionOfTheBodyReachesTheCaller) {
  // The exception thrown on the new thread is rethrown to the caller of run_on_thread.
  EXPECT_THROW(
      (void)run_on_thread("corvelant-ctx", kEightMiB, [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace corvelant::platform
