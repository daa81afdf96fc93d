#pragma once

// The bodies of the program's own commands.

#include <string>
#include <vector>

#include "platform/plugins/app_handle.h"
#include "platform/runtime/task_runtime.h"
#include "src/ffmpeg_runner.h"
#include "src/output_format.h"
#include "src/output_path.h"

namespace corvelant::core {

inline constexpr std::string_view kOutputOverwritesInput =
    "The output file would overwrite the input file";
inline constexpr std::string_view kUnsafeFormatKey =
    "The output format must not contain a path separator or a NUL character";
inline constexpr std::string_view kUnsupportedFormat =
    "The output format is not one that can be written as a single media file";

// How one kind of conversion names its output and what it adds to FFmpeg's arguments.
struct ConversionKind {
  std::string_view command;
  std::string_view name_suffix;
  std::vector<std::string> extra_args;
  std::string_view failure_message;
  // Only audio, and a cover picture where the container has a place for one, reach the output.
  bool audio_only = false;
};

const ConversionKind& video_conversion();
const ConversionKind& audio_conversion();
const ConversionKind& audio_extraction();
// The kind that the command of this name runs, if any.
const ConversionKind* conversion_kind(std::string_view command);

// What goes to FFmpeg between the input and "-progress": the kind's own arguments, the streams an
// audio conversion keeps, and the muxer of `format` named outright, so that the output name never
// chooses one.
std::vector<std::string> conversion_arguments(const ConversionKind& kind,
                                              const OutputFormat& format);

// Refuses a format key that could move the output elsewhere or names no single-file container,
// and an output that would replace the input, then runs FFmpeg; `style` is the machine's own
// except in tests.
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
