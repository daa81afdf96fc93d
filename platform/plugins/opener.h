#pragma once

// The opener plug-in ("plugin:opener|..."), its portable part: reading the arguments, applying the
// scopes the permission authority handed over, and the refusal texts. What actually opens a path
// or an address is the desktop's (DesktopOpener).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/acl/scope.h"
#include "platform/bridge/invocation.h"
#include "platform/plugins/plugin.h"
#include "platform/support/result.h"

namespace corvelant::platform {

// Opens things with the desktop's handlers. Calls come on the thread that runs the desktop's event
// loop and are answered through `done`, exactly once, on that thread, without blocking it.
class DesktopOpener {
 public:
  using Done = std::function<void(Status)>;
  virtual ~DesktopOpener() = default;
  // `with`, when present, names an application the desktop offers for the target: shown in menus
  // and registered for its type. Otherwise the default handler opens it.
  virtual void open_path(const std::string& path, const std::optional<std::string>& with,
                         Done done) = 0;
  virtual void open_url(const std::string& url, const std::optional<std::string>& with,
                        Done done) = 0;
};

// What the page asked to open: a path or an address, and the application it named, if any.
struct OpenTarget {
  std::string target;
  std::optional<std::string> with;
};

// Reads the string member `key` and the optional string member "with" of the arguments.
Result<OpenTarget> read_open_target(const Invocation& invocation, std::string_view command,
                                    std::string_view key);

std::string path_refusal_text(std::string_view path, const std::optional<std::string>& with);
std::string url_refusal_text(std::string_view url);

// Fails at once, with a display text, for a path longer than the system takes (kMaxPathBytes):
// nothing could open it, so none of it is judged. The text names the path by its beginning and
// its length, so a page that sent megabytes does not get them back. `action` is what was asked
// ("open path", "reveal").
Status check_path_length(std::string_view action, std::string_view path);

// The folder that shows `path`: its parent. Fails with a display text when the path is relative,
// too long for the system or names nothing that exists.
Result<std::string> folder_to_reveal(std::string_view path);

struct OpenerOptions {
  std::shared_ptr<DesktopOpener> desktop;
  // The link-click handling the plug-in installs into the page.
  std::string_view init_script;
  // Scope decisions and the base directories by application identifier; tests swap them. The
  // path judge answers with the path to open, as judge_path does.
  std::function<std::optional<std::string>(std::string_view, const CommandScope&,
                                           const DirectoryResolver&)>
      judge_path = platform::judge_path;
  std::function<bool(std::string_view, const CommandScope&)> url_allowed = platform::url_allowed;
  std::function<DirectoryResolver(std::string_view identifier)> directories;
};

// Serves open_path, open_url and reveal_item_in_dir.
std::unique_ptr<Plugin> make_opener_plugin(OpenerOptions options);

}  // namespace corvelant::platform
