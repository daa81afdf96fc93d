#include "src/dispatch.h"

namespace corvelant::core {

bool dispatch_command(platform::Invocation&& invocation) {
  (void)invocation;
  return false;
}

}  // namespace corvelant::core
