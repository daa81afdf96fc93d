#include "platform/gtk/opener_plugin.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/opener.h"
#include "platform/plugins.h"

namespace corvelant::embedded {
extern const std::string_view kOpenerLinksScript;
}

namespace corvelant::platform {

namespace gtk {

namespace {

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

struct Pending {
  DesktopOpener::Done done;
};

void finish(Pending* pending, Status status) {
  std::unique_ptr<Pending> owned(pending);
  try {
    owned->done(std::move(status));
  } catch (const std::exception& error) {
    spdlog::error("opener: {}", error.what());
  }
}

GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
}

// An installed application named by its desktop-file ID ("org.gnome.Nautilus", with or without
// ".desktop") or by its executable's name. The page never chooses a command line: what runs is
// what the installed desktop file says.
GAppInfo* find_application(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  const std::string desktop_id = name + ".desktop";
  GList* all = g_app_info_get_all();
  GAppInfo* found = nullptr;
  for (GList* item = all; item != nullptr && found == nullptr; item = item->next) {
    auto* app = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(app);
    const char* executable = g_app_info_get_executable(app);
    bool matches = id != nullptr && (name == id || desktop_id == id);
    if (!matches && executable != nullptr) {
      char* base = g_path_get_basename(executable);
      matches = name == base;
      g_free(base);
    }
    if (matches) found = G_APP_INFO(g_object_ref(app));
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

void launch_default(const std::string& uri, DesktopOpener::Done done) {
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          finish(static_cast<Pending*>(data), ok_status());
        } else {
          finish(static_cast<Pending*>(data), fail(take_error(error)));
        }
      },
      new Pending{std::move(done)});
  if (context != nullptr) g_object_unref(context);
}

void launch_with(const std::string& uri, const std::string& with, DesktopOpener::Done done) {
  GAppInfo* app = find_application(with);
  if (app == nullptr) {
    return done(
        fail("Cannot open " + uri + " with " + with + ": no installed application has that name"));
  }
  GAppLaunchContext* context = launch_context();
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  g_app_info_launch_uris_async(
      app, &uris, context, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (g_app_info_launch_uris_finish(G_APP_INFO(source), result, &error)) {
          finish(static_cast<Pending*>(data), ok_status());
        } else {
          finish(static_cast<Pending*>(data), fail(take_error(error)));
        }
      },
      new Pending{std::move(done)});
  if (context != nullptr) g_object_unref(context);
  g_object_unref(app);
}

void launch(const std::string& uri, const std::optional<std::string>& with,
            DesktopOpener::Done done) {
  if (with) {
    launch_with(uri, *with, std::move(done));
  } else {
    launch_default(uri, std::move(done));
  }
}

class GioDesktopOpener : public DesktopOpener {
 public:
  void open_path(const std::string& path, const std::optional<std::string>& with,
                 Done done) override {
    auto uri = file_uri_for_path(path);
    if (!uri) return done(fail(std::move(uri).error()));
    launch(*uri, with, std::move(done));
  }

  void open_url(const std::string& url, const std::optional<std::string>& with,
                Done done) override {
    launch(url, with, std::move(done));
  }
};

}  // namespace

std::shared_ptr<DesktopOpener> make_desktop_opener() {
  return std::make_shared<GioDesktopOpener>();
}

Result<std::string> file_uri_for_path(std::string_view path) {
  std::string owned(path);
  GError* error = nullptr;
  char* uri = g_filename_to_uri(owned.c_str(), nullptr, &error);
  if (uri == nullptr) return fail(take_error(error));
  std::string text(uri);
  g_free(uri);
  return text;
}

}  // namespace gtk

std::unique_ptr<Plugin> make_opener_plugin() {
  OpenerOptions options;
  options.desktop = gtk::make_desktop_opener();
  options.init_script = embedded::kOpenerLinksScript;
  return make_opener_plugin(std::move(options));
}

}  // namespace corvelant::platform
