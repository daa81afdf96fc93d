#include "platform/acl/scope.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/acl/scope_system.h"
#include "platform/acl/wildcard.h"

namespace corvelant::platform {

namespace {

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
// head resolved like the path, so a home folder reached through a link still matches. Every
// component is folded as the file system compares names.
std::optional<std::vector<PatternPart>> compile_path_pattern(std::string_view pattern,
                                                             const DirectoryResolver& dirs) {
  std::string head;
  std::string_view rest = pattern;
  if (!rest.empty() && rest.front() == '$') {
    const auto end = std::find_if(rest.begin(), rest.end(), is_path_separator);
    const auto length = static_cast<std::size_t>(end - rest.begin());
    std::string_view variable = rest.substr(1, length - 1);
    if (variable.empty() || !dirs) return std::nullopt;
    auto base = dirs(variable);
    if (!base || base->empty()) return std::nullopt;
    head = *base;
    rest = rest.substr(length);
  }

  // The literal head is the text before the first component holding a wildcard; the system's
  // resolution decides whether it is absolute.
  std::size_t glob_start = rest.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_path_separator(rest[i])) continue;
    if (rest.substr(start, i - start).find('*') != std::string_view::npos) {
      glob_start = start;
      break;
    }
    start = i + 1;
  }
  auto resolved = resolve_scope_path(head + std::string(rest.substr(0, glob_start)));
  if (!resolved) return std::nullopt;

  std::vector<PatternPart> parts;
  for (const auto& part : split_path(*resolved)) parts.push_back({fold_name(part), true});
  for (const auto& part : split_path(rest.substr(glob_start))) {
    if (part == ".") continue;
    parts.push_back({fold_name(part), false});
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

std::optional<std::string> judge_path(std::string_view path, const CommandScope& scope,
                                      const DirectoryResolver& dirs) {
  auto resolved = resolve_scope_path(path);
  if (!resolved) return std::nullopt;
  std::vector<std::string> components;
  for (const auto& part : split_path(*resolved)) components.push_back(fold_name(part));
  for (const auto& entry : scope.denied) {
    const std::string* pattern = entry_text(entry, "path");
    if (pattern == nullptr) continue;
    auto compiled = compile_path_pattern(*pattern, dirs);
    if (!compiled || match_components(*compiled, components)) return std::nullopt;
  }
  const bool admitted =
      std::any_of(scope.allowed.begin(), scope.allowed.end(), [&](const Json& entry) {
        const std::string* pattern = entry_text(entry, "path");
        if (pattern == nullptr) return false;
        auto compiled = compile_path_pattern(*pattern, dirs);
        return compiled && match_components(*compiled, components);
      });
  if (!admitted) return std::nullopt;
  return resolved;
}

bool path_allowed(std::string_view path, const CommandScope& scope, const DirectoryResolver& dirs) {
  return judge_path(path, scope, dirs).has_value();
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
