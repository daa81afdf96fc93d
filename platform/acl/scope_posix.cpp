// The scope's view of paths on POSIX systems: "/" alone separates, names compare byte by byte, and
// links are resolved component by component through directory descriptors, as the kernel walks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/acl/scope.h"
#include "platform/acl/scope_system.h"

namespace corvelant::platform {

namespace {

// More links than this along one path is a loop, as for the kernel's ELOOP.
constexpr int kMaxSymlinks = 40;

// A directory held for lookups only: no read or search right is needed to hold it.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

std::optional<std::string> read_link(int dir, const std::string& name) {
  // Some file systems report no size for their links: grow the buffer until the target fits.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    if (target.size() > kMaxPathBytes) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// Moves `dir` to its parent, which `parent_text` names. The parent is looked up as ".." of the
// directory, as the kernel climbs; a directory that may not be searched has no ".." to look up,
// and then the parent is opened by its name, which walks the whole text once.
bool climb(Descriptor& dir, const std::string& parent_text) {
  Descriptor parent(::openat(dir.get(), "..", kDirFlags));
  if (!parent)
    parent = Descriptor(::open(parent_text.empty() ? "/" : parent_text.c_str(), kDirFlags));
  if (!parent) return false;
  dir = std::move(parent);
  return true;
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }

std::string fold_name(std::string_view name) { return std::string(name); }

std::optional<std::string> resolve_scope_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes ||
      path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The walk looks each component up in the directory reached so far, through a descriptor of
  // that directory, so every step costs the length of one component and no lookup walks the
  // prefix again: the whole resolution stays linear in the length of the path and of the links.
  Descriptor dir(::open("/", kDirFlags));
  if (!dir) return std::nullopt;
  std::string resolved;  // "" for the root
  // How many of the last components of `resolved` were taken as written: a component that does
  // not exist, cannot be searched or is no directory, and everything after it. `dir` stays the
  // directory before the first of them, where a ".." that climbs back out of them lands.
  std::size_t as_written = 0;
  // The components still to walk, the next one last, so a link's target goes in front cheaply.
  std::vector<std::string> pending = split_path(path);
  std::reverse(pending.begin(), pending.end());
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) continue;  // the root is its own parent
      resolved.resize(resolved.rfind('/'));
      if (as_written > 0) {
        --as_written;
      } else if (!climb(dir, resolved)) {
        return std::nullopt;
      }
      continue;
    }
    resolved += '/';
    resolved += part;
    if (as_written > 0) {
      ++as_written;
      continue;
    }
    struct stat info {};
    if (::fstatat(dir.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ++as_written;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxSymlinks) return std::nullopt;
      auto target = read_link(dir.get(), part);
      if (!target || target->empty()) return std::nullopt;
      resolved.resize(resolved.size() - part.size() - 1);
      if (target->front() == '/') {
        resolved.clear();
        dir = Descriptor(::open("/", kDirFlags));
        if (!dir) return std::nullopt;
      }
      auto target_parts = split_path(*target);
      pending.insert(pending.end(), std::make_move_iterator(target_parts.rbegin()),
                     std::make_move_iterator(target_parts.rend()));
      continue;
    }
    Descriptor next(
        S_ISDIR(info.st_mode) ? ::openat(dir.get(), part.c_str(), kDirFlags | O_NOFOLLOW) : -1);
    if (next) {
      dir = std::move(next);
    } else {
      ++as_written;  // a file, or a folder that is gone: nothing below it resolves
    }
  }
  if (resolved.empty()) return "/";
  return resolved;
}

}  // namespace corvelant::platform
