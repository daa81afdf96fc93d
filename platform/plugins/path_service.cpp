/*
 * Serves the path plug-in's commands: each reads its arguments from the invocation and computes a
 * path text with the path_text helpers. The plug-in then resolves or rejects the invocation with
 * it, and argument errors are built with invalid_args_text naming the command and key.
 * resolve_directory maps a base-directory number to its variable name and asks the
 * DirectoryResolver for the folder. The resolvers made here look names up in a table built once
 * from the application identifier and the executable path.
 */
#include "platform/plugins/path_service.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/plugins/path_system.h"
#include "platform/support/utf8_path.h"

namespace corvelant::platform {

namespace {

Failure<std::string> args_error(std::string_view command, std::string_view key,
                                std::string_view reason) {
  return fail(invalid_args_text(command, key, reason));
}

// Errors from string_arg pass through; a present but empty path is rejected on its own.
Result<std::string> path_arg(const Invocation& invocation, std::string_view command) {
  auto path = invocation.string_arg(command, "path");
  if (path.ok() && path.value().empty()) return args_error(command, "path", "the path is empty");
  return path;
}

// Absence, a non-array (null included) and a non-string element each fail with their own text;
// ["a", 1] fails at the 1.
Result<std::vector<std::string>> paths_arg(const Invocation& invocation, std::string_view command) {
  const Json* value = invocation.member("paths");
  if (value == nullptr) {
    return args_error(command, "paths",
                      fmt::format("command {} missing required key paths", command));
  }
  if (!value->is_array()) {
    return args_error(command, "paths",
                      fmt::format("invalid type: {}, expected a sequence of strings",
                                  describe_json_value(*value)));
  }
  std::vector<std::string> paths;
  for (const auto& item : *value) {
    if (!item.is_string()) {
      return args_error(
          command, "paths",
          fmt::format("invalid type: {}, expected a string", describe_json_value(item)));
    }
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

class PathPlugin : public Plugin {
 public:
  explicit PathPlugin(DirectoryResolver dirs) : dirs_(std::move(dirs)) {}
  std::string_view name() const override { return "path"; }

  // run gives nothing for a command it does not know; false is then returned and the invocation is
  // left unanswered.
  bool handle(std::string_view command, Invocation& invocation, const CommandScope&) override {
    std::optional<Result<Json>> result = run(command, invocation);
    if (!result) return false;
    if (result->ok()) {
      invocation.resolve(std::move(result->value()));
    } else {
      invocation.reject(result->error());
    }
    return true;
  }

 private:
  std::optional<Result<Json>> run(std::string_view command, const Invocation& invocation) const {
    if (command == "dirname") return text_command(invocation, command, path_text::dirname);
    if (command == "extname") return text_command(invocation, command, path_text::extname);
    if (command == "normalize") return text_command(invocation, command, path_text::normalize);
    // Answers a JSON boolean rather than a string, so it does not go through text_command.
    if (command == "is_absolute") {
      auto path = path_arg(invocation, command);
      if (!path.ok()) return Result<Json>(fail(path.error()));
      return Result<Json>(Json(path_text::is_absolute(path.value())));
    }
    if (command == "basename") return as_json(basename(invocation));
    if (command == "join") return as_json(join(invocation));
    if (command == "resolve") return as_json(resolve(invocation));
    if (command == "resolve_directory") return as_json(resolve_directory(invocation));
    return std::nullopt;
  }

  static Result<Json> as_json(Result<std::string> result) {
    if (!result.ok()) return fail(std::move(result).error());
    return Json(std::move(result).value());
  }

  template <class F>
  static Result<Json> text_command(const Invocation& invocation, std::string_view command, F f) {
    auto path = path_arg(invocation, command);
    if (!path.ok()) return fail(path.error());
    return Json(f(path.value()));
  }

  static Result<std::string> join(const Invocation& invocation) {
    auto paths = paths_arg(invocation, "join");
    if (!paths.ok()) return fail(paths.error());
    // An empty list is refused here, while resolve does not check for one.
    if (paths.value().empty()) return args_error("join", "paths", "at least one path is needed");
    return path_text::join({}, paths.value());
  }

  static Result<std::string> resolve(const Invocation& invocation) {
    auto paths = paths_arg(invocation, "resolve");
    if (!paths.ok()) return fail(paths.error());
    std::error_code error;
    // The process's current folder is read on each call and becomes the base of the join.
    auto cwd = std::filesystem::current_path(error);
    if (error) return fail("cannot read the current folder: " + error.message());
    return path_text::join(utf8_of_path(cwd), paths.value());
  }

  static Result<std::string> basename(const Invocation& invocation) {
    auto path = path_arg(invocation, "basename");
    if (!path.ok()) return path;
    std::string suffix;
    // Absent or null ext passes an empty suffix; any other non-string fails.
    if (const Json* ext = invocation.member("ext"); ext != nullptr && !ext->is_null()) {
      if (!ext->is_string()) {
        return args_error(
            "basename", "ext",
            fmt::format("invalid type: {}, expected a string or null", describe_json_value(*ext)));
      }
      suffix = ext->get<std::string>();
    }
    return path_text::basename(path.value(), suffix);
  }

  Result<std::string> resolve_directory(const Invocation& invocation) const {
    constexpr std::string_view kCommand = "resolve_directory";
    const Json* directory = invocation.member("directory");
    if (directory == nullptr) {
      return args_error(kCommand, "directory",
                        "command resolve_directory missing required key directory");
    }
    // Only JSON integers are accepted: 1.0 is a type error, and numbers outside the table are
    // unknown.
    if (!directory->is_number_integer()) {
      return args_error(kCommand, "directory",
                        fmt::format("invalid type: {}, expected a base directory number",
                                    describe_json_value(*directory)));
    }
    auto variable = base_directory_variable(directory->get<std::int64_t>());
    if (!variable) {
      return args_error(kCommand, "directory",
                        fmt::format("unknown base directory {}", directory->dump()));
    }
    // An empty resolver counts as having no folder for any variable.
    auto base = dirs_ ? dirs_(*variable) : std::nullopt;
    if (!base) return fail(fmt::format("the base directory ${} has no folder here", *variable));
    const Json* sub = invocation.member("path");
    // Without a sub-path, the base folder itself is answered, normalized.
    if (sub == nullptr || sub->is_null()) return path_text::normalize(*base);
    if (!sub->is_string()) {
      return args_error(
          kCommand, "path",
          fmt::format("invalid type: {}, expected a string or null", describe_json_value(*sub)));
    }
    const auto& text = sub->get_ref<const std::string&>();
    // A sub-path with a root is refused; only relative text is joined onto the base.
    if (path_text::has_root(text)) {
      return args_error(kCommand, "path", "the path must be relative to the base directory");
    }
    return path_text::join(*base, {text});
  }

  DirectoryResolver dirs_;
};

}  // namespace

// Numbers are 1-based: 1 names the first entry of kBaseDirectoryVariables and the table's size
// names the last; 0, negatives and larger numbers answer nothing.
std::optional<std::string_view> base_directory_variable(std::int64_t number) {
  if (number < 1 || number > static_cast<std::int64_t>(kBaseDirectoryVariables.size())) {
    return std::nullopt;
  }
  return kBaseDirectoryVariables[static_cast<std::size_t>(number - 1)];
}

DirectoryResolver platform_directories(std::string_view identifier) {
  // When the executable's path cannot be read, an empty text is used in its place.
  return platform_directories_for(identifier, executable_path().value_or(""));
}

DirectoryResolver platform_directories_for(std::string_view identifier,
                                           std::string_view executable) {
  // The table is built once and shared by every copy of the resolver; std::less<> lets find take
  // the string_view without building a string.
  auto table = std::make_shared<const std::map<std::string, std::string, std::less<>>>(
      directory_table(identifier, executable));
  return [table](std::string_view variable) -> std::optional<std::string> {
    auto it = table->find(variable);
    if (it == table->end()) return std::nullopt;
    return it->second;
  };
}

// Builds the resolver for the identifier and delegates to the overload that takes one.
std::unique_ptr<Plugin> make_path_plugin(std::string_view identifier) {
  return make_path_plugin(platform_directories(identifier));
}

std::unique_ptr<Plugin> make_path_plugin(DirectoryResolver dirs) {
  return std::make_unique<PathPlugin>(std::move(dirs));
}

}  // namespace corvelant::platform
