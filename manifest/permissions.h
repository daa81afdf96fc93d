#pragma once

// The permission data of the context: the manifest table of every command group, the grant the
// page holds, and the authority the shell makes from them.

#include <string_view>

#include "platform/acl/acl.h"
#include "platform/acl/acl_model.h"

namespace corvelant::manifest {

// Our window shell is "casement"; core:app names its version command after it.
inline constexpr std::string_view kShellVersionCommand = "casement_version";

// The fourteen manifests: core and its nine groups, then dialog, fs, opener and shell.
platform::PermissionManifestTable build_permission_manifest_table();

// The 93 keys the page may invoke from the window "main" of the own page, with the opener's path
// and URL scopes.
platform::PagePermissions build_page_permissions();

platform::PermissionAuthorityPtr build_permission_authority();

}  // namespace corvelant::manifest
