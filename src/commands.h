#pragma once

// The bodies of the program's own commands.

#include <string>

#include "platform/plugins/app_handle.h"
#include "platform/runtime/task_runtime.h"
#include "src/ffmpeg_runner.h"
#include "src/output_path.h"

namespace corvelant::core {

inline constexpr std::string_view kOutputOverwritesInput =
    "The output file would overwrite the input file";
inline constexpr std::string_view kUnsafeFormatKey =
    "The output format must not contain a path separator or a NUL character";

// How one kind of conversion names its output and what it adds to FFmpeg's arguments.
struct ConversionKind {
  std::string_view command;
  std::string_view name_suffix;
  std::vector<std::string> extra_args;
  std::string_view failure_message;
};

const ConversionKind& video_conversion();
const ConversionKind& audio_conversion();
const ConversionKind& audio_extraction();
// The kind that the command of this name runs, if any.
const ConversionKind* conversion_kind(std::string_view command);

// Refuses a format key that could move the output elsewhere and an output that would replace the
// input, then runs FFmpeg; `style` is the machine's own except in tests.
platform::Task<ConversionResult> run_conversion(platform::WindowPtr window, std::string input_path,
                                                std::string output_format,
                                                const ConversionKind& kind,
                                                PathStyle style = kNativePathStyle);

platform::Task<ConversionResult> convert_video(platform::WindowPtr window, std::string input_path,
                                               std::string output_format);
platform::Task<ConversionResult> convert_audio(platform::WindowPtr window, std::string input_path,
                                               std::string output_format);
platform::Task<ConversionResult> extract_audio_from_video(platform::WindowPtr window,
                                                          std::string input_path,
                                                          std::string output_format);

// Stops the conversion that the command `command` started with these arguments, if it still runs;
// that call then fails with kConversionCancelled and no other conversion is touched. Fails only
// when `command` names no conversion command.
platform::Task<platform::Status> cancel_conversion(std::string command, std::string input_path,
                                                   std::string output_format);

}  // namespace corvelant::core
