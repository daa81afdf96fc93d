#pragma once

// What tests and benchmarks of the shell observe or add; nothing of the program uses it.

#include <cstdint>
#include <functional>
#include <string>

namespace corvelant::platform::shell_hooks {

struct EvaluationCounts {
  std::uint64_t started = 0;
  std::uint64_t finished = 0;
};

// Script evaluations the shell started in its web views, and how many of them have finished.
EvaluationCounts evaluation_counts();

// Adds to every web view made afterwards a bare script-message handler `name` that answers each
// message at once with its own text, after calling `on_message`. Main thread only.
void add_echo_handler(std::string name, std::function<void()> on_message);

// Runs `hook` in every emit after it has matched the listeners and before it queues their items,
// on the emitting thread, so a test can hold an emit there while a web view changes documents.
// An empty function removes it.
void set_before_events_queued(std::function<void()> hook);

}  // namespace corvelant::platform::shell_hooks
