#include "src/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "manifest/application_context.h"
#include "platform/builder.h"
#include "platform/plugins/plugins.h"
#include "platform/runtime/thread.h"
#include "platform/support/logger.h"
#include "src/dispatch.h"

namespace corvelant::core {

namespace {
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kStartupFailure = 101;

[[noreturn]] void fatal(const std::string& report) {
  std::fprintf(stderr, "fatal error: %s\n", report.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

// An exception that nothing can catch (one thrown while another unwinds, as a library's
// destructor that allocates does when memory runs out) still ends with a report, not an abort.
// Nothing here allocates: memory may be what ran out.
[[noreturn]] void report_termination() {
  const char* what = "an unknown error";
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  std::fputs("fatal error: error while running the application: ", stderr);
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}
}  // namespace

void run_application() { run_application_with(manifest::context_thread_entry); }

namespace {

void start_and_run(const ContextEntry& context_entry) {
  platform::init_logger_from_env();

  auto builder = platform::Builder::create_default();
  builder.plugin(platform::make_opener_plugin())
      .plugin(platform::make_fs_plugin())
      .plugin(platform::make_shell_plugin())
      .plugin(platform::make_dialog_plugin())
      .command_handler(dispatch_command);

  std::optional<platform::ApplicationContext> context;
  auto started = platform::run_on_thread("gen-app-context", kContextThreadStack, [&] {
    auto built = [&]() -> platform::Result<platform::ApplicationContext> {
      try {
        return context_entry();
      } catch (const std::exception& e) {
        return platform::fail(e.what());
      }
    }();
    if (!built) {
      std::fprintf(stderr, "failed to build the application context: %s\n", built.error().c_str());
      std::fputs("the generated application context failed during its creation\n", stderr);
      std::fflush(stderr);
      std::_Exit(kStartupFailure);
    }
    context.emplace(std::move(built).value());
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());

  auto ran = std::move(builder).run(std::move(*context));
  if (!ran) fatal("error while running the application: " + ran.error());
}

}  // namespace

void run_application_with(const ContextEntry& context_entry) {
  // Whatever fails on the way, no exception leaves main: every failure ends with a report.
  std::set_terminate(report_termination);
  try {
    start_and_run(context_entry);
  } catch (const std::exception& e) {
    fatal(std::string("error while running the application: ") + e.what());
  } catch (...) {
    fatal("error while running the application: an unknown error");
  }
}

}  // namespace corvelant::core
