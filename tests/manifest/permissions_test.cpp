/*
 * Checks the permission manifest table that build_permission_manifest_table returns: which
 * manifests it holds, how many permissions and sets each has, and how references to them expand.
 * The core groups are checked against a naming rule that pairs allow- and deny- permissions per
 * command. The file-system group is checked against a per-directory rule, with a list of every
 * identifier outside it. platform::expand_reference turns a manifest key and a permission or set
 * name into granted commands and scope, and several tests compare its output order exactly. All
 * tests share one table built on first use.
 */
#include "manifest/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/plugins/path_service.h"

namespace corvelant::manifest {
namespace {

using platform::GrantedCommand;
using platform::Json;
using platform::PermissionManifest;
using Strings = std::vector<std::string>;

// Built once on first call and shared by every test in this binary; tests only read it.
const platform::PermissionManifestTable& table() {
  static const auto kTable = build_permission_manifest_table();
  return kTable;
}

// at throws for a key the table does not hold, so a misspelt key fails the test with an exception.
const PermissionManifest& manifest(const std::string& key) { return table().at(key); }

// Keys come back in the map's iteration order, which several tests compare against byte-ordered
// lists.
Strings keys_of(const auto& map) {
  Strings keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

Strings commands_of(const std::vector<GrantedCommand>& granted) {
  Strings out;
  for (const auto& g : granted) out.push_back(g.command);
  return out;
}

// Wraps each pattern as a {"path": pattern} object, the shape the scope entries in the table take.
std::vector<Json> paths(std::initializer_list<const char*> patterns) {
  std::vector<Json> out;
  for (auto p : patterns) out.push_back(Json{{"path", p}});
  return out;
}

// Byte order puts "core" before "core:app", since a prefix sorts first, and ':' before any
// lowercase letter. Every manifest keeps its default set apart from the named sets, and no
// permission carries a denied scope.
TEST(PermissionTableTest, HoldsTheFourteenManifestsInByteOrder) {
  EXPECT_EQ(keys_of(table()), (Strings{"core", "core:app", "core:event", "core:image", "core:menu",
                                       "core:path", "core:resources", "core:tray", "core:webview",
                                       "core:window", "dialog", "fs", "opener", "shell"}));
  EXPECT_FALSE(table().contains("__app-acl__"));
  EXPECT_FALSE(build_permission_authority()->has_app_manifest());
  for (const auto& [key, m] : table()) {
    ASSERT_TRUE(m.default_set) << key;
    EXPECT_EQ(m.default_set->identifier, "default") << key;
    EXPECT_FALSE(m.permission_sets.contains("default")) << key;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id) << key;
      EXPECT_FALSE(p.denied_scope) << key << " " << id;
    }
    for (const auto& [id, s] : m.permission_sets) EXPECT_EQ(s.identifier, id) << key;
  }
}

// For every core group except the bare "core", each command has exactly one allow- and one deny-
// permission, so the permission count is twice the number of commands. For example, core:app's 22
// permissions cover 11 commands.
TEST(PermissionTableTest, CoreGroupsFollowTheNamingRule) {
  struct Counts {
    std::size_t permissions;
    std::size_t default_members;
  };
  const std::map<std::string, Counts> expected = {
      {"core", {0, 9}},           {"core:app", {22, 4}},   {"core:event", {8, 4}},
      {"core:image", {10, 5}},    {"core:menu", {44, 22}}, {"core:path", {16, 8}},
      {"core:resources", {2, 1}}, {"core:tray", {22, 11}}, {"core:webview", {34, 4}},
      {"core:window", {148, 26}},
  };
  std::size_t all_permissions = 0;
  for (const auto& [key, counts] : expected) {
    const auto& m = manifest(key);
    EXPECT_EQ(m.permissions.size(), counts.permissions) << key;
    EXPECT_EQ(m.default_set->members.size(), counts.default_members) << key;
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    all_permissions += m.permissions.size();
    // The bare core manifest has no permissions, only a default set that references the other
    // groups' defaults.
    if (key == "core") continue;
    std::set<std::string> allowed, denied;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_FALSE(p.allowed_scope) << id;
      if (id.starts_with("allow-")) {
        ASSERT_EQ(p.allowed_commands.size(), 1u) << id;
        EXPECT_TRUE(p.denied_commands.empty()) << id;
        std::string command = p.allowed_commands[0];
        // The identifier is the command with underscores turned into hyphens, so set_title must be
        // granted by "allow-set-title".
        std::replace(command.begin(), command.end(), '_', '-');
        EXPECT_EQ("allow-" + command, id);
        allowed.insert(p.allowed_commands[0]);
      } else {
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        ASSERT_EQ(p.denied_commands.size(), 1u) << id;
        EXPECT_TRUE(p.allowed_commands.empty()) << id;
        denied.insert(p.denied_commands[0]);
      }
    }
    // Every command that has an allow- permission has a deny- permission, and the other way round.
    EXPECT_EQ(allowed, denied) << key;
    EXPECT_EQ(allowed.size() * 2, counts.permissions) << key;
    // Default sets in the core groups only name allow- permissions of their own group.
    for (const auto& member : m.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << member;
    }
  }
  // 306 is the sum of the ten expected counts: 0, 22, 8, 10, 44, 16, 2, 22, 34 and 148.
  EXPECT_EQ(all_permissions, 306u);
  // Members are qualified as group:default and keep the declared order, which is not byte order.
  EXPECT_EQ(manifest("core").default_set->members,
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(manifest("core:app").default_set->members,
            (Strings{"allow-version", "allow-name", "allow-casement-version", "allow-identifier"}));
  EXPECT_TRUE(manifest("core:app").permissions.contains("deny-casement-version"));
  EXPECT_EQ(manifest("core:resources").default_set->members, (Strings{"allow-close"}));
}

// Expanding core's default set reaches every group's default set. The 85 commands are the sum of
// the nine default-set sizes checked above: 4, 4, 5, 22, 8, 1, 11, 4 and 26.
TEST(PermissionTableTest, CoreDefaultSetGrantsEightyFiveCommands) {
  auto granted = platform::expand_reference(table(), "core", "default");
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_TRUE(granted->denied.empty());
  EXPECT_TRUE(granted->allowed_scope.empty());
  std::set<GrantedCommand> distinct(granted->allowed.begin(), granted->allowed.end());
  EXPECT_EQ(distinct.size(), 85u);
  // The list and the set have the same size, so no command is granted twice.
  EXPECT_EQ(granted->allowed.size(), 85u);
  std::map<std::string, int> per_group;
  for (const auto& g : distinct) ++per_group[g.group_key];
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"core:app", 4},
                                                   {"core:event", 4},
                                                   {"core:image", 5},
                                                   {"core:menu", 22},
                                                   {"core:path", 8},
                                                   {"core:resources", 1},
                                                   {"core:tray", 11},
                                                   {"core:webview", 4},
                                                   {"core:window", 26}}));
  // allow-close exists in both groups; only the resources one is reached.
  EXPECT_TRUE(manifest("core:window").permissions.contains("allow-close"));
  EXPECT_TRUE(manifest("core:resources").permissions.contains("allow-close"));
  // The expansion resolves "allow-close" within the member's own group, here core:resources.
  EXPECT_TRUE(distinct.contains({"core:resources", "close"}));
  // These commands have allow- permissions in the window group, but the window default set does
  // not name them.
  for (const char* command :
       {"close", "set_title", "set_size", "hide", "show", "toggle_maximize"}) {
    EXPECT_FALSE(distinct.contains({"core:window", command})) << command;
  }
  EXPECT_TRUE(distinct.contains({"core:window", "internal_toggle_maximize"}));
  EXPECT_TRUE(distinct.contains({"core:app", std::string(kShellVersionCommand)}));
  // The path group is expanded first, as the core default set declares it.
  EXPECT_EQ(granted->allowed.front(), (GrantedCommand{"core:path", "resolve_directory"}));
}

