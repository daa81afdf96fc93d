#pragma once

// The permission model of the window shell: the definitions of every command group (the
// PermissionManifestTable), the grant the page holds (PagePermissions) and the authority made
// from both.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/acl.h"
#include "platform/support/json.h"
#include "platform/support/result.h"

namespace corvelant::platform {

// One named rule of a command group.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<Json>> allowed_scope;
  std::optional<std::vector<Json>> denied_scope;
  friend bool operator==(const Permission&, const Permission&) = default;
};

// Permissions or sets granted together. A member is a bare identifier of the same manifest or
// GROUP_KEY:IDENTIFIER of another ("core:path:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

// Text-keyed maps iterate in byte order (std::string compares as unsigned char), a key that is a
// prefix of another first.
template <class V>
using ByteOrderMap = std::map<std::string, V, std::less<>>;

struct PermissionManifest {
  std::optional<PermissionSet> default_set;  // identifier "default"
  ByteOrderMap<Permission> permissions;
  ByteOrderMap<PermissionSet> permission_sets;  // the default set is not among them
  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Group key ("core", "core:event", "dialog") to its manifest.
using PermissionManifestTable = ByteOrderMap<PermissionManifest>;

// Where a request must come from for a grant to apply.
struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::vector<std::string> url_patterns;  // Remote only; "*" any run
  friend bool operator==(const GrantOrigin&, const GrantOrigin&) = default;
};

struct CommandGrant {
  GrantOrigin request_origin;
  std::vector<std::string> window_patterns;   // over window labels, "*" any run
  std::vector<std::string> webview_patterns;  // over web-view labels, whatever the window
  std::optional<std::uint64_t> scope_number;  // an entry of PagePermissions::grant_scopes
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct GrantScope {
  std::vector<Json> allowed_entries;
  std::vector<Json> denied_entries;
  friend bool operator==(const GrantScope&, const GrantScope&) = default;
};

struct PagePermissions {
  ByteOrderMap<std::vector<CommandGrant>> allowed_keys;  // command key to its grants
  ByteOrderMap<std::vector<CommandGrant>> denied_keys;
  std::map<std::uint64_t, GrantScope> grant_scopes;
  ByteOrderMap<GrantScope> group_scopes;  // by group key
  friend bool operator==(const PagePermissions&, const PagePermissions&) = default;
};

// A command of one group, as a permission reference grants or denies it.
struct GrantedCommand {
  std::string group_key;
  std::string command;
  friend auto operator<=>(const GrantedCommand&, const GrantedCommand&) = default;
};

// Everything a permission reference reaches, in the order its members declare it.
struct ReferenceGrants {
  std::vector<GrantedCommand> allowed;
  std::vector<GrantedCommand> denied;
  std::vector<Json> allowed_scope;
  std::vector<Json> denied_scope;
};

// Follows `reference` as seen from the manifest `manifest_key` through nested sets. "default"
// names the default set; another identifier a named set, else a permission. Fails with a text for
// an unknown manifest or identifier and for a set that contains itself.
Result<ReferenceGrants> expand_reference(const PermissionManifestTable& table,
                                         std::string_view manifest_key, std::string_view reference);

// "plugin:" + group name + "|" + command; a core group's name drops the "core:" of its key.
std::string command_key(std::string_view group_key, std::string_view command);

// The refusal of the authority: "Command " + key + " not allowed by ACL".
std::string acl_refusal_text(std::string_view key);

// The authority over an immutable table and grant; resolve() only reads, so any thread may call it
// at the same time.
PermissionAuthorityPtr make_permission_authority(PermissionManifestTable table,
                                                 PagePermissions permissions);

}  // namespace corvelant::platform
