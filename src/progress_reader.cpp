/*
 * Drives the reader of one FFmpeg process: it pulls child events one at a time and hands each
 * output line to a single ProgressLines, so the reference duration and the highest value shown
 * carry over from line to line. Each value that comes back goes out as one progress event. A
 * termination sends the exit report under the slot's mutex and ends the task.
 */
#include "src/progress_reader.h"

#include "src/progress.h"
#include "src/progress_lines.h"

namespace corvelant::core {

using platform::ChildEvent;

platform::Task<void> progress_reader(ChildEventSource events, platform::WindowPtr window,
                                     std::shared_ptr<ExitReportSlot> slot) {
  ProgressLines lines;
  for (;;) {
    std::optional<ChildEvent> event = co_await events();
    if (!event) co_return;

    switch (event->kind) {
      case ChildEvent::Kind::Stdout:
      case ChildEvent::Kind::Stderr: {
        const auto stream = event->kind == ChildEvent::Kind::Stderr ? ProgressLines::Stream::Stderr
                                                                    : ProgressLines::Stream::Stdout;
        if (auto value = lines.take(stream, event->bytes)) {
          // A lost event is only a missed update; the next line brings the next one.
          (void)window->emit(kProgressEvent, ProgressPayload{*value, std::nullopt}.to_json());
        }
        break;
      }
      case ChildEvent::Kind::Error:
        break;
      case ChildEvent::Kind::Terminated: {
        // A missing exit code counts as a failure, just like any nonzero one.
        const bool succeeded = event->exit_code.has_value() && *event->exit_code == 0;
        std::lock_guard lock(slot->mutex);
        // The sender is moved out of the slot before it sends, so the slot holds no sender once
        // the report has gone.
        auto sender = std::move(slot->sender);
        sender.send(succeeded);
        co_return;
      }
    }
  }
}

platform::Task<void> progress_reader(platform::ChildEventStream events, platform::WindowPtr window,
                                     std::shared_ptr<ExitReportSlot> slot) {
  auto stream = std::make_shared<platform::ChildEventStream>(std::move(events));
  // A named source, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
  ChildEventSource source = [stream] { return stream->next(); };
  co_await progress_reader(std::move(source), std::move(window), std::move(slot));
}

}  // namespace corvelant::core