// Each check pins one byte comparison. "allow-remove" sorts before "allow-remove-at" as its
// prefix. '-' sorts below 's', so "window-" comes before "windows", and below 'c', so
// "scope-app-recursive" comes before "scope-appcache". "allow-" comes before "deny-".
TEST(PermissionTableTest, PermissionsIterateInByteOrder) {
  auto position = [](const PermissionManifest& m, const std::string& id) {
    auto it = m.permissions.find(id);
    EXPECT_NE(it, m.permissions.end()) << id;
    return std::distance(m.permissions.begin(), it);
  };
  const auto& menu = manifest("core:menu");
  EXPECT_LT(position(menu, "allow-remove"), position(menu, "allow-remove-at"));
  EXPECT_LT(position(menu, "allow-set-as-window-menu"),
            position(menu, "allow-set-as-windows-menu-for-nsapp"));
  EXPECT_LT(position(menu, "allow-text"), position(menu, "deny-append"));
  const auto& fs = manifest("fs");
  EXPECT_LT(position(fs, "scope"), position(fs, "scope-app"));
  EXPECT_LT(position(fs, "scope-app-recursive"), position(fs, "scope-appcache"));
  Strings sets = keys_of(fs.permission_sets);
  EXPECT_EQ(sets.back(), "deny-default");
  EXPECT_EQ(sets.front(), "allow-app-meta");
}

