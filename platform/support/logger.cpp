#include "platform/support/logger.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/support/setting_text.h"

namespace corvelant::platform {

namespace {

constexpr const char* kFilterVariable = "CORVELANT_LOG";
constexpr const char* kStyleVariable = "CORVELANT_LOG_STYLE";
// spdlog's load_levels ignores a longer filter as a whole.
constexpr std::size_t kMaxFilter = 512;

// The message with its line breaks written as \n and \r, so one record is always one line: a
// GLib or WebKit message that spans lines cannot pass for several records.
class OneLineMessage final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    for (const char c : text) {
      if (c == '\n') {
        dest.append(std::string_view("\\n"));
      } else if (c == '\r') {
        dest.append(std::string_view("\\r"));
      } else {
        dest.push_back(c);
      }
    }
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<OneLineMessage>();
  }
};

// The items of the filter that spdlog would silently skip, so they can be reported.
std::vector<std::string> unknown_levels(const std::string& filter) {
  std::vector<std::string> unknown;
  std::istringstream items(filter);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (trimmed_lower(item).empty()) continue;
    const auto equals = item.find('=');
    const std::string level =
        trimmed_lower(equals == std::string::npos ? item : item.substr(equals + 1));
    if (spdlog::level::from_str(level) == spdlog::level::off && level != "off") {
      unknown.push_back(item);
    }
  }
  return unknown;
}

}  // namespace

void init_logger_from_env() {
  std::vector<std::string> problems;

  const char* style = std::getenv(kStyleVariable);
  auto colour = spdlog::color_mode::automatic;
  if (style != nullptr) {
    const std::string chosen = trimmed_lower(style);
    if (chosen == "always") {
      colour = spdlog::color_mode::always;
    } else if (chosen == "never") {
      colour = spdlog::color_mode::never;
    } else if (chosen != "auto" && !chosen.empty()) {
      problems.push_back(std::string(kStyleVariable) + ": `" + style +
                         "` is not one of always, never, auto; auto is used");
    }
  }

  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<OneLineMessage>('*').set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%n] %*");
  spdlog::set_formatter(std::move(formatter));
  spdlog::set_level(spdlog::level::err);

  if (const char* filter = std::getenv(kFilterVariable); filter != nullptr) {
    const std::string text = filter;
    if (text.size() > kMaxFilter) {
      problems.push_back(std::string(kFilterVariable) + " is longer than " +
                         std::to_string(kMaxFilter) + " characters and is ignored");
    } else {
      for (const auto& item : unknown_levels(text)) {
        problems.push_back(std::string(kFilterVariable) + ": `" + item +
                           "` names no log level (trace, debug, info, warn, error, critical, "
                           "off) and is ignored");
      }
      spdlog::cfg::helpers::load_levels(text);
    }
  }

  // Starting again (as tests do) replaces the logger rather than failing on its name.
  spdlog::drop("corvelant");
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(colour);
  auto logger = std::make_shared<spdlog::logger>("corvelant", std::move(sink));
  spdlog::initialize_logger(logger);
  spdlog::set_default_logger(logger);

  for (const auto& problem : problems) logger->error("{}", problem);
}

}  // namespace corvelant::platform
