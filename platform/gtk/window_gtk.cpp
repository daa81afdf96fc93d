// The windows of the manifest, each with one web view showing a page of the own origin.
#include <exception>

#include "platform/bridge/own_origin.h"
#include "platform/gtk/app_gtk.h"
#include "platform/gtk/glib_log.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/shell_hooks.h"
#include "platform/gtk/window_lookup.h"

namespace corvelant::embedded {
extern const std::string_view ipc_init_js;
extern const std::string_view ipc_relay_js;
}  // namespace corvelant::embedded

namespace corvelant::platform {

namespace gtk {

namespace {
// This is the name of the bridge's script-message handler and also the detail of the signal
// connected to it in create_window.
constexpr const char* kBridgeHandler = "corvelant";
// The bridge's relay runs in the script world of this name, the only world where the native
// handler exists; the page's end reaches the relay through window events named after it.
constexpr const char* kBridgeWorld = "casement-bridge";

// This is a test-only handler from shell_hooks::add_echo_handler; create_window passes its address
// as signal data, so it must never move.
struct EchoHandler {
  std::string name;
  std::function<void()> on_message;
};
std::deque<EchoHandler>& echo_handlers() {
  // Nothing is ever removed, so the addresses handed to signals stay valid for the whole process.
  static std::deque<EchoHandler> handlers;  // references stay valid as it grows
  return handlers;
}

using UserScriptPtr =
    std::unique_ptr<WebKitUserScript, ReleaseWith<WebKitUserScript, webkit_user_script_unref>>;

// Only the top frame of own-origin pages gets the shell's scripts; those of the bridge's relay go
// into its own world, the others into the page's.
void add_top_frame_script(WebKitUserContentManager* manager, const UserScriptSource& source) {
  const std::string pattern = std::string(kOwnScheme) + "://" + std::string(kOwnHost) + "/*";
  // WebKit takes the allow list as a NULL-terminated array; no block list is given.
  const char* allow[] = {pattern.c_str(), nullptr};
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  // An empty world name injects into the page's own world; any other name injects into that named
  // script world.
  UserScriptPtr script(
      source.world.empty()
          ? webkit_user_script_new(source.code.c_str(), frames, time, allow, nullptr)
          : webkit_user_script_new_for_world(source.code.c_str(), frames, time,
                                             source.world.c_str(), allow, nullptr));
  // UserScriptPtr drops this function's reference on return, and the manager keeps the script.
  webkit_user_content_manager_add_script(manager, script.get());
}

// Blank frames and frames built from srcdoc navigate to these addresses, so the policy below lets
// them through.
bool is_blank(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was asked to end";
  }
  // An enum value not listed above falls through to this generic text.
  return "for an unknown reason";
}

// Returning TRUE means the decision was taken here; FALSE leaves every other decision type, such
// as responses, to WebKit's default.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  try {
    // Requests for a new window, such as a target="_blank" link or window.open, are always
    // refused, and no second view is made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      shell_log().warn("ignored a request for a new window: {}", uri != nullptr ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string_view uri = raw != nullptr ? raw : "";
      // The engine does not say which frame navigates, so no frame may leave the own origin:
      // the page shows nothing foreign in frames either.
      if (is_own_origin(uri) || is_blank(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        shell_log().warn("ignored a navigation away from the own origin: {}", uri);
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
  } catch (const std::exception& e) {
    // A failure while deciding blocks the navigation instead of letting it through.
    shell_log().error("navigation policy: {}", e.what());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The reply carries back the very JSCValue that arrived, so the page's call resolves to its own
// message; an exception from on_message becomes an error reply instead.
gboolean on_echo_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  try {
    // data is the address of the handler's element in echo_handlers().
    auto* handler = static_cast<EchoHandler*>(data);
    if (handler->on_message) handler->on_message();
    webkit_script_message_reply_return_value(reply, value);
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "echo failed");
  }
  return TRUE;
}
}  // namespace

std::vector<UserScriptSource> GtkApp::user_scripts() const {
  // Each script becomes a call expression: the embedded function's source in parentheses, applied
  // to window and a JSON config, e.g. "(fn)(window, {"channel":"casement-bridge"});".
  auto call = [](std::string_view function, const Json& config) {
    return "(" + std::string(function) + ")(window, " + config.dump() + ");";
  };
  std::vector<UserScriptSource> scripts;
  // Only the relay receives the token and the handler name, and only it goes into the bridge
  // world; the page-side init script, the plug-ins' scripts and the path plug-in's script all go
  // into the page's world.
  scripts.push_back(
      {call(embedded::ipc_relay_js,
            {{"token", token_}, {"handler", kBridgeHandler}, {"channel", kBridgeWorld}}),
       kBridgeWorld});
  scripts.push_back({call(embedded::ipc_init_js, {{"channel", kBridgeWorld}}), {}});
  // Plug-ins with an empty init script add nothing.
  for (const auto& plugin : config_.plugins) {
    if (!plugin->init_script().empty()) scripts.push_back({std::string(plugin->init_script()), {}});
  }
  if (!path_plugin_->init_script().empty()) {
    scripts.push_back({std::string(path_plugin_->init_script()), {}});
  }
  return scripts;
}

Status GtkApp::create_window(const WindowSettings& settings) {
  // Once pushed, webviews_ owns this state, and its raw address is the data of every signal below,
  // so it must outlive the window and the view.
  auto state = std::make_unique<WebviewState>();
  state->label = settings.label;
  state->start_url = settings.url;
  state->handle = std::make_shared<ShellWindow>(settings.label, *this);

  // The icon is used only when its RGBA buffer holds exactly width × height × 4 bytes, e.g. 4096
  // for 32×32; a width of zero skips it silently.
  if (context_.default_window_icon.width != 0 &&
      context_.default_window_icon.rgba.size() == std::size_t{context_.default_window_icon.width} *
                                                      context_.default_window_icon.height * 4) {
    const auto& icon = context_.default_window_icon;
    // The bytes are not copied: the pixbuf reads context_'s buffer directly, so that buffer must
    // not change or be freed while the default icon is in use.
    g_bytes_ptr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    g_object_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    // This sets the default icon for every window and is repeated on each call.
    gtk_window_set_default_icon(pixbuf.get());
  } else if (!context_.default_window_icon.rgba.empty()) {
    shell_log().warn("the default window icon's size does not match its pixels; not used");
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gwindow = GTK_WINDOW(window);
  // Plug-ins find the window of an invocation by its label (dialogs go over it).
  tag_window_label(gwindow, settings.label);
  gtk_window_set_title(gwindow, settings.title.c_str());
  gtk_window_set_default_size(gwindow, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (settings.min_width || settings.min_height) {
    // A side that is not given gets a minimum of 0, because GDK takes both minimum values together
    // under the one flag.
    geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
    geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (settings.max_width || settings.max_height) {
    // A side that is not given gets G_MAXINT16 as its maximum, so only the bound actually given
    // limits the window.
    geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXINT16));
    geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(gwindow, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  // A GTK 3 window that can be resized can also be maximised; there is no separate switch.
  gtk_window_set_resizable(gwindow, settings.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(gwindow, settings.closable ? TRUE : FALSE);
  gtk_window_set_decorated(gwindow, settings.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(gwindow, settings.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(gwindow, settings.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gwindow, settings.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(gwindow, settings.focus ? TRUE : FALSE);
  if (settings.visible_on_all_workspaces) gtk_window_stick(gwindow);
  // Centring wins over a position, and a position is applied only when both x and y are given.
  if (settings.center) {
    gtk_window_set_position(gwindow, GTK_WIN_POS_CENTER);
  } else if (settings.x && settings.y) {
    gtk_window_move(gwindow, static_cast<int>(*settings.x), static_cast<int>(*settings.y));
  }
  if (settings.maximized) gtk_window_maximize(gwindow);
  if (settings.fullscreen) gtk_window_fullscreen(gwindow);

  // This function's reference to the manager is dropped at scope end; the web view made below
  // holds its own.
  g_object_ptr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  for (const auto& source : user_scripts()) add_top_frame_script(manager.get(), source);
  // Registering in the bridge world makes the handler exist only there, where the relay runs, and
  // not in the page's world.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), kBridgeHandler, kBridgeWorld);
  auto* raw_state = state.get();
  // The detailed signal name, "script-message-with-reply-received::corvelant", connects this
  // callback to the bridge handler's messages alone.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // The leading + turns the captureless lambda into a plain function pointer that G_CALLBACK
  // accepts.
  g_signal_connect(manager.get(), signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     auto* state = static_cast<WebviewState*>(data);
                     auto* app = static_cast<GtkApp*>(&state->handle->app());
                     app->on_bridge_message(*state, value, reply);
                     // TRUE tells WebKit that the message is taken here, so answering through
                     // reply is up to on_bridge_message.
                     return TRUE;
                   }),
                   raw_state);
  // Only views created after a handler was added get it, and these handlers live in the page's
  // world because no world name is given.
  for (auto& echo : echo_handlers()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), echo.name.c_str(), nullptr);
    const std::string echo_signal = "script-message-with-reply-received::" + echo.name;
    g_signal_connect(manager.get(), echo_signal.c_str(), G_CALLBACK(on_echo_message), &echo);
  }

  // A view on a context that allows automation is marked as controlled by automation, which
  // WebDriver needs before it can drive the view.
  const bool automated = webkit_web_context_is_automation_allowed(web_context_.get()) != FALSE;
  // The context and the content manager are passed at construction because WebKit accepts them
  // only then.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
      manager.get(), "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
  WebKitSettings* view_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(view_settings, settings.javascript_disabled ? FALSE : TRUE);
  // Developer extras are always off, whatever the window settings say.
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  // For Gpu the engine's default acceleration policy is left untouched.
  if (rendering_.mode == RenderingMode::Cpu) {
    webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // Only a committed load, where the new document replaces the old one, reaches
                     // on_document_committed; the other load events are skipped.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     guarded("new document", [data] {
                       auto* state = static_cast<WebviewState*>(data);
                       static_cast<GtkApp*>(&state->handle->app())->on_document_committed(*state);
                     });
                   }),
                   raw_state);
  // With its web process the page is gone: the window would stay blank and no call the page
  // made would be answered any more. Nothing else tells that from a page that waits, so it is
  // always written; the page is then loaded anew.
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        guarded("web process ended", [data, reason] {
          auto* state = static_cast<WebviewState*>(data);
          shell_log().error("the web process of window {} ended: {}", state->label,
                            termination_text(reason));
          static_cast<GtkApp*>(&state->handle->app())->on_web_process_ended(*state, reason);
        });
      }),
      raw_state);
  // window.close() from the page, or the WebDriver ending its session.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* state = static_cast<WebviewState*>(data);
                     if (state->window != nullptr) gtk_widget_destroy(state->window);
                   }),
                   raw_state);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     guarded("window destroyed", [data] {
                       auto* state = static_cast<WebviewState*>(data);
                       // This handler goes through guarded, so an exception from
                       // on_window_destroyed is logged and never crosses back into GTK.
                       static_cast<GtkApp*>(&state->handle->app())->on_window_destroyed(*state);
                     });
                   }),
                   raw_state);

  // The view becomes the window's child, so destroying the window also destroys the view.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The window and view are stored after every signal is connected but before loading starts, so
  // callbacks fired by the load find them set.
  state->window = window;
  state->view = view;
  // raw_state stays valid after the move, because only the unique_ptr moves and the WebviewState
  // itself does not.
  webviews_.push_back(std::move(state));

  // start_url is first turned into an address of the own origin, so the first page never comes
  // from elsewhere.
  webkit_web_view_load_uri(view, own_origin_url(raw_state->start_url).c_str());
  if (settings.visible) {
    gtk_widget_show_all(window);
  } else {
    // Showing only the view keeps the window hidden, yet the view is already visible once the
    // window is shown later without show_all.
    gtk_widget_show(GTK_WIDGET(view));
  }
  // Focus is grabbed only when the window is both focusable and visible.
  if (settings.focus && settings.visible) gtk_widget_grab_focus(GTK_WIDGET(view));
  return ok_status();
}

}  // namespace gtk

namespace shell_hooks {
void add_echo_handler(std::string name, std::function<void()> on_message) {
  // Existing views keep the handlers they were built with; the new one reaches only views created
  // afterwards.
  gtk::echo_handlers().push_back(gtk::EchoHandler{std::move(name), std::move(on_message)});
}
}  // namespace shell_hooks

}  // namespace corvelant::platform
