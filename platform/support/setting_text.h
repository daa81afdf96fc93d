#pragma once

// Reading the value of a setting given as text, such as an environment variable.

#include <string>
#include <string_view>

namespace corvelant::platform {

// `text` without leading and trailing white space, in ASCII lower case: how a setting's value
// is compared with the words it may take.
std::string trimmed_lower(std::string_view text);

}  // namespace corvelant::platform
