/* The baseline of the start-up and memory figures: the smallest WebKitGTK program that shows the
 * same page, one 1200x800 window with default settings. The page's built files are served from
 * their folder on disk through a URI scheme of the window's own, an origin of the same shape as
 * the program's (a custom scheme on a reserved local host), because the page names its script
 * and style sheet by root paths that a file: address cannot resolve. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define SCHEME "baseline"
#define HOST SCHEME ".localhost"

static const char* content_type(const char* path) {
  static const struct {
    const char* extension;
    const char* type;
  } types[] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
               {".png", "image/png"},  {".svg", "image/svg+xml"},  {".woff2", "font/woff2"}};
  for (size_t i = 0; i < G_N_ELEMENTS(types); ++i) {
    if (g_str_has_suffix(path, types[i].extension)) return types[i].type;
  }
  return "application/octet-stream";
}

static void on_request(WebKitURISchemeRequest* request, gpointer folder) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || path[0] == '\0' || strcmp(path, "/") == 0) path = "/index.html";
  gchar* file = g_build_filename((const char*)folder, path, NULL);
  gchar* contents = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (strstr(path, "..") != NULL) {
    error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not served here", path);
  } else if (g_file_get_contents(file, &contents, &size, &error)) {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }
  if (error != NULL) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

static void on_destroy(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s /path/to/page-folder\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), SCHEME, on_request,
                                         argv[1], NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_title(GTK_WINDOW(window), "Corvelant");
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, SCHEME "://" HOST "/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
