/*
 * Checks the permissions the main window's own page holds, and how the permission authority
 * decides requests. The first test expands four manifest entries with expand_reference and
 * requires build_page_permissions to produce exactly the same command keys and opener scope. The
 * second drives the authority's resolve with a command key, an origin and window labels, and
 * requires an exact error text whenever a request is refused. The last test feeds the resolved
 * scopes of the two opener commands into path_allowed and url_allowed with real platform
 * directories.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "manifest/permissions.h"
#include "platform/acl/scope.h"
#include "platform/plugins/path_service.h"

namespace corvelant::manifest {
namespace {

using platform::Json;
using platform::RequestOrigin;
using Strings = std::vector<std::string>;

// A local origin on the app's own page; every request the tests expect to be allowed carries it.
const RequestOrigin kOwnPage{RequestOrigin::Kind::Local, "corvelant://localhost/index.html"};

// The keys the four granted entries of the manifests yield, with the scope each brings.
struct Expanded {
  // Command keys from all four entries; a key reached twice is reported as a failure.
  std::set<std::string> keys;
  // Scope entries from the opener entries only, in the order they were expanded.
  std::vector<Json> opener_group_scope;
};

// Failures are reported with EXPECT and skipped with continue, because gtest's ASSERT macros only
// work in functions returning void.
Expanded expand_granted_entries(const platform::PermissionManifestTable& table) {
  Expanded out;
  const std::vector<std::pair<const char*, const char*>> entries = {{"core", "default"},
                                                                    {"dialog", "default"},
                                                                    {"opener", "default"},
                                                                    {"opener", "allow-open-path"}};
  for (const auto& [manifest, reference] : entries) {
    auto granted = platform::expand_reference(table, manifest, reference);
    EXPECT_TRUE(granted.ok()) << reference;
    if (!granted.ok()) continue;
    EXPECT_TRUE(granted->denied.empty()) << manifest << " " << reference;
    for (const auto& g : granted->allowed) {
      // insert(...).second is false when an earlier entry already produced the same key, which
      // makes the grant sets overlap.
      EXPECT_TRUE(out.keys.insert(platform::command_key(g.group_key, g.command)).second)
          << g.command << " granted twice";
    }
    // Only opener entries bring scope, matching the single group scope the page holds.
    if (std::string(manifest) == "opener") {
      out.opener_group_scope.insert(out.opener_group_scope.end(), granted->allowed_scope.begin(),
                                    granted->allowed_scope.end());
    }
  }
  return out;
}

TEST(PagePermissionsTest, EqualsWhatTheFourGrantedEntriesYield) {
  const auto page = build_page_permissions();
  const auto expanded = expand_granted_entries(build_permission_manifest_table());

  std::set<std::string> keys;
  for (const auto& [key, grants] : page.allowed_keys) {
    keys.insert(key);
    // Each key carries exactly one grant: an empty GrantOrigin, the window pattern "main" and no
    // webview patterns.
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& grant = grants.front();
    EXPECT_EQ(grant.request_origin, platform::GrantOrigin{}) << key;  // the own page
    EXPECT_EQ(grant.window_patterns, Strings{"main"}) << key;
    EXPECT_TRUE(grant.webview_patterns.empty()) << key;
    // open_path is the only key with a numbered scope; number 1 refers to the single grant_scopes
    // entry checked below.
    if (key == "plugin:opener|open_path") {
      EXPECT_EQ(grant.scope_number, 1u);
    } else {
      EXPECT_FALSE(grant.scope_number) << key;
    }
  }
  EXPECT_EQ(keys.size(), 93u);
  EXPECT_EQ(keys, expanded.keys);
  // Our shell's version command sorts before "identifier".
  EXPECT_EQ(page.allowed_keys.begin()->first, "plugin:app|casement_version");
  EXPECT_EQ(std::next(page.allowed_keys.begin())->first, "plugin:app|identifier");
  EXPECT_EQ(page.allowed_keys.rbegin()->first, "plugin:window|title");
  EXPECT_TRUE(page.denied_keys.empty());

  // Grant scope 1 holds the four folder patterns that allow-open-path brings, with nothing denied.
  ASSERT_EQ(page.grant_scopes.size(), 1u);
  const auto& paths = page.grant_scopes.at(1);
  EXPECT_EQ(paths.allowed_entries,
            (std::vector<Json>{Json{{"path", "$HOME/**"}}, Json{{"path", "$APPDATA/**"}},
                               Json{{"path", "$RESOURCE/**"}}, Json{{"path", "$DOWNLOAD/**"}}}));
  EXPECT_TRUE(paths.denied_entries.empty());
  ASSERT_EQ(page.group_scopes.size(), 1u);
  EXPECT_EQ(page.group_scopes.at("opener").allowed_entries, expanded.opener_group_scope);
  EXPECT_EQ(expanded.opener_group_scope.size(), 4u);
  EXPECT_TRUE(page.group_scopes.at("opener").denied_entries.empty());
}

// Every command name a group's manifest mentions.
std::set<std::string> group_commands(const platform::PermissionManifest& manifest) {
  std::set<std::string> out;
  for (const auto& [id, p] : manifest.permissions) {
    out.insert(p.allowed_commands.begin(), p.allowed_commands.end());
    out.insert(p.denied_commands.begin(), p.denied_commands.end());
  }
  return out;
}

TEST(PagePermissionsTest, AuthorityRefusesWhatThePageDoesNotHold) {
  const auto table = build_permission_manifest_table();
  const auto authority = build_permission_authority();
  // A refusal counts only if it is not allowed and the error text matches exactly, so a refusal
  // for any other reason fails the test.
  auto refused_with_text = [&](const std::string& key, const RequestOrigin& origin,
                               const char* window) {
    auto decision = authority->resolve(key, origin, window, window);
    return !decision.allowed && decision.error == "Command " + key + " not allowed by ACL";
  };

  std::size_t checked = 0;
  for (const char* group : {"fs", "shell"}) {
    for (const auto& command : group_commands(table.at(group))) {
      const std::string key = "plugin:" + std::string(group) + "|" + command;
      EXPECT_TRUE(refused_with_text(key, kOwnPage, "main")) << key;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 27u + 5u);  // fs: 25 commands and the two scope identifiers

  // Of the window group's commands, 26 are allowed, as many as core:window's default set holds;
  // every other one must be refused with the ACL text.
  std::size_t window_allowed = 0;
  for (const auto& command : group_commands(table.at("core:window"))) {
    const std::string key = "plugin:window|" + command;
    auto decision = authority->resolve(key, kOwnPage, "main", "main");
    if (decision.allowed) {
      ++window_allowed;
    } else {
      EXPECT_EQ(decision.error, "Command " + key + " not allowed by ACL");
    }
  }
  EXPECT_EQ(window_allowed, 26u);
  // These window commands exist in the manifest but lie outside the granted defaults, so they are
  // refused even for the own page.
  for (const char* command : {"set_position", "set_size", "hide", "show", "close", "set_focus",
                              "set_title", "minimize", "maximize", "toggle_maximize"}) {
    EXPECT_TRUE(refused_with_text(std::string("plugin:window|") + command, kOwnPage, "main"))
        << command;
  }

  const RequestOrigin remote{RequestOrigin::Kind::Remote, "https://evil.example/"};
  for (const char* key :
       {"plugin:dialog|open", "plugin:event|listen", "plugin:event|unlisten", "plugin:path|dirname",
        "plugin:opener|open_path", "plugin:opener|open_url"}) {
    // Each key is allowed only with the local origin and the exact label "main". Another label, a
    // differently cased label or a remote origin each gets the ACL refusal.
    EXPECT_TRUE(authority->resolve(key, kOwnPage, "main", "main").allowed) << key;
    EXPECT_TRUE(refused_with_text(key, kOwnPage, "settings")) << key;
    EXPECT_TRUE(refused_with_text(key, kOwnPage, "Main")) << key;
    EXPECT_TRUE(refused_with_text(key, remote, "main")) << key;
  }
  for (const char* key :
       {"plugin:menu|new", "plugin:tray|set_icon", "plugin:resources|close",
        "plugin:app|casement_version", "plugin:window|internal_toggle_maximize"}) {
    EXPECT_TRUE(authority->resolve(key, kOwnPage, "main", "main").allowed) << key;
  }
  // An app-group key the page was never granted is refused even for the own page and main window.
  EXPECT_TRUE(refused_with_text("plugin:app|shell_version", kOwnPage, "main"));
}

TEST(PagePermissionsTest, OpenerScopesAdmitTheFourFoldersAndWebAddresses) {
  const auto authority = build_permission_authority();
  auto open_path = authority->resolve("plugin:opener|open_path", kOwnPage, "main", "main");
  ASSERT_TRUE(open_path.allowed);
  EXPECT_EQ(open_path.scope.allowed.size(), 8u);  // four path entries and the group's four URLs
  auto open_url = authority->resolve("plugin:opener|open_url", kOwnPage, "main", "main");
  ASSERT_TRUE(open_url.allowed);
  // open_url carries only the opener group's four URL entries, with no path entries.
  EXPECT_EQ(open_url.scope.allowed.size(), 4u);

  // dirs maps a variable name to a resolved directory as an optional; value() throws if a variable
  // is unknown on this platform.
  const auto dirs = platform::platform_directories("com.corvelant.app");
  const std::string home = dirs("HOME").value();
  const std::string download = dirs("DOWNLOAD").value();
  EXPECT_TRUE(platform::path_allowed(home, open_path.scope, dirs));
  EXPECT_TRUE(platform::path_allowed(download + "/converted", open_path.scope, dirs));
  EXPECT_TRUE(platform::path_allowed(dirs("RESOURCE").value(), open_path.scope, dirs));
  EXPECT_FALSE(platform::path_allowed("/etc", open_path.scope, dirs));
  EXPECT_FALSE(platform::path_allowed(home + "/../../etc", open_path.scope, dirs));
  EXPECT_TRUE(platform::url_allowed("https://github.com/", open_url.scope));
  // Only the four URL patterns are admitted, so file and javascript schemes fail.
  EXPECT_FALSE(platform::url_allowed("file:///etc/passwd", open_url.scope));
  EXPECT_FALSE(platform::url_allowed("javascript:alert(1)", open_url.scope));
  // open_url's scope holds no path entry, so it can never open a folder.
  EXPECT_FALSE(platform::path_allowed(home, open_url.scope, dirs));
}

}  // namespace
}  // namespace corvelant::manifest
