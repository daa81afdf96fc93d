/*
 * Both checks answer false for every path and address, whatever the scope holds.
 */
#include "platform/scope.h"

namespace corvelant::platform {

bool path_allowed(std::string_view, const CommandScope&, const DirectoryResolver&) { return false; }
bool url_allowed(std::string_view, const CommandScope&) { return false; }

}  // namespace corvelant::platform