// Default members are compared in their declared order. A member may name a permission or a named
// set, as the file-system group's defaults do.
TEST(PluginManifestTest, CountsAndDefaultSets) {
  struct Expected {
    std::size_t permissions;
    std::size_t sets;
    Strings defaults;
  };
  const std::map<std::string, Expected> expected = {
      {"dialog",
       {10, 0, {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}}},
      {"fs",
       {136,
        151,
        {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}}},
      {"opener", {7, 0, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}}},
      {"shell", {10, 0, {"allow-open"}}},
  };
  std::size_t scoped = 0;
  for (const auto& [key, e] : expected) {
    const auto& m = manifest(key);
    EXPECT_EQ(m.permissions.size(), e.permissions) << key;
    EXPECT_EQ(m.permission_sets.size(), e.sets) << key;
    EXPECT_EQ(m.default_set->members, e.defaults) << key;
    // Scoped permissions are counted across all four plugin groups together, not per group.
    for (const auto& [id, p] : m.permissions) scoped += p.allowed_scope ? 1 : 0;
    for (const auto& member : m.default_set->members) {
      EXPECT_TRUE(m.permissions.contains(member) || m.permission_sets.contains(member)) << member;
    }
  }
  EXPECT_EQ(scoped, 76u);
  EXPECT_EQ(keys_of(manifest("dialog").permissions),
            (Strings{"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save",
                     "deny-ask", "deny-confirm", "deny-message", "deny-open", "deny-save"}));

  // The opener default grants two commands and brings four URL patterns as scope. open_path comes
  // only from the separate allow-open-path permission.
  auto opener = platform::expand_reference(table(), "opener", "default");
  ASSERT_TRUE(opener.ok());
  EXPECT_EQ(commands_of(opener->allowed), (Strings{"open_url", "reveal_item_in_dir"}));
  std::vector<Json> urls;
  for (auto u : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.push_back(Json{{"url", u}});
  EXPECT_EQ(opener->allowed_scope, urls);
  EXPECT_EQ(manifest("opener").permissions.at("allow-open-path").allowed_commands,
            (Strings{"open_path"}));
  EXPECT_EQ(manifest("opener").permissions.at("deny-open-path").denied_commands,
            (Strings{"open_path"}));

  auto shell = platform::expand_reference(table(), "shell", "default");
  ASSERT_TRUE(shell.ok());
  EXPECT_EQ(commands_of(shell->allowed), (Strings{"open"}));
  EXPECT_TRUE(shell->allowed_scope.empty());
  for (const auto& [id, p] : manifest("shell").permissions) EXPECT_FALSE(p.allowed_scope) << id;
}

