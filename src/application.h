#pragma once

namespace corvelant::core {

// Start-up: logger, window shell with its plug-ins and dispatcher, the context built on its own
// thread, then the event loop for the rest of the process's life.
void run_application();

}  // namespace corvelant::core
