/*
 * Routes the four program commands to handlers. Each handler reads string arguments from the
 * invocation, calls the matching CommandBodies function and answers the invocation once: reject on
 * a missing argument or a failed body, resolve otherwise. make_command_dispatcher keeps one shared
 * copy of the bodies for every handler task and starts each task on the window's runtime in
 * invocation order. dispatch_command builds that dispatcher once with the program's own bodies.
 */
#include "src/dispatch.h"

#include <memory>

#include "platform/plugins/app_handle.h"
#include "src/commands.h"

namespace corvelant::core {

namespace {

using platform::Invocation;
using platform::Json;
using platform::Task;
using Bodies = std::shared_ptr<const CommandBodies>;

// Reads `inputPath` before `outputFormat`, so when both are unusable the answer names `inputPath`.
Task<void> handle_conversion(Invocation invocation, std::string_view command,
                             CommandBodies::Conversion body) {
  // Taken first, because the body needs the window to reach the app's runtime and emit progress
  // events.
  auto window = invocation.window();
  auto input_path = invocation.string_arg(command, "inputPath");
  if (!input_path) {
    invocation.reject(Json(input_path.error()));
    co_return;
  }
  auto output_format = invocation.string_arg(command, "outputFormat");
  if (!output_format) {
    invocation.reject(Json(output_format.error()));
    co_return;
  }
  // The handler waits here until the body's task ends, whether the conversion succeeds, fails or
  // is cancelled.
  auto result = co_await body(std::move(window), std::move(input_path).value(),
                              std::move(output_format).value());
  if (result) {
    invocation.resolve(Json(std::move(result).value()));
  } else {
    // Sent through display(), so a Message error reaches the page with its fixed prefix.
    invocation.reject(Json(result.error().display()));
  }
}

Task<void> handle_convert_video(Invocation invocation, Bodies bodies) {
  co_await handle_conversion(std::move(invocation), "convert_video", bodies->convert_video);
}

Task<void> handle_convert_audio(Invocation invocation, Bodies bodies) {
  co_await handle_conversion(std::move(invocation), "convert_audio", bodies->convert_audio);
}

Task<void> handle_extract_audio_from_video(Invocation invocation, Bodies bodies) {
  co_await handle_conversion(std::move(invocation), "extract_audio_from_video",
                             bodies->extract_audio_from_video);
}

Task<void> handle_cancel_conversion(Invocation invocation, Bodies bodies) {
  constexpr std::string_view kCommand = "cancel_conversion";
  // Read in the order of keys, so the first missing one of command, inputPath and outputFormat is
  // the one the rejection names.
  std::string args[3];
  const std::string_view keys[3] = {"command", "inputPath", "outputFormat"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto arg = invocation.string_arg(kCommand, keys[i]);
    if (!arg) {
      invocation.reject(Json(arg.error()));
      co_return;
    }
    args[i] = std::move(arg).value();
  }
  auto cancelled = co_await bodies->cancel_conversion(std::move(args[0]), std::move(args[1]),
                                                      std::move(args[2]));
  if (cancelled) {
    // A successful cancel carries no value, so the invocation resolves with JSON null.
    invocation.resolve(Json(nullptr));
  } else {
    invocation.reject(Json(cancelled.error()));
  }
}

using Handler = Task<void> (*)(Invocation, Bodies);

struct Route {
  std::string_view name;
  Handler handler;
};

// Names are matched exactly and are all distinct, so the order of entries does not change which
// handler runs.
constexpr Route kRoutes[] = {
    {"extract_audio_from_video", handle_extract_audio_from_video},
    {"convert_audio", handle_convert_audio},
    {"convert_video", handle_convert_video},
    {"cancel_conversion", handle_cancel_conversion},
};

}  // namespace

CommandBodies program_command_bodies() {
  return CommandBodies{convert_video, convert_audio, extract_audio_from_video, cancel_conversion};
}

platform::CommandHandler make_command_dispatcher(CommandBodies bodies) {
  // The lambda and every handler task hold this one shared_ptr, so the bodies stay alive while any
  // task still runs.
  auto shared = std::make_shared<const CommandBodies>(std::move(bodies));
  return [shared](Invocation&& invocation) {
    for (const auto& route : kRoutes) {
      if (invocation.command() != route.name) continue;
      // Conversions and cancels are taken up in the order the page sent them: a conversion holds
      // its output before it first waits, so a cancel sent right behind it always finds it.
      auto& runtime = invocation.window()->app().runtime();
      // The command name and the window are read from the invocation before it is moved into the
      // task.
      runtime.spawn_in_order(route.handler(std::move(invocation), shared));
      return true;
    }
    return false;
  };
}

bool dispatch_command(platform::Invocation&& invocation) {
  // Built on the first call only; later calls reuse the same dispatcher and bodies.
  static const platform::CommandHandler dispatcher =
      make_command_dispatcher(program_command_bodies());
  return dispatcher(std::move(invocation));
}

}  // namespace corvelant::core
