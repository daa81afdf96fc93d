/*
 * Decides whether a page may invoke a command and which scope entries come with it, and expands
 * permission references against the manifest table. A command key has the form
 * "plugin:GROUP|COMMAND", built by command_key with any "core:" prefix dropped. AclAuthority
 * checks the key against the page's denied and allowed keys, tests each grant's origin and its
 * window and webview patterns, and collects scope entries from matching grants and from the group
 * scope. ReferenceExpander walks permission sets recursively into flat allowed and denied lists
 * and fails on unknown groups, unknown permissions and sets that contain themselves.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/acl/acl_model.h"
#include "platform/acl/wildcard.h"

namespace corvelant::platform {

namespace {

constexpr std::string_view kKeyPrefix = "plugin:";
constexpr std::string_view kAppAclKey = "__app-acl__";

class ReferenceExpander {
 public:
  explicit ReferenceExpander(const PermissionManifestTable& table) : table_(table) {}

  // "core:path:default" splits at its last colon into group "core:path" and identifier "default";
  // a reference with no colon, such as "read-all", is looked up in manifest_key's group. Set
  // members are expanded with the set's group as their default.
  Status expand(std::string_view manifest_key, std::string_view reference, ReferenceGrants& out) {
    std::string_view group = manifest_key;
    std::string_view identifier = reference;
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      group = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    auto manifest = table_.find(group);
    if (manifest == table_.end()) {
      return fail(fmt::format("permission `{}` names the unknown group `{}`", reference, group));
    }
    std::string visit = fmt::format("{}:{}", group, identifier);
    // path_ holds the sets open on the current branch, so finding one again is a cycle; a set
    // reached along two separate branches is expanded twice, and its commands appear twice in out.
    if (std::find(path_.begin(), path_.end(), visit) != path_.end()) {
      return fail(fmt::format("permission set `{}` contains itself", visit));
    }

    const PermissionSet* set = nullptr;
    // "default" names only the manifest's default set; if there is none, lookup falls through to a
    // permission of that name.
    if (identifier == "default") {
      if (manifest->second.default_set) set = &*manifest->second.default_set;
    } else if (auto it = manifest->second.permission_sets.find(identifier);
               it != manifest->second.permission_sets.end()) {
      set = &it->second;
    }
    if (set != nullptr) {
      path_.push_back(std::move(visit));
      for (const auto& member : set->members) {
        if (auto status = expand(group, member, out); !status.ok()) return status;
      }
      // On an error return path_ keeps its entries; expand_reference uses each expander for a
      // single call.
      path_.pop_back();
      return ok_status();
    }

    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) {
      return fail(fmt::format("unknown permission `{}` in group `{}`", identifier, group));
    }
    const Permission& p = permission->second;
    // Commands are recorded with the group they were found in; scope entries are appended in
    // expansion order, with no duplicate removal.
    for (const auto& command : p.allowed_commands)
      out.allowed.push_back({std::string(group), command});
    for (const auto& command : p.denied_commands)
      out.denied.push_back({std::string(group), command});
    if (p.allowed_scope) {
      out.allowed_scope.insert(out.allowed_scope.end(), p.allowed_scope->begin(),
                               p.allowed_scope->end());
    }
    if (p.denied_scope) {
      out.denied_scope.insert(out.denied_scope.end(), p.denied_scope->begin(),
                              p.denied_scope->end());
    }
    return ok_status();
  }

 private:
  const PermissionManifestTable& table_;
  std::vector<std::string> path_;
};

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcard_match(pattern, text); });
}

bool origin_matches(const GrantOrigin& grant, const RequestOrigin& origin) {
  // A local grant matches only local requests; a remote grant needs a remote request whose URL
  // matches one of its patterns.
  if (grant.kind == GrantOrigin::Kind::Local) return origin.kind == RequestOrigin::Kind::Local;
  return origin.kind == RequestOrigin::Kind::Remote && any_match(grant.url_patterns, origin.url);
}

void append_scope(CommandScope& scope, const GrantScope& grant) {
  scope.allowed.insert(scope.allowed.end(), grant.allowed_entries.begin(),
                       grant.allowed_entries.end());
  scope.denied.insert(scope.denied.end(), grant.denied_entries.begin(), grant.denied_entries.end());
}

class AclAuthority final : public PermissionAuthority {
 public:
  AclAuthority(PermissionManifestTable table, PagePermissions permissions)
      : table_(std::move(table)), permissions_(std::move(permissions)) {}

  bool has_app_manifest() const override { return table_.contains(kAppAclKey); }

  AclDecision resolve(std::string_view key, const RequestOrigin& origin,
                      std::string_view window_label,
                      std::string_view webview_label) const override {
    AclDecision decision;
    // The refusal text is set first and cleared only after some grant allows the key, so every
    // early return refuses with it.
    decision.error = acl_refusal_text(key);
    if (!key.starts_with(kKeyPrefix)) return decision;
    // The bar is searched for only after the prefix; a denied key is refused even if it is also
    // allowed.
    const auto bar = key.find('|', kKeyPrefix.size());
    if (bar == std::string_view::npos) return decision;
    if (permissions_.denied_keys.contains(key)) return decision;
    auto grants = permissions_.allowed_keys.find(key);
    if (grants == permissions_.allowed_keys.end()) return decision;

    // The loop does not stop at the first match: each matching grant adds its numbered scope
    // (open_path's grant adds the four path patterns under scope 1), and a number with no stored
    // scope adds nothing.
    for (const auto& grant : grants->second) {
      if (!origin_matches(grant.request_origin, origin)) continue;
      if (!any_match(grant.window_patterns, window_label) &&
          !any_match(grant.webview_patterns, webview_label)) {
        continue;
      }
      decision.allowed = true;
      if (grant.scope_number) {
        if (auto scope = permissions_.grant_scopes.find(*grant.scope_number);
            scope != permissions_.grant_scopes.end()) {
          append_scope(decision.scope, scope->second);
        }
      }
    }
    if (!decision.allowed) return decision;
    decision.error.clear();

    // "plugin:window|title" yields "window"; the table holds "core:window", so the group scope is
    // looked up under that key, while "plugin:opener|open_url" finds no "core:opener" and uses
    // "opener".
    const std::string_view group = key.substr(kKeyPrefix.size(), bar - kKeyPrefix.size());
    const std::string core_key = fmt::format("core:{}", group);
    const std::string_view group_key =
        table_.contains(core_key) ? std::string_view(core_key) : group;
    if (auto scope = permissions_.group_scopes.find(group_key);
        scope != permissions_.group_scopes.end()) {
      append_scope(decision.scope, scope->second);
    }
    return decision;
  }

 private:
  const PermissionManifestTable table_;
  const PagePermissions permissions_;
};

}  // namespace

Result<ReferenceGrants> expand_reference(const PermissionManifestTable& table,
                                         std::string_view manifest_key,
                                         std::string_view reference) {
  ReferenceGrants grants;
  ReferenceExpander expander(table);
  if (auto status = expander.expand(manifest_key, reference, grants); !status.ok()) {
    return fail(status.error());
  }
  return grants;
}

std::string command_key(std::string_view group_key, std::string_view command) {
  std::string_view group = group_key;
  // "core:window" with "title" gives "plugin:window|title"; a plug-in group such as "opener" keeps
  // its name.
  if (group.starts_with("core:")) group.remove_prefix(5);
  return fmt::format("{}{}|{}", kKeyPrefix, group, command);
}

std::string acl_refusal_text(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

PermissionAuthorityPtr make_permission_authority(PermissionManifestTable table,
                                                 PagePermissions permissions) {
  return std::make_shared<AclAuthority>(std::move(table), std::move(permissions));
}

}  // namespace corvelant::platform
