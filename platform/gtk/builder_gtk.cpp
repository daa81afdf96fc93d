// The GTK 3 + WebKitGTK 4.1 backend of Builder::run.
#include <gtk/gtk.h>

#include "platform/builder.h"

namespace corvelant::platform {

Status Builder::run(ApplicationContext context) && {
  (void)context;
  return fail("the GTK window shell is not built yet");
}

}  // namespace corvelant::platform
