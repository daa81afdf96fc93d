#include "platform/gtk/opener_plugin.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/plugins/opener.h"
#include "platform/plugins/plugins.h"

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

// The type whose handlers may open a target: the file's own content type for a local path (a
// folder is "inode/directory"), the scheme's handler type for an address. Nothing when it cannot
// be told.
std::optional<std::string> path_content_type(const std::string& path) {
  g_object_ptr<GFile> file(g_file_new_for_path(path.c_str()));
  g_object_ptr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  if (type == nullptr) return std::nullopt;
  return std::string(type);
}

std::optional<std::string> url_content_type(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());  // lower case, owned by GLib
  if (scheme == nullptr) return std::nullopt;
  return std::string("x-scheme-handler/") + scheme;
}

// The application the page named, by its desktop-file ID (with or without ".desktop") or its
// executable's name, among those the desktop would offer a person for this content type: shown in
// menus and registered for exactly that type. Menu-hidden entries (interpreters, terminal
// programs) and programs registered for other types never run, so naming one cannot turn the
// target into a program's input. The page never chooses a command line: what runs is what the
// installed desktop file says, with the target as its argument.
GAppInfo* find_application(const std::string& name, const std::string& content_type) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  const std::string desktop_id = name + ".desktop";
  GList* candidates = g_app_info_get_recommended_for_type(content_type.c_str());
  GAppInfo* found = nullptr;
  for (GList* item = candidates; item != nullptr && found == nullptr; item = item->next) {
    auto* app = G_APP_INFO(item->data);
    if (!g_app_info_should_show(app)) continue;
    const char* id = g_app_info_get_id(app);
    const char* executable = g_app_info_get_executable(app);
    bool matches = id != nullptr && (name == id || desktop_id == id);
    if (!matches && executable != nullptr) {
      g_char_ptr base(g_path_get_basename(executable));
      matches = name == base.get();
    }
    if (matches) found = G_APP_INFO(g_object_ref(app));
  }
  g_list_free_full(candidates, g_object_unref);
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

void launch_with(const std::string& uri, const std::optional<std::string>& content_type,
                 const std::string& with, DesktopOpener::Done done) {
  GAppInfo* app = content_type ? find_application(with, *content_type) : nullptr;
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

class GioDesktopOpener : public DesktopOpener {
 public:
  void open_path(const std::string& path, const std::optional<std::string>& with,
                 Done done) override {
    auto uri = file_uri_for_path(path);
    if (!uri) return done(fail(std::move(uri).error()));
    if (with) return launch_with(*uri, path_content_type(path), *with, std::move(done));
    launch_default(*uri, std::move(done));
  }

  void open_url(const std::string& url, const std::optional<std::string>& with,
                Done done) override {
    if (with) return launch_with(url, url_content_type(url), *with, std::move(done));
    launch_default(url, std::move(done));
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
