#pragma once

// The process-wide logger. CORVELANT_LOG holds the filter (spdlog level syntax, e.g. "info" or
// "debug,webkit=warn"); only errors are written when it is unset. CORVELANT_LOG_STYLE is
// "always", "never" or "auto" for coloured output. Records go to standard error, one line each
// (line breaks inside a message are written as \n). Items of either variable that mean nothing
// are reported as error records and otherwise ignored.
//
// The pattern and the levels are set on spdlog's registry, so a named logger made later with
// spdlog::initialize_logger (sharing the default logger's sinks) follows them too.

namespace corvelant::platform {

void init_logger_from_env();

}  // namespace corvelant::platform
