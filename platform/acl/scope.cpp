#include "platform/acl/scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/acl/wildcard.h"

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

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

struct PatternPart {
  std::string text;
  bool literal;  // from the file system, so "*" in it is an ordinary character
};

// Matches path components against pattern components; "**" spans any number of components.
bool match_components(const std::vector<PatternPart>& pattern,
                      const std::vector<std::string>& path) {
  // reachable[j]: the pattern so far can consume exactly the first j path components.
  std::vector<char> reachable(path.size() + 1, 0);
  reachable[0] = 1;
  for (const auto& part : pattern) {
    std::vector<char> next(path.size() + 1, 0);
    if (!part.literal && part.text == "**") {
      char any = 0;
      for (std::size_t j = 0; j <= path.size(); ++j) {
        any = static_cast<char>(any | reachable[j]);
        next[j] = any;
      }
    } else {
      for (std::size_t j = 0; j < path.size(); ++j) {
        if (!reachable[j]) continue;
        bool matches = part.literal ? part.text == path[j] : wildcard_match(part.text, path[j]);
        if (matches) next[j + 1] = 1;
      }
    }
    reachable = std::move(next);
  }
  return reachable[path.size()] != 0;
}

// Turns a path pattern into components: the leading variable expanded, and the longest literal
// head resolved like the path, so a home folder reached through a link still matches.
std::optional<std::vector<PatternPart>> compile_path_pattern(std::string_view pattern,
                                                             const DirectoryResolver& dirs) {
  std::string head;
  std::string_view rest = pattern;
  if (!rest.empty() && rest.front() == '$') {
    std::size_t end = rest.find('/');
    std::string_view variable = rest.substr(1, end == std::string_view::npos ? rest.npos : end - 1);
    if (variable.empty() || !dirs) return std::nullopt;
    auto base = dirs(variable);
    if (!base || base->empty() || base->front() != '/') return std::nullopt;
    head = *base;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  } else if (rest.empty() || rest.front() != '/') {
    return std::nullopt;
  }

  std::vector<std::string> glob_parts = split_components(rest);
  std::size_t first_glob = 0;
  std::string literal_head = head;
  for (; first_glob < glob_parts.size(); ++first_glob) {
    const auto& part = glob_parts[first_glob];
    if (part.find('*') != std::string::npos) break;
    literal_head += '/';
    literal_head += part;
  }
  auto resolved = resolve_scope_path(literal_head.empty() ? "/" : literal_head);
  if (!resolved) return std::nullopt;

  std::vector<PatternPart> parts;
  for (auto& part : split_components(*resolved)) parts.push_back({std::move(part), true});
  for (std::size_t i = first_glob; i < glob_parts.size(); ++i) {
    if (glob_parts[i] == ".") continue;
    parts.push_back({glob_parts[i], false});
  }
  return parts;
}

const std::string* entry_text(const Json& entry, const char* member) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find(member);
  if (it == entry.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The scheme as a browser would read it: leading spaces and control characters skipped, tabs and
// line breaks anywhere dropped, letters folded to lower case.
std::string url_scheme(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < url.size() && url[i] != ':'; ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    scheme += c;
  }
  if (i == url.size()) return {};
  return scheme;
}

}  // namespace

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
  std::vector<std::string> pending = split_components(path);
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
      auto target_parts = split_components(*target);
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

bool path_allowed(std::string_view path, const CommandScope& scope, const DirectoryResolver& dirs) {
  auto resolved = resolve_scope_path(path);
  if (!resolved) return false;
  const auto components = split_components(*resolved);
  for (const auto& entry : scope.denied) {
    const std::string* pattern = entry_text(entry, "path");
    if (pattern == nullptr) continue;
    auto compiled = compile_path_pattern(*pattern, dirs);
    if (!compiled || match_components(*compiled, components)) return false;
  }
  return std::any_of(scope.allowed.begin(), scope.allowed.end(), [&](const Json& entry) {
    const std::string* pattern = entry_text(entry, "path");
    if (pattern == nullptr) return false;
    auto compiled = compile_path_pattern(*pattern, dirs);
    return compiled && match_components(*compiled, components);
  });
}

bool url_allowed(std::string_view url, const CommandScope& scope) {
  static constexpr std::array<std::string_view, 3> kRefusedSchemes{"javascript", "file", "data"};
  const std::string scheme = url_scheme(url);
  if (scheme.empty()) return false;
  if (std::find(kRefusedSchemes.begin(), kRefusedSchemes.end(), scheme) != kRefusedSchemes.end()) {
    return false;
  }
  auto admits = [&](const Json& entry) {
    const std::string* pattern = entry_text(entry, "url");
    return pattern != nullptr && wildcard_match(*pattern, url);
  };
  if (std::any_of(scope.denied.begin(), scope.denied.end(), admits)) return false;
  return std::any_of(scope.allowed.begin(), scope.allowed.end(), admits);
}

}  // namespace corvelant::platform
