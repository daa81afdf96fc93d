#pragma once

#include <nlohmann/json.hpp>

namespace corvelant::platform {
using Json = nlohmann::json;
}
