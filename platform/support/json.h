#pragma once

#include <nlohmann/json.hpp>

namespace corvelant::platform {
// Objects keep their members in the order they were written, so payloads and answers reach the page
// in the order the program gives them.
using Json = nlohmann::ordered_json;
}  // namespace corvelant::platform
