/*
 * Builds the permission data for the page's command groups: a table of manifests keyed by group,
 * the grants the page holds, and the authority made from both. Helpers create an allow and a deny
 * permission for each command under a hyphenated naming rule. They gather these into core groups
 * and plug-ins and add the file-system directory scopes. build_page_permissions turns a fixed list
 * of commands into grants keyed by platform::command_key, and build_permission_authority hands the
 * table and the grants to the platform, which expands references against the table and resolves
 * requests against the grants.
 */
#include "manifest/permissions.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/plugins/path_service.h"

namespace corvelant::manifest {

namespace {

using platform::CommandGrant;
using platform::GrantScope;
using platform::Json;
using platform::PagePermissions;
using platform::Permission;
using platform::PermissionManifest;
using platform::PermissionManifestTable;
using platform::PermissionSet;

using Names = std::initializer_list<std::string_view>;

// Maps every underscore to a hyphen and leaves the rest, so "read_text_file_lines" becomes
// "read-text-file-lines"; this is the stem of every generated permission identifier.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Example: "app_hide" yields "allow-app-hide"; the ids pushed into default sets are built the same
// way, so they name exactly the permissions add_command_permissions creates.
std::string allow_id(std::string_view command) { return "allow-" + hyphenated(command); }

// Copies the views into owned strings, since manifests store std::string while the literal lists
// are views.
std::vector<std::string> strings(Names names) { return {names.begin(), names.end()}; }

void add(PermissionManifest& manifest, Permission permission) {
  // The identifier is copied first, so the map key is taken before the permission's contents are
  // moved in; an existing entry with the same id is replaced.
  const std::string id = permission.identifier;
  manifest.permissions[id] = std::move(permission);
}

// As with add, a second set with the same id replaces the first; the set carries its id as well as
// being keyed by it.
void add_set(PermissionManifest& manifest, std::string id, std::vector<std::string> members) {
  manifest.permission_sets[id] = PermissionSet{id, std::move(members)};
}

// Positional fields: the id, then the commands to allow; no denied commands and both scope slots
// empty.
Permission allow_only(std::string id, std::vector<std::string> commands) {
  return Permission{std::move(id), std::move(commands), {}, std::nullopt, std::nullopt};
}

// Only the fourth slot is filled, so the permission names no command and contributes only scope
// entries; it takes effect when a set combines it with a command permission.
Permission scoped(std::string id, std::vector<Json> entries) {
  return Permission{std::move(id), {}, {}, std::move(entries), std::nullopt};
}

// The naming rule: an allow and a deny permission for each command, nothing else.
void add_command_permissions(PermissionManifest& manifest, std::string_view command) {
  // For "emit" this adds "allow-emit", which allows emit, and "deny-emit", which carries the
  // command in the third, denied, slot.
  add(manifest, allow_only(allow_id(command), {std::string(command)}));
  add(manifest,
      Permission{
          "deny-" + hyphenated(command), {}, {std::string(command)}, std::nullopt, std::nullopt});
}

// A core group: the commands of its default set in declared order, then the others.
PermissionManifest core_group(Names defaults, Names others) {
  PermissionManifest manifest;
  PermissionSet set{"default", {}};
  // Only the defaults join the default set, in the order given; the others get their allow and
  // deny pair but stay out of it. For example, core:app's default holds allow-version, allow-name,
  // allow-casement-version and allow-identifier, while app_hide gets permissions only.
  for (auto command : defaults) {
    set.members.push_back(allow_id(command));
    add_command_permissions(manifest, command);
  }
  for (auto command : others) add_command_permissions(manifest, command);
  manifest.default_set = std::move(set);
  return manifest;
}

void add_core_manifests(PermissionManifestTable& table) {
  // The core manifest holds no permissions of its own; its default set names other groups' default
  // sets by qualified reference, so expanding "core:default" walks into each group below.
  PermissionManifest core;
  core.default_set = PermissionSet{
      "default", strings({"core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"})};
  table["core"] = std::move(core);

  // Each group is keyed "core:" plus its name; command_key drops that prefix, so "version" is
  // invoked under "plugin:app|version".
  table["core:app"] =
      core_group({"version", "name", kShellVersionCommand, "identifier"},
                 {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                  "remove_data_store", "set_app_theme", "set_dock_visibility"});
  table["core:event"] = core_group({"listen", "unlisten", "emit", "emit_to"}, {});
  table["core:image"] = core_group({"new", "from_bytes", "from_path", "rgba", "size"}, {});
  table["core:menu"] = core_group({"new",
                                   "append",
                                   "prepend",
                                   "insert",
                                   "remove",
                                   "remove_at",
                                   "items",
                                   "get",
                                   "popup",
                                   "create_default",
                                   "set_as_app_menu",
                                   "set_as_window_menu",
                                   "text",
                                   "set_text",
                                   "is_enabled",
                                   "set_enabled",
                                   "set_accelerator",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_as_help_menu_for_nsapp",
                                   "is_checked",
                                   "set_checked",
                                   "set_icon"},
                                  {});
  table["core:path"] = core_group({"resolve_directory", "resolve", "normalize", "join", "dirname",
                                   "extname", "basename", "is_absolute"},
                                  {});
  table["core:resources"] = core_group({"close"}, {});
  table["core:tray"] = core_group(
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
       "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
      {});
  // For webview and window, only queries and internal toggles are defaults; the commands that
  // create or change things are in the second list and are reachable only by naming their allow
  // permissions.
  table["core:webview"] = core_group(
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
       "set_webview_background_color", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"});
  table["core:window"] = core_group({"get_all_windows",    "scale_factor",
                                     "inner_position",     "outer_position",
                                     "inner_size",         "outer_size",
                                     "is_fullscreen",      "is_minimized",
                                     "is_maximized",       "is_focused",
                                     "is_decorated",       "is_resizable",
                                     "is_maximizable",     "is_minimizable",
                                     "is_closable",        "is_visible",
                                     "is_enabled",         "title",
                                     "current_monitor",    "primary_monitor",
                                     "monitor_from_point", "available_monitors",
                                     "cursor_position",    "theme",
                                     "is_always_on_top",   "internal_toggle_maximize"},
                                    {"center",
                                     "close",
                                     "create",
                                     "destroy",
                                     "hide",
                                     "maximize",
                                     "minimize",
                                     "request_user_attention",
                                     "set_always_on_bottom",
                                     "set_always_on_top",
                                     "set_background_color",
                                     "set_badge_count",
                                     "set_badge_label",
                                     "set_closable",
                                     "set_content_protected",
                                     "set_cursor_grab",
                                     "set_cursor_icon",
                                     "set_cursor_position",
                                     "set_cursor_visible",
                                     "set_decorations",
                                     "set_effects",
                                     "set_enabled",
                                     "set_focus",
                                     "set_fullscreen",
                                     "set_icon",
                                     "set_ignore_cursor_events",
                                     "set_max_size",
                                     "set_maximizable",
                                     "set_min_size",
                                     "set_minimizable",
                                     "set_overlay_icon",
                                     "set_position",
                                     "set_progress_bar",
                                     "set_resizable",
                                     "set_shadow",
                                     "set_size",
                                     "set_size_constraints",
                                     "set_skip_taskbar",
                                     "set_theme",
                                     "set_title",
                                     "set_title_bar_style",
                                     "set_visible_on_all_workspaces",
                                     "show",
                                     "start_dragging",
                                     "start_resize_dragging",
                                     "toggle_maximize",
                                     "unmaximize",
                                     "unminimize"});
}

// A plug-in whose permissions all follow the naming rule; its default set is given by identifier.
PermissionManifest rule_plugin(Names commands, Names defaults) {
  PermissionManifest manifest;
  for (auto command : commands) add_command_permissions(manifest, command);
  // Unlike core_group, the defaults are finished identifiers, independent of the command order and
  // not required to cover every command; shell's default holds only allow-open.
  manifest.default_set = PermissionSet{"default", strings(defaults)};
  return manifest;
}

// The per-directory rule runs over the path service's base-directory variables; the word "app"
// stands for the application folders below.
constexpr std::array<std::string_view, 5> kAppDirectories{"APPCONFIG", "APPDATA", "APPLOCALDATA",
                                                          "APPCACHE", "APPLOG"};

// Lower-cases by shifting each character by the distance between 'A' and 'a', so it expects names
// made only of upper-case ASCII letters; "APPLOG" gives "applog".
std::string word_of(std::string_view variable) {
  std::string out;
  for (char c : variable) out += static_cast<char>(c - 'A' + 'a');
  return out;
}

// Wraps one pattern as an object with a single "path" member, the form shared by the fs scopes and
// the page's open_path scope.
Json path_entry(std::string pattern) { return Json{{"path", std::move(pattern)}}; }

// The per-directory rule: three scope permissions and six sets for one directory word over the
// variables it stands for.
void add_directory_rule(PermissionManifest& fs, std::string_view word,
                        const std::vector<std::string>& variables) {
  const std::string d(word);
  std::vector<Json> level, index, recursive;
  for (const auto& v : variables) {
    level.push_back(path_entry(v));
    level.push_back(path_entry(v + "/*"));
    index.push_back(path_entry(v));
    recursive.push_back(path_entry(v));
    recursive.push_back(path_entry(v + "/**"));
  }
  add(fs, scoped("scope-" + d, std::move(level)));
  add(fs, scoped("scope-" + d + "-index", std::move(index)));
  add(fs, scoped("scope-" + d + "-recursive", std::move(recursive)));
  // Each set pairs a command permission that fs_manifest adds to this same manifest (read-meta,
  // read-all or write-all) with one of the three scopes, so the set id names both the allowed
  // action and the depth.
  add_set(fs, "allow-" + d + "-meta", {"read-meta", "scope-" + d + "-index"});
  add_set(fs, "allow-" + d + "-meta-recursive", {"read-meta", "scope-" + d + "-recursive"});
  add_set(fs, "allow-" + d + "-read", {"read-all", "scope-" + d});
  add_set(fs, "allow-" + d + "-read-recursive", {"read-all", "scope-" + d + "-recursive"});
  add_set(fs, "allow-" + d + "-write", {"write-all", "scope-" + d});
  add_set(fs, "allow-" + d + "-write-recursive", {"write-all", "scope-" + d + "-recursive"});
}

PermissionManifest fs_manifest() {
  PermissionManifest fs;
  // Every fs command first gets its allow and deny pair, so the two overrides below rewrite
  // entries that already exist.
  for (auto command : {"copy_file",
                       "create",
                       "exists",
                       "fstat",
                       "ftruncate",
                       "lstat",
                       "mkdir",
                       "open",
                       "read",
                       "read_dir",
                       "read_file",
                       "read_text_file",
                       "read_text_file_lines",
                       "read_text_file_lines_next",
                       "remove",
                       "rename",
                       "seek",
                       "size",
                       "stat",
                       "truncate",
                       "unwatch",
                       "watch",
                       "write",
                       "write_file",
                       "write_text_file"}) {
    add_command_permissions(fs, command);
  }
  // Two allow permissions cover the commands their command cannot work without.
  fs.permissions["allow-read-text-file-lines"].allowed_commands =
      strings({"read_text_file_lines", "read_text_file_lines_next"});
  fs.permissions["allow-write-file"].allowed_commands = strings({"write_file", "open", "write"});

  // These grouped permissions allow several commands at once and carry no scope; they are the
  // command half of the directory sets below.
  add(fs,
      allow_only("read-all", strings({"read_dir", "read_file", "read", "open", "read_text_file",
                                      "read_text_file_lines", "read_text_file_lines_next", "seek",
                                      "stat", "lstat", "fstat", "exists", "watch", "unwatch"})));
  add(fs, allow_only("read-dirs", strings({"read_dir", "stat", "lstat", "fstat", "exists"})));
  add(fs, allow_only("read-files", strings({"read_file", "read", "open", "read_text_file",
                                            "read_text_file_lines", "read_text_file_lines_next",
                                            "seek", "stat", "lstat", "fstat", "exists"})));
  add(fs,
      allow_only("read-meta", strings({"read_dir", "stat", "lstat", "fstat", "exists", "size"})));
  add(fs, allow_only("write-all",
                     strings({"mkdir", "create", "copy_file", "remove", "rename", "truncate",
                              "ftruncate", "write", "write_file", "write_text_file"})));
  add(fs,
      allow_only("write-files", strings({"create", "copy_file", "remove", "rename", "truncate",
                                         "ftruncate", "write", "write_file", "write_text_file"})));

  // These two, together with deny-default, make up the fs default set.
  add(fs, allow_only("create-app-specific-dirs", strings({"mkdir", "scope-app-index"})));
  add(fs, allow_only("read-app-specific-dirs-recursive",
                     strings({"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                              "read_text_file_lines_next", "exists", "scope-app-recursive"})));

  // These three carry no commands and no scope, so expanding them adds nothing; a reference to
  // them still resolves instead of failing as an unknown permission.
  for (auto id : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    add(fs, Permission{id, {}, {}, std::nullopt, std::nullopt});
  }

  // The "$" prefix gives the pattern form, so "APPDATA" becomes "$APPDATA"; all five go into the
  // one "app" rule.
  std::vector<std::string> app_variables;
  for (auto variable : kAppDirectories) app_variables.push_back("$" + std::string(variable));
  add_directory_rule(fs, "app", app_variables);
  // Each base-directory variable gets its own one-variable rule named by word_of; a variable
  // "HOME" would give scope-home, allow-home-read and so on over "$HOME".
  for (auto variable : platform::kBaseDirectoryVariables) {
    add_directory_rule(fs, word_of(variable), {"$" + std::string(variable)});
  }

  // Both members are empty permissions, so expanding deny-default adds no denial.
  add_set(fs, "deny-default", strings({"deny-webview-data-linux", "deny-webview-data-windows"}));
  fs.default_set = PermissionSet{
      "default",
      strings({"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"})};
  return fs;
}

// Each pattern becomes an object with a single "url" member; the same list serves as opener's
// allow-default-urls scope and as the page's opener group scope.
std::vector<Json> url_entries() {
  std::vector<Json> entries;
  for (auto pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    entries.push_back(Json{{"url", pattern}});
  }
  return entries;
}

PermissionManifest opener_manifest() {
  PermissionManifest opener;
  for (auto command : {"open_path", "open_url", "reveal_item_in_dir"}) {
    add_command_permissions(opener, command);
  }
  add(opener, scoped("allow-default-urls", url_entries()));
  // allow-open-path is left out of this default; the page grants open_path directly in
  // build_page_permissions.
  opener.default_set = PermissionSet{
      "default", strings({"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"})};
  return opener;
}

// The commands the page holds, by group key; written out so a test can hold them against what
// the granted entries of the manifests yield.
struct GroupKeys {
  std::string_view group_key;
  Names commands;
};

}  // namespace

// Keys: "core", nine "core:" groups, then the four plug-ins. dialog's default lists all five of
// its allow permissions in an order of its own.
PermissionManifestTable build_permission_manifest_table() {
  PermissionManifestTable table;
  add_core_manifests(table);
  table["dialog"] =
      rule_plugin({"ask", "confirm", "message", "open", "save"},
                  {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"});
  table["fs"] = fs_manifest();
  table["opener"] = opener_manifest();
  table["shell"] = rule_plugin({"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"});
  return table;
}

PagePermissions build_page_permissions() {
  // Each listed command becomes its own key, so the order within a list does not matter. fs and
  // shell have no entry, so none of their commands gets a key.
  static const std::array<GroupKeys, 11> kGranted{{
      {"core:app", {"identifier", "name", "version", kShellVersionCommand}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"core:resources", {"close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"core:window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  }};
  // Links open_path's grant to the path scope stored under grant_scopes below; both places must
  // use the same number.
  constexpr std::uint64_t kOpenPathScope = 1;

  PagePermissions page;
  for (const auto& group : kGranted) {
    for (auto command : group.commands) {
      // Each grant lists "main" as its only window pattern and no webview pattern, so resolve
      // admits it only for a window label matching "main"; the origin slot is value-initialized.
      CommandGrant grant{{}, {"main"}, {}, std::nullopt};
      if (group.group_key == "opener" && command == "open_path")
        grant.scope_number = kOpenPathScope;
      // ("core:window", "title") gives the key "plugin:window|title"; assigning a one-grant list
      // means a command listed twice in one group keeps only its last grant.
      page.allowed_keys[platform::command_key(group.group_key, command)] = {std::move(grant)};
    }
  }
  // Four recursive patterns, attached through the scope number so that open_path alone receives
  // them.
  GrantScope paths;
  for (auto pattern : {"$HOME/**", "$APPDATA/**", "$RESOURCE/**", "$DOWNLOAD/**"}) {
    paths.allowed_entries.push_back(path_entry(pattern));
  }
  page.grant_scopes[kOpenPathScope] = std::move(paths);
  // resolve adds this group scope to every allowed opener command, so open_path carries both its
  // path entries and these URL entries.
  page.group_scopes["opener"] = GrantScope{url_entries(), {}};
  return page;
}

platform::PermissionAuthorityPtr build_permission_authority() {
  // Builds both parts fresh on each call; make_permission_authority moves them into the authority
  // it returns.
  return platform::make_permission_authority(build_permission_manifest_table(),
                                             build_page_permissions());
}

}  // namespace corvelant::manifest
