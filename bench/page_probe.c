/* Loaded with LD_PRELOAD into the program or into the minimal window, so that both are measured
 * the same way without changing either:
 *   - "shown NS": the page has loaded and two animation frames have passed (it is on screen);
 *   - with PROBE_SCRIPT set, that script then runs in the page and may post texts to the
 *     "corvelant_probe" message handler; each arrives as "msg NS TEXT".
 * NS is CLOCK_MONOTONIC in nanoseconds, written to the file named by PROBE_OUT. */
#define _GNU_SOURCE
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

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer view) {
  (void)manager;
  const long long at = now_ns();
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (g_strcmp0(text, "shown") == 0) {
    fprintf(out, "shown %lld\n", at);
    fflush(out);
    const char* script = getenv("PROBE_SCRIPT");
    if (script != NULL)
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL, NULL, NULL,
                                          NULL);
  } else {
    fprintf(out, "msg %lld %s\n", at, text);
    fflush(out);
  }
  g_free(text);
}

static gboolean on_load_changed(GSignalInvocationHint* hint, guint n, const GValue* values,
                                gpointer data) {
  (void)hint;
  (void)data;
  if (n < 2) return TRUE;
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  if (g_value_get_enum(&values[1]) != WEBKIT_LOAD_FINISHED) return TRUE;
  if (g_object_get_data(G_OBJECT(view), "corvelant-probe") != NULL) return TRUE;
  g_object_set_data(G_OBJECT(view), "corvelant-probe", view);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::corvelant_probe", G_CALLBACK(on_message),
                   view);
  webkit_user_content_manager_register_script_message_handler(manager, "corvelant_probe");
  webkit_web_view_evaluate_javascript(
      view,
      "requestAnimationFrame(() => requestAnimationFrame(() => "
      "window.webkit.messageHandlers.corvelant_probe.postMessage('shown')));",
      -1, NULL, NULL, NULL, NULL, NULL);
  return TRUE;
}

/* Runs at the first turn of the main loop: by then GTK is initialised and the view's class can be
 * made, and the page has not finished loading yet. */
static gboolean install_hook(gpointer data) {
  (void)data;
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             on_load_changed, NULL, NULL);
  return G_SOURCE_REMOVE;
}

__attribute__((constructor)) static void probe_init(void) {
  const char* path = getenv("PROBE_OUT");
  /* The web view's helper processes inherit LD_PRELOAD; only the UI process has a display
   * to start. */
  if (path == NULL || getenv("PROBE_DONE") != NULL) return;
  setenv("PROBE_DONE", "1", 1);
  out = fopen(path, "a");
  if (out == NULL) return;
  g_idle_add_full(G_PRIORITY_HIGH, install_hook, NULL, NULL);
}
