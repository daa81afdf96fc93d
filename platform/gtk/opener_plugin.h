#pragma once

// The desktop side of the opener on GTK: opening with the system's default handler or a named
// installed application, through GIO calls that report failure.

#include <memory>
#include <string_view>

#include "platform/plugins/opener.h"
#include "platform/support/result.h"

namespace corvelant::platform::gtk {

std::shared_ptr<DesktopOpener> make_desktop_opener();

// The file:// address of a local path, every reserved byte escaped ("#" and "%" included); fails
// for a relative path.
Result<std::string> file_uri_for_path(std::string_view path);

}  // namespace corvelant::platform::gtk
