/*
 * Turns the dialog commands' JSON arguments into option records, and the chosen paths back into
 * JSON. MemberReader reads one object's members, treating absent and null alike and building every
 * error from the command and argument name. File dialogs read the whole "options" object with one
 * reader, while message dialogs read each top-level member as its own argument. extension_pattern
 * builds the case-insensitive glob of a filter extension, and chosen_paths_answer refuses any path
 * that is not UTF-8 before shaping the reply.
 */
#include "platform/plugins/dialog_options.h"

#include <fmt/format.h>

#include <cctype>

#include "platform/support/utf8.h"

namespace corvelant::platform {

namespace {

// Reads members of one JSON object, naming the argument and command in every error.
class MemberReader {
 public:
  // The object may be null: every lookup then answers absent, which lets callers build a reader
  // only to produce an error.
  MemberReader(const Json* object, std::string_view arg, std::string_view command)
      : object_(object), arg_(arg), command_(command) {}

  Failure<std::string> error(std::string_view reason) const {
    return fail(invalid_args_text(command_, arg_, reason));
  }

  // The member, or nothing when absent or null.
  const Json* find(std::string_view key) const {
    if (object_ == nullptr) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Location suffix for errors: empty when the key is the argument itself. With arg "options", a
  // bad `title` reads "... at `title`", while a bad options object has no suffix.
  std::string where(std::string_view key) const {
    return arg_ == key ? std::string() : fmt::format(" at `{}`", key);
  }

  Result<std::optional<std::string>> optional_string(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return type_error(*value, "a string", key);
    return std::optional<std::string>(value->get<std::string>());
  }

  // Absent or null yields the fallback; any present non-boolean, including 0 or "true", is a type
  // error.
  Result<bool> optional_bool(std::string_view key, bool fallback) const {
    const Json* value = find(key);
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) return type_error(*value, "a boolean", key);
    return value->get<bool>();
  }

  Failure<std::string> type_error(const Json& value, std::string_view expected,
                                  std::string_view key) const {
    return error(fmt::format("invalid type: {}, expected {}{}", describe_json_value(value),
                             expected, where(key)));
  }

