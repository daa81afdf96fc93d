#pragma once

// gtk/: the GTK 3 + WebKitGTK 4.1 backend, the only folder that includes GTK or WebKit. It may
// include from every other folder of the shell.

// The running shell on GTK 3 + WebKitGTK 4.1: one task runtime, the plug-ins, the windows with
// their web views, the page bridge and the event service. Lives until the process ends.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bridge/event_registry.h"
#include "platform/builder.h"
#include "platform/context.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/rendering.h"
#include "platform/plugins/app_handle.h"
#include "platform/plugins/child_process_plugin.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::platform::gtk {

class GtkApp;

// A script the shell injects into its pages, and the script world it runs in (empty: the page's).
struct UserScriptSource {
  std::string code;
  std::string world;
};

// The Window handle that invocations carry.
class ShellWindow final : public Window {
 public:
  ShellWindow(std::string label, GtkApp& app);
  const std::string& label() const override { return label_; }
  AppHandle& app() override;

 private:
  std::string label_;
  GtkApp& app_;
};

// One window with its one web view; both carry the window's label. Main thread only.
struct WebviewState {
  std::string label;
  GtkWidget* window = nullptr;    // owned by GTK while shown
  WebKitWebView* view = nullptr;  // owned by the window
  std::shared_ptr<ShellWindow> handle;
  std::string start_url;    // what the view shows first, and again after its web process died
  bool evaluating = false;  // one delivery evaluation at a time, so the page keeps up
  // Counts the documents the view has shown: an evaluation started for an earlier one no longer
  // holds up the deliveries of the current one.
  std::uint64_t document = 0;
  // When the view's web process ended unexpectedly lately, to tell a crash from a crash loop.
  std::deque<std::chrono::steady_clock::time_point> process_ends;
};

class GtkApp final : public AppHandle {
 public:
  GtkApp(Builder::Config config, ApplicationContext context);
  ~GtkApp() override;

  // Main thread, before the loop: GTK, the web context, plug-ins, windows.
  Status start();
  // Runs the loop until the last window is gone; the loop's exit code.
  int run_loop();
  void shut_down();

  Status emit(std::string_view event, const Json& payload) override;
  TaskRuntime& runtime() override { return *runtime_; }
  ChildProcessPlugin& child_processes() override { return *child_processes_; }
  std::string identifier() const override { return context_.manifest.identifier; }

  // Used by the GTK callbacks (main thread).
  void on_bridge_message(WebviewState& state, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_window_destroyed(WebviewState& state);
  void on_document_committed(WebviewState& state);
  void on_web_process_ended(WebviewState& state, WebKitWebProcessTerminationReason reason);
  void on_evaluation_finished(const std::string& label, std::uint64_t document);
  WebKitWebView* main_view() const;
  const ApplicationContext& context() const { return context_; }

 private:
  Status create_window(const WindowSettings& settings);
  void route(WebviewState& state, Invocation invocation, const std::string& page_url);
  void handle_event_command(std::string_view command, Invocation& invocation,
                            const WebviewState& state);
  Status queue_event(std::string_view event, const Json& payload,
                     const std::optional<EventTarget>& target);
  void flush_events();
  void pump(WebviewState& state);
  // The view's document is gone: its listeners, and the events queued for it, with it.
  void forget_document(WebviewState& state);
  std::vector<UserScriptSource> user_scripts() const;

  Builder::Config config_;
  ApplicationContext context_;
  std::unique_ptr<TaskRuntime> runtime_;
  std::unique_ptr<Plugin> path_plugin_;
  std::unique_ptr<ChildProcessPlugin> own_child_processes_;
  ChildProcessPlugin* child_processes_ = nullptr;
  std::string token_;
  RenderingChoice rendering_;

  g_object_ptr<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<WebviewState>> webviews_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;

  EventRegistry listeners_;
  std::mutex events_mutex_;
  std::map<std::string, std::deque<QueuedEvent>, std::less<>> queued_;  // per web view label
  // Per web view label, how many of its documents have gone: an emit that matched listeners of a
  // document that went before its items were queued drops them.
  std::map<std::string, std::uint64_t, std::less<>> documents_gone_;
  bool flush_posted_ = false;
};

// Counters behind shell_hooks::evaluation_counts().
extern std::atomic<std::uint64_t> g_evaluations_started;
extern std::atomic<std::uint64_t> g_evaluations_finished;

}  // namespace corvelant::platform::gtk
