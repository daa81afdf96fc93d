#include "src/running_conversions.h"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/runtime/held_file.h"
#include "platform/support/utf8.h"
#include "platform/support/utf8_path.h"

namespace corvelant::core {

namespace fs = std::filesystem;

namespace {

// Longest file name the usual file systems take, in bytes.
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kTemporaryMark = ".corvelant-";
constexpr std::size_t kTagLength = 8;

constexpr std::string_view kTagAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string random_tag() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTagAlphabet.size() - 1);
  std::string tag;
  for (std::size_t i = 0; i < kTagLength; ++i) tag += kTagAlphabet[pick(generator)];
  return tag;
}

// The temporary names of one output are `before` + a tag + `after`, where `after` is empty or
// the output's extension with its dot.
struct TemporaryShape {
  std::string before;
  std::string after;

  std::string name(const std::string& tag) const { return before + tag + after; }
  // Whether `name` is one of them, with a tag this program could have made. The parts taken from
  // the output compare as this system compares file names, since any spelling of the output's
  // name names the same output.
  bool matches(std::string_view name) const {
    const std::size_t tag_end = after.empty() ? name.size() : name.rfind('.');
    if (tag_end == std::string_view::npos || tag_end < kTagLength) return false;
    const auto tag = name.substr(tag_end - kTagLength, kTagLength);
    return std::all_of(tag.begin(), tag.end(),
                       [](char ch) { return kTagAlphabet.find(ch) != std::string_view::npos; }) &&
           platform::file_name_key(name.substr(tag_end)) == platform::file_name_key(after) &&
           platform::file_name_key(name.substr(0, tag_end - kTagLength)) ==
               platform::file_name_key(before);
  }
};

// ".<stem>.corvelant-<tag>.<extension>": hidden, so it never looks like a result, and ending in
// the output's own extension. The stem is shortened (never inside a UTF-8 sequence) when the
// name would grow too long for the file system.
TemporaryShape temporary_shape(const std::string& output_name) {
  const auto dot = output_name.rfind('.');
  std::string stem = dot == std::string::npos ? output_name : output_name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : output_name.substr(dot);
  const std::size_t fixed = 1 + kTemporaryMark.size() + kTagLength + extension.size();
  if (fixed + stem.size() > kMaxFileName) {
    stem.resize(platform::utf8_cut(stem, fixed < kMaxFileName ? kMaxFileName - fixed : 0));
  }
  return {"." + stem + std::string(kTemporaryMark), std::move(extension)};
}

// One text per file, whatever way the output path spells its folder.
std::string output_key(std::string_view output_path) {
  const fs::path path = platform::path_of_utf8(output_path);
  std::error_code error;
  const fs::path folder =
      fs::weakly_canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  if (error) return platform::file_name_key(platform::utf8_of_path(path.lexically_normal()));
  return platform::file_name_key(platform::utf8_of_path(folder / path.filename()));
}

}  // namespace

RunningConversion::RunningConversion(asio::any_io_executor executor, std::string input_path,
                                     fs::path output_path, std::chrono::milliseconds grace)
    : executor_(std::move(executor)),
      input_path_(std::move(input_path)),
      output_path_(std::move(output_path)),
      grace_(grace) {}

RunningConversion::~RunningConversion() = default;

void RunningConversion::discard() {
  std::lock_guard lock(mutex_);
  drop_temporary_locked();
}

void RunningConversion::drop_temporary_locked() {
  if (temporary_) temporary_->remove();
  temporary_.reset();
}

bool RunningConversion::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<std::string> RunningConversion::reserve_temporary() {
  const auto shape = temporary_shape(platform::utf8_of_path(output_path_.filename()));
  platform::remove_free_files(output_path_.parent_path(),
                              [&](std::string_view name) { return shape.matches(name); });
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto created = platform::HeldFile::create(output_path_.parent_path() /
                                              platform::path_of_utf8(shape.name(random_tag())));
    if (!created) {
      // Anything but a name taken by chance means the folder takes no new file.
      if (created.error() == platform::HeldFile::Refusal::Failed) return std::nullopt;
      continue;
    }
    std::lock_guard lock(mutex_);
    temporary_.emplace(std::move(created).value());
    if (ended_) {
      drop_temporary_locked();
      return std::nullopt;
    }
    return platform::utf8_of_path(temporary_->path());
  }
  return std::nullopt;
}

