#pragma once

// The command dispatcher: the shell's handler for every invocation not addressed to a plug-in.

#include <functional>
#include <string>

#include "platform/bridge/invocation.h"
#include "platform/runtime/task_runtime.h"
#include "src/ffmpeg_runner.h"

namespace corvelant::core {

// What each command does once its arguments are read; the program's own bodies, or stand-ins.
struct CommandBodies {
  using Conversion = std::function<platform::Task<ConversionResult>(
      platform::WindowPtr window, std::string input_path, std::string output_format)>;
  Conversion convert_video;
  Conversion convert_audio;
  Conversion extract_audio_from_video;
  // Names the conversion to stop by the command and the arguments that started it.
  std::function<platform::Task<platform::Status>(std::string command, std::string input_path,
                                                 std::string output_format)>
      cancel_conversion;
};

CommandBodies program_command_bodies();

// Starts one task on the invoking window's runtime for `convert_video`, `convert_audio`,
// `extract_audio_from_video` or `cancel_conversion` (the name compared byte for byte) and returns
// true; returns false for any other name without answering. The tasks run in the order of their
// invocations on the runtime's one sequence.
platform::CommandHandler make_command_dispatcher(CommandBodies bodies);

// The dispatcher with the program's own bodies.
bool dispatch_command(platform::Invocation&& invocation);

}  // namespace corvelant::core
