/*
 * Handles the opener commands: each reads its target with read_open_target and checks it. It then
 * either rejects the invocation with a display text or hands the target to the DesktopOpener,
 * whose completion settles the invocation's reply. Paths are length-checked and judged against the
 * command scope and the application's base directories, and the judged path is what gets opened.
 * Addresses are judged only by url_allowed, and reveal opens the parent folder of an existing
 * absolute path.
 */
#include "platform/plugins/opener.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "platform/plugins/app_handle.h"
#include "platform/plugins/path_service.h"
#include "platform/support/utf8.h"
#include "platform/support/utf8_path.h"

namespace corvelant::platform {

Result<OpenTarget> read_open_target(const Invocation& invocation, std::string_view command,
                                    std::string_view key) {
  // The desktop takes C strings: a NUL would cut off what follows it after the scope had judged
  // the whole text.
  auto text_arg = [&](std::string_view name) -> Result<std::string> {
    auto value = invocation.string_arg(command, name);
    if (value && value->find('\0') != std::string::npos) {
      return fail(invalid_args_text(command, name, "the text holds a NUL character"));
    }
    return value;
  };
  auto target = text_arg(key);
  if (!target) return fail(std::move(target).error());
  OpenTarget result{std::move(target).value(), std::nullopt};
  // "with" is optional: absent and null both mean the default handler.
  if (const Json* with = invocation.member("with"); with != nullptr && !with->is_null()) {
    auto name = text_arg("with");
    if (!name) return fail(std::move(name).error());
    result.with = std::move(name).value();
  }
  return result;
}

std::string path_refusal_text(std::string_view path, const std::optional<std::string>& with) {
  // Example: path "/tmp/x" with "viewer" gives "Not allowed to open path /tmp/x with viewer".
  if (with) return fmt::format("Not allowed to open path {} with {}", path, *with);
  return fmt::format("Not allowed to open path {}", path);
}

std::string url_refusal_text(std::string_view url) {
  return fmt::format("Not allowed to open url {}", url);
}

Status check_path_length(std::string_view action, std::string_view path) {
  // The limit is inclusive: a path of exactly kMaxPathBytes bytes passes.
  if (path.size() <= kMaxPathBytes) return ok_status();
  // Enough of the path to recognise it, cut where no UTF-8 sequence is split.
  constexpr std::size_t kShown = 48;
  return fail(fmt::format(
      "Cannot {} {}\u2026: it is {} bytes long, and the system takes paths of at most {} bytes",
      action, path.substr(0, utf8_cut(path, kShown)), path.size(), kMaxPathBytes));
}

Result<std::string> folder_to_reveal(std::string_view path) {
  // The length check comes first, so an oversized path never reaches the filesystem calls.
  if (auto length = check_path_length("reveal", path); !length) return fail(length.error());
  std::filesystem::path item = path_of_utf8(path);
  if (path.empty() || !item.is_absolute()) {
    return fail(fmt::format("Cannot reveal {}: the path is not absolute", path));
  }
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still exists here, and the link
  // itself, not its target, is what gets revealed.
  auto status = std::filesystem::symlink_status(item, error);
  if (error || !std::filesystem::exists(status)) {
    return fail(fmt::format("Cannot reveal {}: no such file or directory", path));
  }
  // "/a/b/" names b, not a file in it: drop the trailing separator before taking the parent.
  if (!item.has_filename()) item = item.parent_path();
  // Example: "/a/b/" becomes "/a/b", whose parent "/a" is answered.
  return utf8_of_path(item.parent_path());
}

namespace {

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(OpenerOptions options) : options_(std::move(options)) {
    // Without an injected resolver, the platform's directories are used.
    if (!options_.directories) options_.directories = platform_directories;
  }

  std::string_view name() const override { return "opener"; }
  std::string_view init_script() const override { return options_.init_script; }

  // Returns false, answering nothing, for a command this plug-in does not serve.
  bool handle(std::string_view command, Invocation& invocation,
              const CommandScope& scope) override {
    if (command == "open_path") {
      open_path(invocation, scope);
    } else if (command == "open_url") {
      open_url(invocation, scope);
    } else if (command == "reveal_item_in_dir") {
      reveal(invocation);
    } else {
      return false;
    }
    return true;
  }

 private:
  // The reply handle is captured by value, so the callback keeps it after this call returns;
  // success settles with null, failure with the display text.
  static DesktopOpener::Done answer(const Invocation& invocation) {
    return [reply = invocation.reply()](Status status) {
      if (status) {
        reply->settle(true, nullptr);
      } else {
        reply->settle(false, std::move(status).error());
      }
    };
  }

  void open_path(Invocation& invocation, const CommandScope& scope) {
    auto request = read_open_target(invocation, "open_path", "path");
    if (!request) return invocation.reject(request.error());
    if (auto length = check_path_length("open path", request->target); !length) {
      return invocation.reject(length.error());
    }
    // With no window, the identifier stays empty and the resolver is built for it.
    std::string identifier;
    if (invocation.window()) identifier = invocation.window()->app().identifier();
    auto judged = options_.judge_path(request->target, scope, options_.directories(identifier));
    if (!judged) return invocation.reject(path_refusal_text(request->target, request->with));
    // The desktop gets the path the scope resolved and judged, not the page's text: resolving it
    // again could follow a link that was swapped after the decision.
    options_.desktop->open_path(*judged, request->with, answer(invocation));
  }

  void open_url(Invocation& invocation, const CommandScope& scope) {
    auto request = read_open_target(invocation, "open_url", "url");
    if (!request) return invocation.reject(request.error());
    if (!options_.url_allowed(request->target, scope)) {
      return invocation.reject(url_refusal_text(request->target));
    }
    // Addresses go out as the page sent them; only url_allowed decides.
    options_.desktop->open_url(request->target, request->with, answer(invocation));
  }

  void reveal(Invocation& invocation) {
    auto path = read_open_target(invocation, "reveal_item_in_dir", "path");
    if (!path) return invocation.reject(path.error());
    auto folder = folder_to_reveal(path->target);
    if (!folder) return invocation.reject(folder.error());
    // The folder is opened with the default handler; no scope is consulted for reveal.
    options_.desktop->open_path(*folder, std::nullopt, answer(invocation));
  }

  OpenerOptions options_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(OpenerOptions options) {
  return std::make_unique<OpenerPlugin>(std::move(options));
}

}  // namespace corvelant::platform
