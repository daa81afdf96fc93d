/*
 * Parses a semantic version by taking pieces off its end: the build metadata after the first '+',
 * then the pre-release after the first '-' of what remains, then exactly three dot-separated
 * numbers. Each piece goes through the checks above, and the first failure is returned at once,
 * wrapped with the whole version text.
 */
#include "platform/support/semver.h"

#include <charconv>
#include <string>
#include <vector>

namespace corvelant::platform {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Always returns at least one part, so "" gives one empty part and "1..2" gives three with an
// empty middle. Callers rely on this to see empty identifiers and wrong counts.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// A numeric part: digits only, no leading zero, fits 64 bits.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (s.empty() || !all_digits(s)) return fail(std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  // The digits were already checked, so from_chars fails here only on overflow, as with
  // "18446744073709551616".
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return fail(std::string(what) + " is too large");
  }
  return value;
}

// numeric_rule is true only for the pre-release, so build metadata such as "001" passes while a
// pre-release "01" fails. Letters and '-' are allowed in either.
Result<Unit> check_identifiers(std::string_view s, std::string_view what, bool numeric_rule) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return fail(std::string(what) + " has an empty identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) return fail(std::string(what) + " has an invalid character");
    }
    if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return fail(std::string(what) + " has a number with a leading zero");
    }
  }
  return Unit{};
}
}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto invalid = [&](const std::string& why) {
    return fail("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  std::string_view rest = text;
  std::string_view build;
  // The '+' is split off first because build metadata may hold '-': in "1.0.0+a-b" the build is
  // "a-b" and no pre-release is found.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (auto checked = check_identifiers(build, "build metadata", false); !checked) {
      return invalid(checked.error());
    }
  }
  std::string_view pre;
  // Only the first '-' of the rest splits, so "1.0.0-rc-1" gives the pre-release "rc-1". A
  // trailing "1.0.0-" leaves an empty pre-release, which fails as an empty identifier.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (auto checked = check_identifiers(pre, "pre-release", true); !checked) {
      return invalid(checked.error());
    }
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return invalid("expected MAJOR.MINOR.PATCH");
  SemanticVersion version;
  // The pointers and names let one loop fill and name major, minor and patch in order.
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_number(core[i], names[i]);
    if (!number) return invalid(number.error());
    *fields[i] = *number;
  }
  version.pre_release = std::string(pre);
  version.build_metadata = std::string(build);
  return version;
}

}  // namespace corvelant::platform
