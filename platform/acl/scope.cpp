#include "platform/acl/scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/acl/wildcard.h"

namespace corvelant::platform {

namespace {

// More links than this along one path is a loop, as for the kernel's ELOOP.
constexpr int kMaxSymlinks = 40;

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

std::string join_components(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  return out;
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
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> resolved;
  std::deque<std::string> pending;
  for (auto& part : split_components(path)) pending.push_back(std::move(part));
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    const std::string current = join_components(resolved);
    struct stat info {};
    // A component that does not exist (or cannot be searched) is no link; what follows it is taken
    // as written.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    if (++links > kMaxSymlinks) return std::nullopt;
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(current, error).string();
    if (error || target.empty()) return std::nullopt;
    resolved.pop_back();
    if (target.front() == '/') resolved.clear();
    auto target_parts = split_components(target);
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return join_components(resolved);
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
