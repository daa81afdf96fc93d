#pragma once

// Runs a function on a new named thread with a given stack size and waits for its end.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/support/result.h"

namespace corvelant::platform {

// Fails with the system's error text when the thread cannot be created (a stack size below the
// system's minimum included). The name is cut to the 15 bytes a thread name can hold. An exception
// that escapes `body` is rethrown on the calling thread.
Status run_on_thread(const std::string& name, std::size_t stack_size,
                     const std::function<void()>& body);

}  // namespace corvelant::platform
