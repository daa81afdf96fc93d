#include "src/ffmpeg_runner.h"

#include <asio/this_coro.hpp>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/child_process.h"
#include "src/progress.h"
#include "src/progress_reader.h"
#include "src/running_conversions.h"

namespace corvelant::core {

namespace {

ConversionResult message(std::string_view text) {
  return platform::Failure<ConversionError>{ConversionError::message(std::string(text))};
}

// What was at the output path before FFmpeg started, so that only what this run wrote is removed
// after a cancel.
struct FileState {
  bool exists = false;
  std::filesystem::file_time_type modified{};
  std::uintmax_t size = 0;

  static FileState of(const std::filesystem::path& path) {
    FileState state;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return state;
    state.exists = true;
    state.modified = std::filesystem::last_write_time(path, error);
    state.size = std::filesystem::file_size(path, error);
    return state;
  }
  bool operator==(const FileState&) const = default;
};

void remove_partial_output(const std::filesystem::path& path, const FileState& before) {
  const FileState now = FileState::of(path);
  if (!now.exists || now == before) return;
  std::error_code error;
  std::filesystem::remove(path, error);
}

// Keeps a conversion registered for cancel requests for as long as the runner works on it.
class Registration {
 public:
  explicit Registration(asio::any_io_executor executor)
      : conversion_(running_conversions().add(std::move(executor))) {}
  ~Registration() { running_conversions().remove(conversion_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  RunningConversion& operator*() const { return *conversion_; }
  RunningConversion* operator->() const { return conversion_.get(); }

 private:
  std::shared_ptr<RunningConversion> conversion_;
};

// Lends the child to the registration while FFmpeg runs; takes it back before the handle goes.
class Attachment {
 public:
  Attachment(RunningConversion& conversion, platform::ChildHandle& child)
      : conversion_(conversion) {
    conversion_.attach(child);
  }
  ~Attachment() { conversion_.detach(); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  RunningConversion& conversion_;
};

}  // namespace

std::vector<std::string> ffmpeg_arguments(std::string_view input_path,
                                          const std::vector<std::string>& extra_args,
                                          std::string_view output_path) {
  std::vector<std::string> args{"-y", "-i", "file:" + std::string(input_path)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.emplace_back("-progress");
  args.emplace_back("pipe:1");
  args.push_back("file:" + std::string(output_path));
  return args;
}

platform::Task<bool> ffmpeg_available() {
  auto executor = co_await asio::this_coro::executor;
  // Named arguments rather than temporaries in the co_await (GCC 12 mishandles those).
  std::string program(kFfmpegProgram);
  std::vector<std::string> args{"-version"};
  const auto exit_code =
      co_await platform::run_for_exit_code(executor, std::move(program), std::move(args));
  co_return exit_code.has_value() && *exit_code == 0;
}

platform::Task<ConversionResult> run_ffmpeg(platform::WindowPtr window, std::string input_path,
                                            std::string output_path,
                                            std::vector<std::string> extra_args,
                                            std::string_view failure_message) {
  auto& app = window->app();
  const Registration conversion(app.runtime().executor());

  if (!co_await ffmpeg_available()) co_return message(kFfmpegNotFound);
  if (conversion->cancelled()) co_return message(kConversionCancelled);

  auto command = app.child_processes().command(std::string(kFfmpegProgram));
  for (auto& arg : ffmpeg_arguments(input_path, extra_args, output_path)) {
    command.arg(std::move(arg));
  }
  const std::filesystem::path output_file(output_path);
  const FileState before = FileState::of(output_file);

  auto spawned = command.spawn();
  if (!spawned) co_return message(spawned.error());
  platform::ChildHandle child = std::move(spawned->child);

  auto report = platform::make_one_shot<bool>(app.runtime().executor());
  auto slot = std::make_shared<ExitReportSlot>();
  slot->sender = std::move(report.sender);
  app.runtime().spawn(progress_reader(std::move(spawned->events), window, std::move(slot)));

  std::optional<bool> succeeded;
  {
    const Attachment attachment(*conversion, child);
    succeeded = co_await report.receiver.receive();
  }

  if (conversion->cancelled()) {
    remove_partial_output(output_file, before);
    co_return message(kConversionCancelled);
  }
  if (!succeeded.value_or(false)) co_return message(failure_message);

  auto emitted = window->emit(kProgressEvent, ProgressPayload{100, output_path}.to_json());
  if (!emitted) co_return message(emitted.error());
  co_return output_path;
}

}  // namespace corvelant::core