TEST(PluginManifestTest, FileSystemDefaultSetAndBundles) {
  // The expected list shows that expansion lists the scope-only identifiers among the allowed
  // entries, in member order. It also shows that "deny-default" adds nothing to the denied list
  // here.
  auto granted = platform::expand_reference(table(), "fs", "default");
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(commands_of(granted->allowed),
            (Strings{"mkdir", "scope-app-index", "read_dir", "read_file", "read_text_file",
                     "read_text_file_lines", "read_text_file_lines_next", "exists",
                     "scope-app-recursive"}));
  EXPECT_TRUE(granted->denied.empty());
  EXPECT_TRUE(granted->allowed_scope.empty());

  const auto& fs = manifest("fs").permissions;
  auto allows = [&](const char* id) { return fs.at(id).allowed_commands; };
  auto contains = [](const Strings& list, const char* s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  EXPECT_TRUE(contains(allows("read-meta"), "size"));
  EXPECT_FALSE(contains(allows("read-all"), "size"));
  Strings write_all = allows("write-all");
  // Removing mkdir from write-all must leave exactly write-files, in the same order.
  write_all.erase(std::find(write_all.begin(), write_all.end(), "mkdir"));
  EXPECT_EQ(write_all, allows("write-files"));
  EXPECT_EQ(allows("allow-write-file"), (Strings{"write_file", "open", "write"}));
  EXPECT_EQ(fs.at("deny-write-file").denied_commands, (Strings{"write_file"}));
  EXPECT_EQ(allows("allow-read-text-file-lines"),
            (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.at("deny-read-text-file-lines").denied_commands, (Strings{"read_text_file_lines"}));
  EXPECT_EQ(manifest("fs").permission_sets.at("deny-default").members,
            (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
}

// The directories the file-system permissions name are exactly those the path service resolves,
// and resolve_directory numbers them in the same order.
TEST(PluginManifestTest, PerDirectoryPermissionsNameThePathServicesVariables) {
  const auto& fs = manifest("fs");
  Strings per_directory;
  for (const auto& [id, permission] : fs.permissions) {
    // scope-app-index is excluded because it spans five application folders, not one.
    if (!id.starts_with("scope-") || !id.ends_with("-index") || id == "scope-app-index") continue;
    ASSERT_TRUE(permission.allowed_scope) << id;
    ASSERT_EQ(permission.allowed_scope->size(), 1u) << id;
    per_directory.push_back(permission.allowed_scope->front().at("path").get<std::string>());
  }
  Strings variables;
  for (std::int64_t number = 1; auto variable = platform::base_directory_variable(number);
       ++number) {
    variables.push_back("$" + std::string(*variable));
  }
  EXPECT_EQ(variables.size(), platform::kBaseDirectoryVariables.size());
  EXPECT_EQ(per_directory, variables);
}

// Each of the 25 words gets three scope permissions and six named sets, so 25 times 9 gives 225
// rule identifiers.
TEST(PluginManifestTest, PerDirectoryRuleForAllTwentyFiveWords) {
  const auto& fs = manifest("fs");
  const Strings words = {"app",      "appcache",  "appconfig", "appdata",  "applocaldata",
                         "applog",   "audio",     "cache",     "config",   "data",
                         "desktop",  "document",  "download",  "exe",      "font",
                         "home",     "localdata", "log",       "picture",  "public",
                         "resource", "runtime",   "temp",      "template", "video"};
  std::set<std::string> rule_ids;
  for (const auto& d : words) {
    for (const auto& suffix : {"", "-index", "-recursive"}) {
      const std::string id = "scope-" + d + suffix;
      ASSERT_TRUE(fs.permissions.contains(id)) << id;
      const auto& p = fs.permissions.at(id);
      EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty()) << id;
      ASSERT_TRUE(p.allowed_scope) << id;
      rule_ids.insert(id);
    }
    const std::vector<std::pair<std::string, Strings>> sets = {
        {"allow-" + d + "-meta", {"read-meta", "scope-" + d + "-index"}},
        {"allow-" + d + "-meta-recursive", {"read-meta", "scope-" + d + "-recursive"}},
        {"allow-" + d + "-read", {"read-all", "scope-" + d}},
        {"allow-" + d + "-read-recursive", {"read-all", "scope-" + d + "-recursive"}},
        {"allow-" + d + "-write", {"write-all", "scope-" + d}},
        {"allow-" + d + "-write-recursive", {"write-all", "scope-" + d + "-recursive"}},
    };
    for (const auto& [id, members] : sets) {
      ASSERT_TRUE(fs.permission_sets.contains(id)) << id;
      EXPECT_FALSE(fs.permissions.contains(id)) << id;
      EXPECT_EQ(fs.permission_sets.at(id).members, members) << id;
      rule_ids.insert(id);
    }
    // "app" has no single variable; its rows, spread over five folders, are written out below.
    if (d == "app") continue;
    std::string v = "$" + d;
    std::transform(v.begin(), v.end(), v.begin(), ::toupper);
    EXPECT_EQ(*fs.permissions.at("scope-" + d).allowed_scope,
              paths({v.c_str(), (v + "/*").c_str()}));
    EXPECT_EQ(*fs.permissions.at("scope-" + d + "-index").allowed_scope, paths({v.c_str()}));
    EXPECT_EQ(*fs.permissions.at("scope-" + d + "-recursive").allowed_scope,
              paths({v.c_str(), (v + "/**").c_str()}));
  }
  EXPECT_EQ(rule_ids.size(), 225u);

  // Rows written out in full.
  EXPECT_EQ(*fs.permissions.at("scope-home").allowed_scope, paths({"$HOME", "$HOME/*"}));
  EXPECT_EQ(*fs.permissions.at("scope-home-recursive").allowed_scope, paths({"$HOME", "$HOME/**"}));
  EXPECT_EQ(fs.permission_sets.at("allow-download-meta").members,
            (Strings{"read-meta", "scope-download-index"}));
  EXPECT_EQ(*fs.permissions.at("scope-app").allowed_scope,
            paths({"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                   "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(*fs.permissions.at("scope-app-index").allowed_scope,
            paths({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(*fs.permissions.at("scope-app-recursive").allowed_scope,
            paths({"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                   "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}));
  EXPECT_EQ(fs.permission_sets.at("allow-app-write").members, (Strings{"write-all", "scope-app"}));

  // Everything outside the rule, in byte order.
  Strings others;
  // Collects identifiers from both permissions and named sets that the per-directory rule does not
  // produce. The sort merges the two lists into one byte order, so "scope" alone and the bundles
  // such as read-all show up here.
  for (const auto& id : keys_of(fs.permissions)) {
    if (!rule_ids.contains(id)) others.push_back(id);
  }
  for (const auto& id : keys_of(fs.permission_sets)) {
    if (!rule_ids.contains(id)) others.push_back(id);
  }
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (Strings{"allow-copy-file",
                             "allow-create",
                             "allow-exists",
                             "allow-fstat",
                             "allow-ftruncate",
                             "allow-lstat",
                             "allow-mkdir",
                             "allow-open",
                             "allow-read",
                             "allow-read-dir",
                             "allow-read-file",
                             "allow-read-text-file",
                             "allow-read-text-file-lines",
                             "allow-read-text-file-lines-next",
                             "allow-remove",
                             "allow-rename",
                             "allow-seek",
                             "allow-size",
                             "allow-stat",
                             "allow-truncate",
                             "allow-unwatch",
                             "allow-watch",
                             "allow-write",
                             "allow-write-file",
                             "allow-write-text-file",
                             "create-app-specific-dirs",
                             "deny-copy-file",
                             "deny-create",
                             "deny-default",
                             "deny-exists",
                             "deny-fstat",
                             "deny-ftruncate",
                             "deny-lstat",
                             "deny-mkdir",
                             "deny-open",
                             "deny-read",
                             "deny-read-dir",
                             "deny-read-file",
                             "deny-read-text-file",
                             "deny-read-text-file-lines",
                             "deny-read-text-file-lines-next",
                             "deny-remove",
                             "deny-rename",
                             "deny-seek",
                             "deny-size",
                             "deny-stat",
                             "deny-truncate",
                             "deny-unwatch",
                             "deny-watch",
                             "deny-webview-data-linux",
                             "deny-webview-data-windows",
                             "deny-write",
                             "deny-write-file",
                             "deny-write-text-file",
                             "read-all",
                             "read-app-specific-dirs-recursive",
                             "read-dirs",
                             "read-files",
                             "read-meta",
                             "scope",
                             "write-all",
                             "write-files"}));
}

}  // namespace
}  // namespace corvelant::manifest
