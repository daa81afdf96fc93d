#include "manifest/application_context.h"

#include "manifest/permissions.h"

namespace corvelant::manifest {

using platform::ApplicationContext;
using platform::Result;

Result<ApplicationContext> build_application_context() {
  ApplicationContext context;
  context.manifest.product_name = "Corvelant";
  context.manifest.version = "0.1.0";
  context.manifest.identifier = "com.corvelant.app";
  platform::WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Corvelant";
  window.width = 1200;
  window.height = 800;
  window.min_width = 1200;
  window.min_height = 800;
  window.center = true;
  context.manifest.windows.push_back(window);
  context.product_info.name = "Corvelant";
  context.authority = build_permission_authority();
  return context;
}

Result<ApplicationContext> context_thread_entry() { return build_application_context(); }

}  // namespace corvelant::manifest
