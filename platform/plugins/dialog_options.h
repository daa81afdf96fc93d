#pragma once

// The dialog plug-in's arguments ("plugin:dialog|open" and the others), read into plain records so
// the GTK side only builds widgets, and the answers turned back into JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/support/json.h"
#include "platform/support/result.h"

namespace corvelant::platform {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

// `options` of open and save.
struct FileDialogOptions {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;   // open only
  bool directory = false;  // open only: pick folders instead of files
  friend bool operator==(const FileDialogOptions&, const FileDialogOptions&) = default;
};

enum class MessageKind { Info, Warning, Error };

// message, ask and confirm: the text, its title and kind, and the labels of the buttons. A
// message has only the accepting button.
struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::string accept_label;
  std::optional<std::string> reject_label;
  friend bool operator==(const MessageDialogOptions&, const MessageDialogOptions&) = default;
};

// `command` is "open" or "save"; the options may be absent or null.
Result<FileDialogOptions> read_file_dialog_options(const Invocation& invocation,
                                                   std::string_view command);
// `command` is "message", "ask" or "confirm"; it decides the label keys and their defaults.
Result<MessageDialogOptions> read_message_dialog_options(const Invocation& invocation,
                                                         std::string_view command);

// The file-name pattern of one filter extension: the case of letters does not matter, as users of
// cameras and older programs expect ("MOVIE.MP4" matches "mp4"), and pattern characters stand
// for themselves.
std::string extension_pattern(std::string_view extension);

// The answer of a file dialog: null when dismissed, a path, or a list of paths when `multiple`.
// Paths that are not UTF-8 cannot travel as JSON text and fail with a display text.
Result<Json> chosen_paths_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace corvelant::platform
