/* Loaded with LD_PRELOAD into the program or into the minimal window, so that both are measured
 * the same way without changing either. It writes records "WHAT NS [TEXT]" to the file named by
 * PROBE_OUT, NS being CLOCK_MONOTONIC in nanoseconds:
 *   - "trace NS STEP" for the steps of start-up: the probe loaded (the process's libraries are
 *     mapped), GTK initialised, the first page address given to the view, the first turn of the
 *     main loop, the web process about to start, the page committed and its load finished;
 *   - "shown NS STATE": the page has loaded and two animation frames have passed (it is on
 *     screen). STATE is JSON saying whether it really rendered: how many elements #app holds and
 *     what the page's own style sheet made of the sidebar;
 *   - with PROBE_SCRIPT set, that script then runs in the page and may post texts to the
 *     "corvelant_probe" message handler; each arrives as "msg NS TEXT";
 *   - with PROBE_DRAWS set, "draw NS" each time the UI process draws the web view;
 *   - with PROBE_PICK set, a file dialog that opens is answered with that path once it has
 *     selected it, as a person picking the file would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

static FILE* out;

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void record(const char* what, long long at, const char* text) {
  if (out == NULL) return;
  if (text != NULL) {
    fprintf(out, "%s %lld %s\n", what, at, text);
  } else {
    fprintf(out, "%s %lld\n", what, at);
  }
  fflush(out);
}

static void trace(const char* step) { record("trace", now_ns(), step); }

/* The rendered check runs in the same frame that marks the page shown. */
static const char kShownScript[] =
    "requestAnimationFrame(() => requestAnimationFrame(() => {"
    "  const app = document.getElementById('app');"
    "  const sidebar = document.querySelector('.sidebar');"
    "  const state = { app: app ? app.childElementCount : -1,"
    "                  sidebarWidth: sidebar ? getComputedStyle(sidebar).width : '' };"
    "  window.webkit.messageHandlers.corvelant_probe.postMessage('shown ' + JSON.stringify(state));"
    "}));";

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer view) {
  (void)manager;
  const long long at = now_ns();
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (g_str_has_prefix(text, "shown ")) {
    record("shown", at, text + 6);
    const char* script = getenv("PROBE_SCRIPT");
    if (script != NULL)
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL, NULL, NULL,
                                          NULL);
  } else {
    record("msg", at, text);
  }
  g_free(text);
}

static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)cr;
  (void)data;
  record("draw", now_ns(), NULL);
  return FALSE;
}

static gboolean on_load_changed(GSignalInvocationHint* hint, guint n, const GValue* values,
                                gpointer data) {
  (void)hint;
  (void)data;
  if (n < 2) return TRUE;
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  if (g_object_get_data(G_OBJECT(view), "corvelant-probe") != NULL) return TRUE;
  const WebKitLoadEvent event = g_value_get_enum(&values[1]);
  if (event == WEBKIT_LOAD_COMMITTED) trace("committed");
  if (event != WEBKIT_LOAD_FINISHED) return TRUE;
  trace("finished");
  g_object_set_data(G_OBJECT(view), "corvelant-probe", view);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::corvelant_probe", G_CALLBACK(on_message),
                   view);
  webkit_user_content_manager_register_script_message_handler(manager, "corvelant_probe");
  if (getenv("PROBE_DRAWS") != NULL)
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), NULL);
  webkit_web_view_evaluate_javascript(view, kShownScript, -1, NULL, NULL, NULL, NULL, NULL);
  return TRUE;
}

static gboolean on_web_process(GSignalInvocationHint* hint, guint n, const GValue* values,
                               gpointer data) {
  (void)hint;
  (void)n;
  (void)values;
  (void)data;
  trace("web process starting");
  return TRUE;
}

/* The chooser loads its folder in the background; the file counts as picked once the chooser
 * says it is selected. */
static void on_selection_changed(GtkFileChooser* chooser, gpointer path) {
  gchar* selected = gtk_file_chooser_get_filename(chooser);
  const gboolean picked = selected != NULL && g_strcmp0(selected, path) == 0;
  g_free(selected);
  if (!picked) return;
  g_signal_handlers_disconnect_by_func(chooser, on_selection_changed, path);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

static gboolean on_map(GSignalInvocationHint* hint, guint n, const GValue* values, gpointer data) {
  (void)hint;
  (void)data;
  if (n < 1) return TRUE;
  GObject* widget = g_value_get_object(&values[0]);
  const char* path = getenv("PROBE_PICK");
  if (path == NULL || !GTK_IS_FILE_CHOOSER_DIALOG(widget)) return TRUE;
  g_signal_connect(widget, "selection-changed", G_CALLBACK(on_selection_changed), (gpointer)path);
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(widget), path);
  on_selection_changed(GTK_FILE_CHOOSER(widget), (gpointer)path);
  return TRUE;
}

/* Runs at the first turn of the main loop: by then GTK is initialised and the view's class can be
 * made, and the page has not finished loading yet. */
static gboolean install_hooks(gpointer data) {
  (void)data;
  trace("main loop");
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             on_load_changed, NULL, NULL);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
  return G_SOURCE_REMOVE;
}

/* The web process of the first view starts when its window is shown, which may come before the
 * first turn of the main loop: this hook goes in as soon as GTK is up. */
static void install_early_hooks(void) {
  static gboolean installed = FALSE;
  if (out == NULL || installed) return;
  installed = TRUE;
  trace("gtk initialised");
  g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
  g_signal_add_emission_hook(g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT),
                             0, on_web_process, NULL, NULL);
  g_idle_add_full(G_PRIORITY_HIGH, install_hooks, NULL, NULL);
}

/* Both programs call one of these two (GTK's gtk_init may call the other); each is passed on to
 * GTK's own. */
gboolean gtk_init_check(int* argc, char*** argv) {
  gboolean (*real)(int*, char***) = (gboolean(*)(int*, char***))dlsym(RTLD_NEXT, "gtk_init_check");
  const gboolean done = real(argc, argv);
  if (done) install_early_hooks();
  return done;
}

void gtk_init(int* argc, char*** argv) {
  void (*real)(int*, char***) = (void (*)(int*, char***))dlsym(RTLD_NEXT, "gtk_init");
  real(argc, argv);
  install_early_hooks();
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static gboolean first = TRUE;
  void (*real)(WebKitWebView*, const gchar*) =
      (void (*)(WebKitWebView*, const gchar*))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  if (first) {
    first = FALSE;
    trace("page address given");
  }
  real(view, uri);
}

__attribute__((constructor)) static void probe_init(void) {
  const char* path = getenv("PROBE_OUT");
  /* The web view's helper processes inherit LD_PRELOAD; only the UI process has a display
   * to start. */
  if (path == NULL || getenv("PROBE_DONE") != NULL) return;
  setenv("PROBE_DONE", "1", 1);
  out = fopen(path, "a");
  if (out == NULL) return;
  trace("probe loaded");
}
