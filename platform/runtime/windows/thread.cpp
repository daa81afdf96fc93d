// Windows threads are not written yet: this stand-in lets the Windows build link, and every
// start fails with a clear error.
#include "platform/runtime/thread.h"

namespace corvelant::platform {

Status run_on_thread(const std::string&, std::size_t, const std::function<void()>&) {
  return fail("named threads are not implemented on Windows yet");
}

}  // namespace corvelant::platform
