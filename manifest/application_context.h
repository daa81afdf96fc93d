#pragma once

// The compiled-in ApplicationContext of Corvelant.

#include "platform/context.h"
#include "platform/result.h"

namespace corvelant::manifest {

// Builds the whole context from constants. Fails only when a built-in address or version does not
// parse.
platform::Result<platform::ApplicationContext> build_application_context();

// The body of the context thread: builds the context once and returns the result unchanged.
platform::Result<platform::ApplicationContext> context_thread_entry();

}  // namespace corvelant::manifest
