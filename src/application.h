#pragma once

#include <functional>

#include "platform/context.h"
#include "platform/support/result.h"

namespace corvelant::core {

// Builds the ApplicationContext on the context thread.
using ContextEntry = std::function<platform::Result<platform::ApplicationContext>()>;

// Start-up: logger, window shell with its plug-ins and dispatcher, the context built on its own
// thread, then the event loop for the rest of the process's life.
void run_application();

// run_application with another context builder, so start-up's failure paths can be exercised.
void run_application_with(const ContextEntry& context_entry);

}  // namespace corvelant::core
