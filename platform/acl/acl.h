#pragma once

// acl/: the permission authority, its model, and the scopes and wildcards it decides with.
// Includes only from support/ and runtime/.

// The permission authority: decides whether a page request for a command key
// ("plugin:GROUP|COMMAND") may run, and with which scope.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/json.h"

namespace corvelant::platform {

// Where a request comes from: the program's own page, or a remote address.
struct RequestOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;
};

// The scope entries a command receives with an admitted request.
struct CommandScope {
  std::vector<Json> allowed;
  std::vector<Json> denied;
};

struct AclDecision {
  bool allowed = false;
  CommandScope scope;
  std::string error;  // the refusal text when not allowed
};

class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  // Whether the manifest table describes the application's own commands ("__app-acl__").
  virtual bool has_app_manifest() const = 0;
  virtual AclDecision resolve(std::string_view key, const RequestOrigin& origin,
                              std::string_view window_label,
                              std::string_view webview_label) const = 0;
};

using PermissionAuthorityPtr = std::shared_ptr<const PermissionAuthority>;

}  // namespace corvelant::platform
