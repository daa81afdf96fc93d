/*
 * Defines the three conversion kinds, builds FFmpeg arguments from a kind and an output format,
 * and checks each request before handing it to run_ffmpeg. Each command entry forwards to
 * run_conversion with its kind. run_conversion checks the format key, looks up its container,
 * derives the output path and refuses an output that would replace the input. cancel_conversion
 * maps the command name back to its kind and derives the output path the same way, so the pair of
 * paths it hands to running_conversions() is the pair run_ffmpeg claimed.
 */
#include "src/commands.h"

#include "platform/bridge/invocation.h"
#include "src/running_conversions.h"

namespace corvelant::core {

// Each kind is a function-local static, built on the first call and kept at one address, so
// conversion_kind can return a pointer to it.
const ConversionKind& video_conversion() {
  // No suffix and no extra arguments, so "a/clip.mkv" with format "mp4" becomes "a/clip.mp4".
  static const ConversionKind kind{"convert_video", "", {}, "FFmpeg video conversion failed"};
  return kind;
}

const ConversionKind& audio_conversion() {
  static const ConversionKind kind{
      "convert_audio", "", {}, "FFmpeg audio conversion failed", /*audio_only=*/true};
  return kind;
}

const ConversionKind& audio_extraction() {
  // The "_audio" suffix makes the name differ from a plain audio conversion of the same input:
  // "a/clip.mp4" with "mp3" becomes "a/clip_audio.mp3", not "a/clip.mp3". "-vn" keeps video out of
  // the output.
  static const ConversionKind kind{
      "extract_audio_from_video", "_audio", {"-vn"}, "FFmpeg audio extraction failed"};
  return kind;
}

// Compares the exact command text against all three kinds; an unknown name gives nullptr, which
// cancel_conversion turns into an invalid-arguments failure.
const ConversionKind* conversion_kind(std::string_view command) {
  for (const ConversionKind* kind :
       {&video_conversion(), &audio_conversion(), &audio_extraction()}) {
    if (kind->command == command) return kind;
  }
  return nullptr;
}

std::vector<std::string> conversion_arguments(const ConversionKind& kind,
                                              const OutputFormat& format) {
  // Starts from a copy, so the shared static kind is never changed.
  std::vector<std::string> args = kind.extra_args;
  if (kind.audio_only) {
    // One audio stream, as the single-stream audio containers take it. A cover picture comes in
    // as a video stream marked as attached picture: where the container has a place for one, all
    // video streams are taken and then those that are real video ("V") dropped again, and the
    // pictures copied as they are. Elsewhere no video stream is taken at all.
    args.insert(args.end(), {"-map", "0:a:0"});
    // Example: convert_audio to "mp3" gives "-map 0:a:0 -map 0:v? -map -0:V? -c:v copy -f mp3",
    // while "wav" gives only "-map 0:a:0 -f wav". The "?" lets an input with no video stream still
    // be mapped.
    if (format.carries_cover_art) {
      args.insert(args.end(), {"-map", "0:v?", "-map", "-0:V?", "-c:v", "copy"});
    }
  }
  // The muxer comes from the table and not from the key, so "mkv" becomes "-f matroska" and "m4a"
  // becomes "-f ipod".
  args.insert(args.end(), {"-f", std::string(format.muxer)});
  return args;
}

platform::Task<ConversionResult> run_conversion(platform::WindowPtr window, std::string input_path,
                                                std::string output_format,
                                                const ConversionKind& kind, PathStyle style) {
  // Checked before the key is spliced into the output name, so a key such as "../x" is refused
  // outright.
  if (!format_key_is_safe(output_format, style)) {
    co_return platform::Failure<ConversionError>{
        ConversionError::message(std::string(kUnsafeFormatKey))};
  }
  // The lookup ignores ASCII case, but the output name takes the key exactly as given, so "MP4"
  // writes "clip.MP4".
  const OutputFormat* format = find_output_format(output_format);
  if (format == nullptr) {
    co_return platform::Failure<ConversionError>{
        ConversionError::message(std::string(kUnsupportedFormat))};
  }
  std::string output_path = derive_output_path(input_path, kind.name_suffix, output_format, style);
  // This needs the derived path, so it comes after derive_output_path. A video conversion of
  // "clip.mp4" to "mp4" yields the input's own path and is refused here.
  if (output_overwrites_input(input_path, output_path, style)) {
    co_return platform::Failure<ConversionError>{
        ConversionError::message(std::string(kOutputOverwritesInput))};
  }
  // None of the three early failures above claims an output or starts a process; only this call
  // does.
  co_return co_await run_ffmpeg(std::move(window), std::move(input_path), std::move(output_path),
                                conversion_arguments(kind, *format), kind.failure_message);
}

platform::Task<ConversionResult> convert_video(platform::WindowPtr window, std::string input_path,
                                               std::string output_format) {
  return run_conversion(std::move(window), std::move(input_path), std::move(output_format),
                        video_conversion());
}

platform::Task<ConversionResult> convert_audio(platform::WindowPtr window, std::string input_path,
                                               std::string output_format) {
  return run_conversion(std::move(window), std::move(input_path), std::move(output_format),
                        audio_conversion());
}

platform::Task<ConversionResult> extract_audio_from_video(platform::WindowPtr window,
                                                          std::string input_path,
                                                          std::string output_format) {
  return run_conversion(std::move(window), std::move(input_path), std::move(output_format),
                        audio_extraction());
}

platform::Task<platform::Status> cancel_conversion(std::string command, std::string input_path,
                                                   std::string output_format) {
  const ConversionKind* kind = conversion_kind(command);
  if (kind == nullptr) {
    co_return platform::fail(platform::invalid_args_text(
        "cancel_conversion", "command", "`" + command + "` is not a conversion command"));
  }
  // A request that could not have started a conversion has none to cancel.
  if (format_key_is_safe(output_format, kNativePathStyle) &&
      find_output_format(output_format) != nullptr) {
    // Uses kNativePathStyle, the same default that run_conversion uses for the real commands, so
    // the derived path matches the one the running conversion claimed.
    running_conversions().cancel(input_path, derive_output_path(input_path, kind->name_suffix,
                                                                output_format, kNativePathStyle));
  }
  // Also succeeds when the format is unusable and nothing could have been running.
  co_return platform::ok_status();
}

}  // namespace corvelant::core
