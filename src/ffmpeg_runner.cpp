#include "src/ffmpeg_runner.h"

#include <memory>
#include <optional>

#include "platform/plugins/child_process_plugin.h"
#include "platform/runtime/child_process.h"
#include "src/progress.h"
#include "src/progress_reader.h"
#include "src/running_conversions.h"

namespace corvelant::core {

namespace {

ConversionResult message(std::string_view text) {
  return platform::Failure<ConversionError>{ConversionError::message(std::string(text))};
}

// Holds the output file for one conversion while the runner works on it: registered for cancel
// requests and the program's exit, its temporary file removed on every way out but success.
class Claim {
 public:
  Claim(asio::any_io_executor executor, std::string_view input_path, std::string_view output_path)
      : conversion_(running_conversions().claim(std::move(executor), input_path, output_path)) {}
  ~Claim() {
    if (!conversion_) return;
    conversion_->discard();
    running_conversions().release(conversion_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  explicit operator bool() const { return conversion_ != nullptr; }
  RunningConversion* operator->() const { return conversion_.get(); }
  RunningConversion& operator*() const { return *conversion_; }

 private:
  std::shared_ptr<RunningConversion> conversion_;
};

}  // namespace

std::vector<std::string> ffmpeg_arguments(std::string_view input_path,
                                          const std::vector<std::string>& extra_args,
                                          std::string_view written_path) {
  std::vector<std::string> args{"-y", "-i", "file:" + std::string(input_path)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.emplace_back("-progress");
  args.emplace_back("pipe:1");
  args.push_back("file:" + std::string(written_path));
  return args;
}

platform::Task<bool> ffmpeg_available(RunningConversion& conversion) {
  auto probe = conversion.start_probe(std::string(kFfmpegProgram), {"-version"});
  if (!probe) co_return false;
  const auto exit_code = co_await probe->wait();
  conversion.finished();
  co_return exit_code.has_value() && *exit_code == 0;
}

platform::Task<ConversionResult> run_ffmpeg(platform::WindowPtr window, std::string input_path,
                                            std::string output_path,
                                            std::vector<std::string> extra_args,
                                            std::string_view failure_message) {
  auto& app = window->app();
  // Claimed before anything is waited for: a cancel that the page sent right behind this request
  // runs only once this one first waits, and finds the conversion by this claim.
  const Claim conversion(app.runtime().executor(), input_path, output_path);
  if (!conversion) co_return message(kOutputInUse);

  // A probe that never ends is killed by a cancel, which then answers, not the failed probe.
  const bool available = co_await ffmpeg_available(*conversion);
  if (conversion->cancelled()) co_return message(kConversionCancelled);
  if (!available) co_return message(kFfmpegNotFound);

  // Until FFmpeg has succeeded, what stood under the output name stays there untouched.
  const auto temporary = conversion->reserve_temporary();
  if (!temporary) co_return message(failure_message);
  auto command = app.child_processes().command(std::string(kFfmpegProgram));
  for (auto& arg : ffmpeg_arguments(input_path, extra_args, *temporary)) {
    command.arg(std::move(arg));
  }
  auto events = conversion->start(command);
  if (!events) co_return message(events.error());

  auto report = platform::make_one_shot<bool>(app.runtime().executor());
  auto slot = std::make_shared<ExitReportSlot>();
  slot->sender = std::move(report.sender);
  app.runtime().spawn(progress_reader(std::move(events).value(), window, std::move(slot)));
  const std::optional<bool> succeeded = co_await report.receiver.receive();
  conversion->finished();

  if (conversion->cancelled()) co_return message(kConversionCancelled);
  if (!succeeded.value_or(false) || !conversion->commit()) co_return message(failure_message);

  auto emitted = window->emit(kProgressEvent, ProgressPayload{100, output_path}.to_json());
  if (!emitted) co_return message(emitted.error());
  co_return output_path;
}

}  // namespace corvelant::core