platform::Result<platform::ProbeExit> RunningConversion::start_probe(
    const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (ended_) return platform::fail("the program is ending");
  auto started = platform::start_probe(program, args);
  if (!started) return platform::fail(std::move(started).error());
  child_.emplace(std::move(started->child));
  if (cancelled_) stop_locked();
  return std::move(started->exit);
}

platform::Result<platform::ChildEventStream> RunningConversion::start(
    platform::ChildCommand& command) {
  std::lock_guard lock(mutex_);
  if (ended_) return platform::fail("the program is ending");
  auto spawned = command.spawn();
  if (!spawned) return platform::fail(std::move(spawned).error());
  child_.emplace(std::move(spawned->child));
  if (cancelled_) stop_locked();
  return std::move(spawned->events);
}

void RunningConversion::finished() {
  std::lock_guard lock(mutex_);
  child_.reset();
}

bool RunningConversion::commit() {
  std::lock_guard lock(mutex_);
  if (ended_ || !temporary_) return false;
  if (!temporary_->replace(output_path_)) return false;
  temporary_.reset();
  return true;
}

void RunningConversion::cancel() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  if (child_) stop_locked();
}

void RunningConversion::stop_locked() {
  if (!child_->write_stdin("q")) {
    (void)child_->kill();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(executor_, grace_);
  timer->async_wait([self = shared_from_this(), timer](const asio::error_code&) {
    std::lock_guard lock(self->mutex_);
    // Still held means FFmpeg has not been seen to end.
    if (self->child_) (void)self->child_->kill();
  });
}

void RunningConversion::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  if (child_) {
    (void)child_->kill();
    // Only a process that has ended can no longer create or write the file.
    child_->wait_for_end();
    child_.reset();
  }
  drop_temporary_locked();
}

std::shared_ptr<RunningConversion> RunningConversions::claim(asio::any_io_executor executor,
                                                             std::string_view input_path,
                                                             std::string_view output_path) {
  const std::string key = output_key(output_path);
  std::lock_guard lock(mutex_);
  if (running_.contains(key)) return nullptr;
  auto conversion = std::make_shared<RunningConversion>(
      std::move(executor), std::string(input_path), platform::path_of_utf8(output_path), grace_);
  running_.emplace(key, conversion);
  return conversion;
}

void RunningConversions::release(const std::shared_ptr<RunningConversion>& conversion) {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [&](const auto& entry) { return entry.second == conversion; });
}

void RunningConversions::cancel(std::string_view input_path, std::string_view output_path) {
  std::shared_ptr<RunningConversion> conversion;
  {
    std::lock_guard lock(mutex_);
    const auto found = running_.find(output_key(output_path));
    if (found == running_.end() || found->second->input_path() != input_path) return;
    conversion = found->second;
  }
  conversion->cancel();
}

void RunningConversions::set_grace(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  grace_ = grace;
}

void RunningConversions::end_all() {
  std::vector<std::shared_ptr<RunningConversion>> snapshot;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : running_) snapshot.push_back(entry.second);
  }
  for (const auto& conversion : snapshot) conversion->end();
}

RunningConversions& running_conversions() {
  // Never destroyed: tasks and threads that outlive main may still reach it. The exit handler
  // ends what still runs, so closing the window mid-conversion leaves no FFmpeg process and no
  // temporary file behind.
  static RunningConversions* const conversions = [] {
    auto* made = new RunningConversions;
    std::atexit([] { running_conversions().end_all(); });
    return made;
  }();
  return *conversions;
}

}  // namespace corvelant::core
