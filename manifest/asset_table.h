#pragma once

// The page's files, embedded when the program is built (generated from the page's production
// build).

#include "platform/assets/assets.h"

namespace corvelant::manifest {

// A view of constant data: making it allocates nothing and copies nothing.
platform::AssetTable embedded_asset_table();

}  // namespace corvelant::manifest
