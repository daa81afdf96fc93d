#pragma once

// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) as the shell and its packaging read them.

#include <string_view>

#include "platform/app_manifest.h"
#include "platform/result.h"

namespace corvelant::platform {

// Fails with a text naming the version and what is wrong with it.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace corvelant::platform
