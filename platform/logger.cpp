/*
 * Creates a colour logger named "corvelant" that writes to standard error, makes it the default,
 * and lets only error records through.
 */
#include "platform/logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace corvelant::platform {

void init_logger_from_env() {
  auto logger = spdlog::stderr_color_mt("corvelant");
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::err);
}

}  // namespace corvelant::platform