 private:
  const Json* object_;
  std::string_view arg_;
  std::string_view command_;
};

// Absent or null filters give an empty list. Inside each filter the members are looked up
// directly, so a null `name` or `extensions` is a type error rather than absence; the first bad
// entry fails the whole list.
Result<std::vector<DialogFilter>> read_filters(const MemberReader& reader) {
  std::vector<DialogFilter> filters;
  const Json* list = reader.find("filters");
  if (list == nullptr) return filters;
  if (!list->is_array()) return reader.type_error(*list, "a sequence", "filters");
  for (const Json& entry : *list) {
    if (!entry.is_object()) return reader.type_error(entry, "a filter", "filters");
    DialogFilter filter;
    auto name = entry.find("name");
    if (name == entry.end()) return reader.error("missing field `name` at `filters`");
    if (!name->is_string()) return reader.type_error(*name, "a string", "filters.name");
    filter.name = name->get<std::string>();
    auto extensions = entry.find("extensions");
    if (extensions == entry.end()) return reader.error("missing field `extensions` at `filters`");
    if (!extensions->is_array()) {
      return reader.type_error(*extensions, "a sequence", "filters.extensions");
    }
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) {
        return reader.type_error(extension, "a string", "filters.extensions");
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

Result<FileDialogOptions> read_file_dialog_options(const Invocation& invocation,
                                                   std::string_view command) {
  FileDialogOptions options;
  // A raw byte body has no members to read, so it fails before any lookup.
  if (std::holds_alternative<RawBytes>(invocation.body())) {
    return MemberReader(nullptr, "options", command)
        .error(fmt::format(
            "command {} expected a value for key options but the IPC call used a bytes payload",
            command));
  }
  const Json* object = invocation.member("options");
  // Absent or null options leave every field at its default.
  if (object == nullptr || object->is_null()) return options;
  MemberReader reader(object, "options", command);
  if (!object->is_object()) return reader.type_error(*object, "a map", "options");

  auto title = reader.optional_string("title");
  if (!title) return fail(std::move(title).error());
  options.title = std::move(title).value();
  auto filters = read_filters(reader);
  if (!filters) return fail(std::move(filters).error());
  options.filters = std::move(filters).value();
  auto default_path = reader.optional_string("defaultPath");
  if (!default_path) return fail(std::move(default_path).error());
  options.default_path = std::move(default_path).value();
  // multiple and directory are read only for open; for save they stay false even when sent.
  if (command == "open") {
    auto multiple = reader.optional_bool("multiple", false);
    if (!multiple) return fail(std::move(multiple).error());
    options.multiple = *multiple;
    auto directory = reader.optional_bool("directory", false);
    if (!directory) return fail(std::move(directory).error());
    options.directory = *directory;
  }
  return options;
}

Result<MessageDialogOptions> read_message_dialog_options(const Invocation& invocation,
                                                         std::string_view command) {
  // Per command, the keys and default texts of the two buttons. The initial value serves message,
  // whose empty reject key means no reject label is read.
  struct Labels {
    std::string_view accept_key, accept_default, reject_key, reject_default;
  };
  Labels labels{"okButtonLabel", "OK", {}, {}};
  if (command == "ask") labels = {"yesButtonLabel", "Yes", "noButtonLabel", "No"};
  if (command == "confirm") labels = {"okButtonLabel", "OK", "cancelButtonLabel", "Cancel"};

  MessageDialogOptions options;
  auto message = invocation.string_arg(command, "message");
  if (!message) return fail(std::move(message).error());
  options.message = std::move(message).value();

  const auto* body = std::get_if<Json>(&invocation.body());
  // Each member is its own argument, so errors name the member itself.
  auto optional_string = [&](std::string_view key) -> Result<std::optional<std::string>> {
    return MemberReader(body, key, command).optional_string(key);
  };
  auto title = optional_string("title");
  if (!title) return fail(std::move(title).error());
  options.title = std::move(title).value();

  auto kind = optional_string("kind");
  if (!kind) return fail(std::move(kind).error());
  // kind must be one of three names; an unknown one fails naming kind itself, and absence keeps
  // Info.
  if (kind->has_value()) {
    const std::string& name = **kind;
    if (name == "info") {
      options.kind = MessageKind::Info;
    } else if (name == "warning") {
      options.kind = MessageKind::Warning;
    } else if (name == "error") {
      options.kind = MessageKind::Error;
    } else {
      return MemberReader(body, "kind", command)
          .error(fmt::format("unknown variant `{}`, expected one of `info`, `warning`, `error`",
                             name));
    }
  }

  auto accept = optional_string(labels.accept_key);
  if (!accept) return fail(std::move(accept).error());
  // A missing label takes the command's default, so ask without noButtonLabel gets "No".
  options.accept_label = accept->value_or(std::string(labels.accept_default));
  if (!labels.reject_key.empty()) {
    auto reject = optional_string(labels.reject_key);
    if (!reject) return fail(std::move(reject).error());
    options.reject_label = reject->value_or(std::string(labels.reject_default));
  }
  return options;
}

// Each ASCII letter becomes a bracket pair of both cases, and each glob character is bracketed to
// match itself: "Mp4" gives "*.[mM][pP]4", and "a?b" gives "*.[aA][?][bB]". A lone "*" stays "*"
// to match every file.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    auto byte = static_cast<unsigned char>(c);
    // The byte < 0x80 test keeps the bytes of multi-byte UTF-8 characters as they are, even if the
    // locale calls them letters.
    if (std::isalpha(byte) && byte < 0x80) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

Result<Json> chosen_paths_answer(const std::vector<std::string>& paths, bool multiple) {
  // Every path is checked before the empty and single cases. The error shows the path as JSON with
  // invalid bytes replaced, so the text itself stays valid.
  for (const auto& path : paths) {
    if (!is_utf8(path)) {
      return fail(fmt::format("The chosen path cannot be used: its name is not valid UTF-8 ({})",
                              Json(path).dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
  }
  if (paths.empty()) return Json(nullptr);
  // Without multiple, only the first path is answered; with multiple, {"/a","/b"} gives
  // ["/a","/b"].
  if (!multiple) return Json(paths.front());
  return Json(paths);
}

}  // namespace corvelant::platform
