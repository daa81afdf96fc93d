#include "src/running_conversions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/support/utf8.h"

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

// The temporary names of one output are `before` + a tag + `after`.
struct TemporaryShape {
  std::string before;
  std::string after;

  std::string name(const std::string& tag) const { return before + tag + after; }
  // Whether `name` is one of them, with a tag this program could have made.
  bool matches(std::string_view name) const {
    if (name.size() != before.size() + kTagLength + after.size() || !name.starts_with(before) ||
        !name.ends_with(after)) {
      return false;
    }
    const auto tag = name.substr(before.size(), kTagLength);
    return std::all_of(tag.begin(), tag.end(),
                       [](char ch) { return kTagAlphabet.find(ch) != std::string_view::npos; });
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

using FileStatus = struct stat;

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` is still the file open as `fd`.
bool names_file(int folder, const char* name, int fd) {
  FileStatus named{};
  FileStatus opened{};
  return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         same_file(named, opened);
}

// Removes what conversions of this output left in `folder` when their program was killed
// outright. A conversion holds an exclusive lock on its temporary file until the file is
// renamed or removed, and the kernel lets go of a dead process's locks however it died, so a
// file of the output's shape whose lock can be taken at once belongs to no running conversion,
// in this process or any other. Only regular files are opened (never a link, nor a pipe or
// device that an open could block on or act upon), and each is removed while its lock is held
// and only if its name still names it: a conversion that has just created its file and not yet
// locked it finds its name gone once it holds the lock, and makes another.
void remove_leftovers(const fs::path& folder, const TemporaryShape& shape) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed)) {
    while (const dirent* entry = ::readdir(listing)) {
      if (shape.matches(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const auto& name : names) {
    FileStatus seen{};
    if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) {
      continue;
    }
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    FileStatus opened{};
    if (::fstat(fd, &opened) == 0 && same_file(seen, opened) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(dir, name.c_str(), fd)) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dir);
}

// One text per file, whatever way the output path spells its folder.
std::string output_key(std::string_view output_path) {
  const fs::path path(output_path);
  std::error_code error;
  const fs::path folder =
      fs::weakly_canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  if (error) return path.lexically_normal().string();
  return (folder / path.filename()).string();
}

void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}

}  // namespace

RunningConversion::RunningConversion(asio::any_io_executor executor, std::string input_path,
                                     fs::path output_path, std::chrono::milliseconds grace)
    : executor_(std::move(executor)),
      input_path_(std::move(input_path)),
      output_path_(std::move(output_path)),
      grace_(grace) {}

RunningConversion::~RunningConversion() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void RunningConversion::discard() {
  std::lock_guard lock(mutex_);
  drop_temporary_locked();
}

void RunningConversion::drop_temporary_locked() {
  // Removed while still locked, so no clear-up ever sees it free under its name.
  if (!temporary_.empty()) remove_quietly(std::exchange(temporary_, {}));
  release_lock_locked();
}

void RunningConversion::release_lock_locked() {
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

bool RunningConversion::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<fs::path> RunningConversion::reserve_temporary() {
  const auto shape = temporary_shape(output_path_.filename().string());
  remove_leftovers(output_path_.parent_path(), shape);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = output_path_.parent_path() / shape.name(random_tag());
    // Created here or not at all, so no other file is ever taken over. The descriptor stays
    // with this process only: FFmpeg inheriting it would keep the lock past this program's end.
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Anything but a name taken by chance means the folder takes no new file.
      if (errno != EEXIST) return std::nullopt;
      continue;
    }
    // Between the create and the lock another conversion's clear-up may have taken the file for
    // a leftover and removed it; the name must still be this file once it is locked. Where the
    // file system has no locks at all, no clear-up can take one either, and the file stays
    // unlocked.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (busy || !names_file(AT_FDCWD, candidate.c_str(), fd)) {
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    temporary_ = candidate;
    lock_fd_ = fd;
    if (ended_) {
      drop_temporary_locked();
      return std::nullopt;
    }
    return candidate;
  }
  return std::nullopt;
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
  if (ended_ || temporary_.empty()) return false;
  std::error_code error;
  fs::rename(temporary_, output_path_, error);
  if (error) return false;
  temporary_.clear();
  release_lock_locked();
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
      std::move(executor), std::string(input_path), fs::path(output_path), grace_);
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
