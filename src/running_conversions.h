#pragma once

// The FFmpeg conversions in progress. Each one holds its output name while it runs, has FFmpeg
// write to a temporary file beside it that takes the name only once FFmpeg has succeeded, can be
// cancelled by the request that started it, and is ended with the program.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/child_process.h"
#include "platform/runtime/held_file.h"
#include "platform/runtime/task_runtime.h"
#include "platform/support/result.h"

namespace corvelant::core {

// How long FFmpeg gets to act on "q" (finish its output and end) before it is killed.
inline constexpr std::chrono::milliseconds kCancelGrace{3000};

// One conversion, from its probe to the end of its FFmpeg process.
class RunningConversion : public std::enable_shared_from_this<RunningConversion> {
 public:
  RunningConversion(asio::any_io_executor executor, std::string input_path,
                    std::filesystem::path output_path, std::chrono::milliseconds grace);
  ~RunningConversion();
  RunningConversion(const RunningConversion&) = delete;
  RunningConversion& operator=(const RunningConversion&) = delete;

  const std::string& input_path() const { return input_path_; }
  bool cancelled() const;

  // Creates the file FFmpeg writes to: in the output's folder, hidden, with the output's
  // extension (the container itself is named to FFmpeg), and held by this process until it is
  // renamed or removed. Its path as UTF-8, or nothing when it cannot be created. Temporary files
  // of the same output that no running conversion holds (a killed program's) are removed first.
  std::optional<std::string> reserve_temporary();
  // Starts the probe that asks whether FFmpeg can be used, held like FFmpeg itself until
  // finished(): a cancel or the program's exit kills it, as it has no standard input for "q".
  platform::Result<platform::ProbeExit> start_probe(const std::string& program,
                                                    const std::vector<std::string>& args);
  // Starts FFmpeg unless the program is ending; a cancel that came before is carried out at once.
  platform::Result<platform::ChildEventStream> start(platform::ChildCommand& command);
  // The probe or FFmpeg has been seen to end: its handle goes, closing its standard input.
  void finished();
  // Gives the output name to what FFmpeg wrote, replacing what stood there, in one step.
  bool commit();
  // Removes the temporary file unless it became the output.
  void discard();

  // Asks FFmpeg to stop with its own "q" command, and kills it if it is still running after the
  // grace period (or at once when "q" cannot be written).
  void cancel();
  // The program is ending: FFmpeg is killed and waited for, and its temporary file removed.
  void end();

 private:
  void stop_locked();
  void drop_temporary_locked();

  asio::any_io_executor executor_;
  const std::string input_path_;
  const std::filesystem::path output_path_;
  const std::chrono::milliseconds grace_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  bool ended_ = false;
  std::optional<platform::ChildHandle> child_;
  // The file FFmpeg writes, for as long as it is ours.
  std::optional<platform::HeldFile> temporary_;
};

class RunningConversions {
 public:
  // A new conversion of `input_path` that holds `output_path`; nothing while another conversion
  // holds the same output file.
  std::shared_ptr<RunningConversion> claim(asio::any_io_executor executor,
                                           std::string_view input_path,
                                           std::string_view output_path);
  void release(const std::shared_ptr<RunningConversion>& conversion);
  // Cancels the conversion of `input_path` that holds `output_path`, if there is one.
  void cancel(std::string_view input_path, std::string_view output_path);
  // How long cancelled conversions get before they are killed (kCancelGrace unless changed).
  void set_grace(std::chrono::milliseconds grace);
  // Ends every conversion; the program is exiting.
  void end_all();

 private:
  std::mutex mutex_;
  std::chrono::milliseconds grace_{kCancelGrace};
  // By the output file each holds.
  std::map<std::string, std::shared_ptr<RunningConversion>, std::less<>> running_;
};

// The program's one set of running conversions; the process's exit ends them.
RunningConversions& running_conversions();

}  // namespace corvelant::core
