#pragma once

// The process-wide logger. CORVELANT_LOG holds the filter (spdlog level syntax, e.g. "info" or
// "debug,webkit=warn"); only errors are written when it is unset. CORVELANT_LOG_STYLE is
// "always", "never" or "auto" for coloured output. Records go to standard error, one line each.

namespace corvelant::platform {

void init_logger_from_env();

}  // namespace corvelant::platform
