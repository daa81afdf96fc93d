#pragma once

// The permission data of the context: the manifest table of every command group, the grant the
// page holds, and the authority the shell makes from them.

#include "platform/acl.h"

namespace corvelant::manifest {

platform::PermissionAuthorityPtr build_permission_authority();

}  // namespace corvelant::manifest
