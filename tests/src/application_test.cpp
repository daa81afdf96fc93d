#include "src/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace corvelant::core
