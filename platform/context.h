#pragma once

// The record the shell is run with: everything about the application that is fixed at build time.

#include "platform/acl/acl.h"
#include "platform/app_manifest.h"
#include "platform/assets/assets.h"

namespace corvelant::platform {

struct ApplicationContext {
  ApplicationManifest manifest;
  AssetTable assets;
  ProductInfo product_info;
  PermissionAuthorityPtr authority;
  IconView default_window_icon;
};

}  // namespace corvelant::platform
