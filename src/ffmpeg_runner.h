#pragma once

// Runs FFmpeg for one conversion: checks that it can be started, starts it through the
// child-process plug-in, lets the progress reader follow it and answers with the output path.

#include <string>
#include <string_view>
#include <vector>

#include "platform/plugins/app_handle.h"
#include "platform/runtime/task_runtime.h"
#include "platform/support/result.h"
#include "src/conversion_error.h"

namespace corvelant::core {

using ConversionResult = platform::Result<std::string, ConversionError>;

inline constexpr std::string_view kFfmpegProgram = "ffmpeg";
inline constexpr std::string_view kFfmpegNotFound =
    "FFmpeg not found. Please install FFmpeg to use this feature.";
inline constexpr std::string_view kConversionCancelled = "The conversion was cancelled";
inline constexpr std::string_view kOutputInUse =
    "Another conversion is already writing this output file";

// "-y", "-i", the input, the extra arguments, "-progress", "pipe:1", the file FFmpeg writes. Both
// paths go in with the "file:" protocol, so a name with a colon, a leading "-" or the shape of a
// URL is still just a local file to FFmpeg.
std::vector<std::string> ffmpeg_arguments(std::string_view input_path,
                                          const std::vector<std::string>& extra_args,
                                          std::string_view written_path);

class RunningConversion;

// Whether "ffmpeg -version" starts and ends with exit code 0; asked anew for every conversion.
// The probe is held by `conversion`, so cancelling the conversion or ending the program stops it.
platform::Task<bool> ffmpeg_available(RunningConversion& conversion);

// The output path once FFmpeg has ended with exit code 0, its file has taken the output name and
// the final event (100 with the output path) has been emitted; `failure_message` when FFmpeg
// fails. FFmpeg writes to a temporary file beside the output, so until it succeeds the output
// name keeps what stood there. A cancel request stops it and fails with kConversionCancelled;
// while one conversion holds an output file, another one for it fails with kOutputInUse.
platform::Task<ConversionResult> run_ffmpeg(platform::WindowPtr window, std::string input_path,
                                            std::string output_path,
                                            std::vector<std::string> extra_args,
                                            std::string_view failure_message);

}  // namespace corvelant::core
