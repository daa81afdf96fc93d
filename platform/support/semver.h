#pragma once

// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) as the shell and its packaging read them.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/support/result.h"

namespace corvelant::platform {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Fails with a text naming the version and what is wrong with it.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace corvelant::platform
