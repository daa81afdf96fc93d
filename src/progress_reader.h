#pragma once

// The reader task of one FFmpeg process: turns its output lines into "conversion_progress" events
// and reports, once FFmpeg has ended, whether it succeeded.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/plugins/app_handle.h"
#include "platform/runtime/child_process.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::core {

// Holds the sending end of the exit report (true: FFmpeg ended with exit code 0) until the reader
// takes it; the runner keeps only the receiving end.
struct ExitReportSlot {
  std::mutex mutex;
  platform::OneShotSender<bool> sender;
};

// The next child event, or nothing once the stream has ended.
using ChildEventSource = std::function<platform::Task<std::optional<platform::ChildEvent>>()>;

// Emits one event per line of FFmpeg's own progress report (ProgressLines says which lines and
// what value), in the order of the lines. On the termination it sends the exit report and ends;
// when the stream ends first it ends without sending, which closes the report.
platform::Task<void> progress_reader(ChildEventSource events, platform::WindowPtr window,
                                     std::shared_ptr<ExitReportSlot> slot);
platform::Task<void> progress_reader(platform::ChildEventStream events, platform::WindowPtr window,
                                     std::shared_ptr<ExitReportSlot> slot);

}  // namespace corvelant::core
