/*
 * Checks the permission model. Expanding a reference follows permission sets across groups and
 * yields allowed and denied commands plus scope entries. A group and command are turned into a
 * key, and an authority resolves a key against the requesting origin, window and web view.
 * small_table supplies the manifests for expansion, and small_authority wraps it with per-key
 * grants and scopes. Each test builds its own objects, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include "platform/acl/acl_model.h"

namespace corvelant::platform {
namespace {

// Both helpers place the commands in the allow or deny field and leave the two optional fields
// empty.
Permission allow(const char* id, std::vector<std::string> commands) {
  return Permission{id, std::move(commands), {}, std::nullopt, std::nullopt};
}
Permission deny(const char* id, std::vector<std::string> commands) {
  return Permission{id, {}, std::move(commands), std::nullopt, std::nullopt};
}

// Two groups: a core group reached from the core default set and a plug-in with a named set
// that carries scope entries.
PermissionManifestTable small_table() {
  PermissionManifestTable table;
  // The core default set refers to a qualified name in another group, so expanding it must cross
  // to core:event.
  table["core"].default_set = PermissionSet{"default", {"core:event:default"}};
  auto& event = table["core:event"];
  event.default_set = PermissionSet{"default", {"allow-listen", "allow-emit-to"}};
  event.permissions["allow-listen"] = allow("allow-listen", {"listen"});
  event.permissions["allow-emit-to"] = allow("allow-emit-to", {"emit_to"});
  event.permissions["deny-listen"] = deny("deny-listen", {"listen"});
  auto& opener = table["opener"];
  // The default set mixes a nested set with a plain deny. Inside the set, urls grants no command
  // and contributes only a scope entry.
  opener.default_set = PermissionSet{"default", {"bundle", "deny-open-path"}};
  opener.permission_sets["bundle"] = PermissionSet{"bundle", {"allow-open-url", "urls"}};
  opener.permissions["allow-open-url"] = allow("allow-open-url", {"open_url"});
  opener.permissions["deny-open-path"] = deny("deny-open-path", {"open_path"});
  Permission urls{"urls", {}, {}, std::vector<Json>{Json{{"url", "https://*"}}}, std::nullopt};
  opener.permissions["urls"] = urls;
  // loop and again refer to each other, so expansion must report the cycle instead of recursing
  // without end.
  opener.permission_sets["loop"] = PermissionSet{"loop", {"allow-open-url", "again"}};
  opener.permission_sets["again"] = PermissionSet{"again", {"loop"}};
  return table;
}

TEST(ExpandReferenceTest, FollowsSetsAcrossManifestsInDeclaredOrder) {
  const auto table = small_table();
  auto core = expand_reference(table, "core", "default");
  ASSERT_TRUE(core.ok()) << core.error();
  // core's default resolves through core:event's default to listen and then emit_to. This is the
  // declaration order, and each command is attributed to core:event, not to core.
  EXPECT_EQ(core->allowed,
            (std::vector<GrantedCommand>{{"core:event", "listen"}, {"core:event", "emit_to"}}));
  EXPECT_TRUE(core->denied.empty());

  auto opener = expand_reference(table, "opener", "default");
  ASSERT_TRUE(opener.ok()) << opener.error();
  EXPECT_EQ(opener->allowed, (std::vector<GrantedCommand>{{"opener", "open_url"}}));
  EXPECT_EQ(opener->denied, (std::vector<GrantedCommand>{{"opener", "open_path"}}));
  EXPECT_EQ(opener->allowed_scope, (std::vector<Json>{Json{{"url", "https://*"}}}));

  // A qualified reference is read in its own manifest whatever manifest it is seen from.
  auto qualified = expand_reference(table, "opener", "core:event:allow-listen");
  ASSERT_TRUE(qualified.ok());
  EXPECT_EQ(qualified->allowed, (std::vector<GrantedCommand>{{"core:event", "listen"}}));

  struct Bad {
    const char* manifest;
    const char* reference;
    const char* error;
  };
  // Messages are compared exactly. An unqualified name is looked up only in the manifest it is
  // seen from, so allow-listen is unknown in core.
  for (const auto& bad : {
           Bad{"core", "allow-listen", "unknown permission `allow-listen` in group `core`"},
           Bad{"opener", "nowhere:default",
               "permission `nowhere:default` names the unknown "
               "group `nowhere`"},
           Bad{"opener", "loop", "permission set `opener:loop` contains itself"},
       }) {
    auto result = expand_reference(table, bad.manifest, bad.reference);
    ASSERT_FALSE(result.ok()) << bad.reference;
    EXPECT_EQ(result.error(), bad.error);
  }
}

TEST(CommandKeyTest, CoreGroupsDropTheirPrefix) {
  // A group beginning with "core:" keeps only the rest, and any other group is used whole; both
  // get "plugin:" and the separator '|'. core:event with listen gives plugin:event|listen.
  EXPECT_EQ(command_key("core:event", "listen"), "plugin:event|listen");
  EXPECT_EQ(command_key("opener", "open_path"), "plugin:opener|open_path");
  EXPECT_EQ(acl_refusal_text("plugin:fs|read_file"),
            "Command plugin:fs|read_file not allowed by ACL");
}

const RequestOrigin kOwnPage{RequestOrigin::Kind::Local, "corvelant://localhost/"};
const RequestOrigin kRemote{RequestOrigin::Kind::Remote, "https://evil.example/"};
// Matches the remote pattern granted for open_url, while kRemote matches no grant.
const RequestOrigin kDocs{RequestOrigin::Kind::Remote, "https://docs.example/a"};

// Builds a grant with an empty origin. The optional scope is an id into grant_scopes.
CommandGrant local_grant(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                         std::optional<std::uint64_t> scope = std::nullopt) {
  return CommandGrant{{}, std::move(windows), std::move(webviews), scope};
}

PermissionAuthorityPtr small_authority() {
  PagePermissions page;
  page.allowed_keys["plugin:event|listen"] = {local_grant({"main"})};
  page.allowed_keys["plugin:event|emit_to"] = {local_grant({"pop-*"}, {"inspector"})};
  // Both grants apply to window main; only the "*" grant applies elsewhere. This is what the scope
  // test depends on.
  page.allowed_keys["plugin:opener|open_path"] = {local_grant({"main"}, {}, 1),
                                                  local_grant({"*"}, {}, 2)};
  page.allowed_keys["plugin:opener|open_url"] = {
      CommandGrant{{GrantOrigin::Kind::Remote, {"https://docs.example/*"}}, {"main"}, {}, {}}};
  page.allowed_keys["plugin:opener|reveal_item_in_dir"] = {local_grant({"main"})};
  // The case list expects main to be refused here although this denial names only window other.
  page.denied_keys["plugin:opener|reveal_item_in_dir"] = {local_grant({"other"})};
  page.grant_scopes[1] = GrantScope{{Json{{"path", "$HOME/**"}}}, {}};
  page.grant_scopes[2] = GrantScope{{Json{{"path", "$DOWNLOAD/**"}}}, {Json{{"path", "/x"}}}};
  page.group_scopes["opener"] = GrantScope{{Json{{"url", "https://*"}}}, {}};
  page.group_scopes["core:event"] = GrantScope{{Json{{"event", "*"}}}, {}};
  return make_permission_authority(small_table(), std::move(page));
}

TEST(AuthorityTest, AdmitsOnlyMatchingGrants) {
  auto authority = small_authority();
  struct Case {
    const char* key;
    const RequestOrigin& origin;
    const char* window;
    const char* webview;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:event|listen", kOwnPage, "main", "main", true},
      {"plugin:event|listen", kOwnPage, "settings", "main", false},
      {"plugin:event|listen", kOwnPage, "main2", "main", false},  // no wildcard in "main"
      {"plugin:event|listen", kOwnPage, "", "", false},
      {"plugin:event|listen", kRemote, "main", "main", false},
      {"plugin:event|emit_to", kOwnPage, "pop-1", "x", true},
      {"plugin:event|emit_to", kOwnPage, "main", "inspector", true},  // by its web view alone
      {"plugin:event|emit_to", kOwnPage, "main", "main", false},
      {"plugin:opener|open_url", kOwnPage, "main", "main", false},
      {"plugin:opener|open_url", kRemote, "main", "main", false},
      {"plugin:opener|open_url", kDocs, "main", "main", true},
      {"plugin:opener|reveal_item_in_dir", kOwnPage, "main", "main", false},  // denied wins
      {"plugin:event|unlisten", kOwnPage, "main", "main", false},
      {"plugin:event|listen|x", kOwnPage, "main", "main", false},
      {"event|listen", kOwnPage, "main", "main", false},
      {"plugin:", kOwnPage, "main", "main", false},
      {"", kOwnPage, "main", "main", false},
  };
  for (const auto& c : cases) {
    auto decision = authority->resolve(c.key, c.origin, c.window, c.webview);
    EXPECT_EQ(decision.allowed, c.allowed) << c.key << " from " << c.window;
    // A refusal carries exactly the refusal text for the key, and an admission carries an empty
    // error, including for malformed keys.
    EXPECT_EQ(decision.error, c.allowed ? "" : acl_refusal_text(c.key)) << c.key;
  }
  // Only a table with an "__app-acl__" group reports an app manifest.
  EXPECT_FALSE(authority->has_app_manifest());
  PermissionManifestTable with_app;
  with_app["__app-acl__"] = {};
  EXPECT_TRUE(make_permission_authority(std::move(with_app), {})->has_app_manifest());
}

// allowed joins the scopes of every grant that applies, in grant order, then the group's scope.
// main matches both open_path grants and gets $HOME, $DOWNLOAD and then the URL entry; other
// matches only "*". A refusal returns an empty scope.
TEST(AuthorityTest, HandsBackTheScopesOfApplyingGrantsAndOfTheGroup) {
  auto authority = small_authority();
  auto main = authority->resolve("plugin:opener|open_path", kOwnPage, "main", "main");
  ASSERT_TRUE(main.allowed);
  EXPECT_EQ(main.scope.allowed,
            (std::vector<Json>{Json{{"path", "$HOME/**"}}, Json{{"path", "$DOWNLOAD/**"}},
                               Json{{"url", "https://*"}}}));
  EXPECT_EQ(main.scope.denied, (std::vector<Json>{Json{{"path", "/x"}}}));

  auto other = authority->resolve("plugin:opener|open_path", kOwnPage, "other", "other");
  ASSERT_TRUE(other.allowed);
  EXPECT_EQ(other.scope.allowed,
            (std::vector<Json>{Json{{"path", "$DOWNLOAD/**"}}, Json{{"url", "https://*"}}}));

  auto event = authority->resolve("plugin:event|listen", kOwnPage, "main", "main");
  ASSERT_TRUE(event.allowed);
  EXPECT_EQ(event.scope.allowed, (std::vector<Json>{Json{{"event", "*"}}}));

  auto refused = authority->resolve("plugin:opener|open_path", kRemote, "main", "main");
  EXPECT_TRUE(refused.scope.allowed.empty());
}

}  // namespace
}  // namespace corvelant::platform
