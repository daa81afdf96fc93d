// Logs one record at every level, on the default logger and on a named one made as the shell
// makes its category loggers, so a test can read what the filter let through.
#include <spdlog/spdlog.h>

#include "platform/support/logger.h"

int main() {
  corvelant::platform::init_logger_from_env();
  auto base = spdlog::default_logger();
  auto webkit =
      std::make_shared<spdlog::logger>("webkit", base->sinks().begin(), base->sinks().end());
  spdlog::initialize_logger(webkit);
  for (auto* logger : {base.get(), webkit.get()}) {
    logger->trace("at trace");
    logger->debug("at debug");
    logger->info("at info");
    logger->warn("at warn");
    logger->error("at error");
    logger->critical("at critical");
  }
  base->error("first line\nsecond line\n");
  return 0;
}
