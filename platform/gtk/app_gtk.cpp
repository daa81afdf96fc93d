// Builder::run on GTK 3 + WebKitGTK 4.1, and the event service.
#include "platform/gtk/app_gtk.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "platform/bridge/bridge_message.h"
#include "platform/bridge/own_origin.h"
#include "platform/gtk/glib_log.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/shell_hooks.h"
#include "platform/plugins/path_service.h"

namespace corvelant::platform {

namespace gtk {

std::atomic<std::uint64_t> g_evaluations_started{0};
std::atomic<std::uint64_t> g_evaluations_finished{0};

namespace {
// Bounds one delivery evaluation, so a flood of events reaches the page in slices it can work
// through between its own tasks: the listeners it calls back and the text it parses.
constexpr std::size_t kMaxBatchItems = 1000;
constexpr std::size_t kMaxBatchBytes = 1 << 20;

// Unexpected ends of a view's web process within this time make a crash loop: the page is then
// no longer loaded again.
constexpr auto kProcessEndWindow = std::chrono::minutes(1);
constexpr std::size_t kMaxPageReloads = 3;

struct EvaluationData {
  GtkApp* app;
  std::string label;
  std::uint64_t document;
};

std::mutex g_hook_mutex;
std::atomic<bool> g_hook_set{false};
std::function<void()> g_before_events_queued;  // under g_hook_mutex

void run_before_events_queued() {
  if (!g_hook_set.load()) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_before_events_queued;
  }
  if (hook) hook();
}

void evaluation_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvaluationData> evaluation(static_cast<EvaluationData*>(data));
  try {
    GError* raw_error = nullptr;
    g_object_ptr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
    g_error_ptr error(raw_error);
    g_evaluations_finished.fetch_add(1);
    if (error) shell_log().debug("event delivery to the page failed: {}", error->message);
    evaluation->app->on_evaluation_finished(evaluation->label, evaluation->document);
  } catch (const std::exception& e) {
    shell_log().error("event delivery: {}", e.what());
  }
}

GtkWidget* on_create_web_view(WebKitAutomationSession*, gpointer app) {
  return GTK_WIDGET(static_cast<GtkApp*>(app)->main_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  std::unique_ptr<WebKitApplicationInfo,
                  ReleaseWith<WebKitApplicationInfo, webkit_application_info_unref>>
      info(webkit_application_info_new());
  // WebDriver clients ask for this browser name.
  webkit_application_info_set_name(info.get(), "corvelant");
  const auto& version = static_cast<GtkApp*>(self)->context().product_info.version;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}
}  // namespace

ShellWindow::ShellWindow(std::string label, GtkApp& app) : label_(std::move(label)), app_(app) {}
AppHandle& ShellWindow::app() { return app_; }

GtkApp::GtkApp(Builder::Config config, ApplicationContext context)
    : config_(std::move(config)),
      context_(std::move(context)),
      runtime_(std::make_unique<TaskRuntime>()),
      token_(make_bridge_token()) {}

GtkApp::~GtkApp() {
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

Status GtkApp::start() {
  route_glib_logs_to_spdlog();
  // No command-line argument is read: GTK gets none.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return fail("cannot open the display (GTK could not be initialised)");
  }
  if (context_.manifest.identifier.empty()) return fail("the application identifier is empty");

  // WebKitWebDriver announces itself through this variable; nothing else turns automation on.
  const bool automated = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  RenderingFacts facts = rendering_facts();
  facts.automated = automated;
  rendering_ = choose_rendering(facts);
  if (!rendering_.problem.empty()) shell_log().warn("{}", rendering_.problem);
  shell_log().info("the web views render {}: {}",
                   rendering_.mode == RenderingMode::Cpu ? "on the CPU" : "with the GPU",
                   rendering_.reason);

  path_plugin_ = make_path_plugin(context_.manifest.identifier);
  for (auto& plugin : config_.plugins) {
    if (child_processes_ == nullptr) {
      child_processes_ = dynamic_cast<ChildProcessPlugin*>(plugin.get());
    }
  }
  if (child_processes_ == nullptr) {
    // The core reaches child processes through the app even when no plug-in was registered.
    own_child_processes_ = std::make_unique<ChildProcessPlugin>();
    child_processes_ = own_child_processes_.get();
  }
  for (auto& plugin : config_.plugins) plugin->setup(*this);
  path_plugin_->setup(*this);
  if (own_child_processes_) own_child_processes_->setup(*this);

  const auto& identifier = context_.manifest.identifier;
  g_object_ptr<WebKitWebsiteDataManager> data_manager;
  const bool incognito =
      !context_.manifest.windows.empty() && context_.manifest.windows.front().incognito;
  if (incognito) {
    data_manager.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    // localStorage and the rest of the page's storage survive a restart.
    g_char_ptr data_dir(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
    g_char_ptr cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
    data_manager.reset(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  }
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  // Registered as nothing special: as `local`, module scripts and workers stop working.
  webkit_web_context_register_uri_scheme(
      web_context_.get(), std::string(kOwnScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkApp*>(self)->on_scheme_request(request);
      },
      this, nullptr);

  if (automated) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }

  for (const auto& settings : context_.manifest.windows) {
    if (!settings.create) continue;
    if (auto created = create_window(settings); !created) return created;
  }
  if (webviews_.empty()) return fail("the manifest names no window to create");
  return ok_status();
}

int GtkApp::run_loop() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Asked to end (the session closing, Ctrl+C in a terminal): the loop ends as it does when the
  // last window closes, so the process's exit handlers still run. A second request ends the
  // process at once, as without this.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  g_main_loop_run(loop_);
  return exit_code_;
}

void GtkApp::shut_down() { runtime_->shutdown(); }

WebKitWebView* GtkApp::main_view() const {
  for (const auto& state : webviews_) {
    if (state->view != nullptr && state->label == "main") return state->view;
  }
  for (const auto& state : webviews_) {
    if (state->view != nullptr) return state->view;
  }
  return nullptr;
}

void GtkApp::forget_document(WebviewState& state) {
  // Under the queue's lock, so that an emit either matched the old document's listeners and
  // sees the change when it queues, or matches only the listeners of the next one.
  std::lock_guard lock(events_mutex_);
  listeners_.forget_webview(state.label);
  queued_.erase(state.label);
  ++documents_gone_[state.label];
}

void GtkApp::on_window_destroyed(WebviewState& state) {
  state.window = nullptr;
  state.view = nullptr;
  forget_document(state);
  for (const auto& other : webviews_) {
    if (other->window != nullptr) return;
  }
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkApp::on_document_committed(WebviewState& state) {
  // The old document's callbacks are gone with it, and so is any evaluation still meant for it.
  forget_document(state);
  ++state.document;
  state.evaluating = false;
}

void GtkApp::on_web_process_ended(WebviewState& state, WebKitWebProcessTerminationReason reason) {
  forget_document(state);
  ++state.document;
  state.evaluating = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  const auto now = std::chrono::steady_clock::now();
  auto& ends = state.process_ends;
  while (!ends.empty() && now - ends.front() > kProcessEndWindow) ends.pop_front();
  ends.push_back(now);
  if (ends.size() > kMaxPageReloads) {
    shell_log().error(
        "the web process of window {} ended {} times within a minute; its page is not loaded "
        "again (close the window and start the program anew)",
        state.label, ends.size());
    return;
  }
  shell_log().error("the page of window {} is loaded again", state.label);
  // Loaded anew from the start, as on a new start of the program: what the old document was
  // doing (a conversion it waited on, say) goes on in the core, unseen. Not from inside the
  // signal, which the engine emits while it tidies up after the process.
  auto* raw = &state;
  post_to_main([raw] {
    if (raw->view == nullptr) return;
    webkit_web_view_load_uri(raw->view, own_origin_url(raw->start_url).c_str());
  });
}

Status GtkApp::emit(std::string_view event, const Json& payload) {
  return queue_event(event, payload, std::nullopt);
}

Status GtkApp::queue_event(std::string_view event, const Json& payload,
                           const std::optional<EventTarget>& target) {
  if (!is_valid_event_name(event)) return fail(invalid_event_name_text(event));
  std::map<std::string, std::uint64_t, std::less<>> gone_before;
  {
    std::lock_guard lock(events_mutex_);
    gone_before = documents_gone_;
  }
  const auto deliveries = listeners_.match(event, target);
  if (deliveries.empty()) return ok_status();
  const std::string payload_json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto items = delivery_items(deliveries, event, payload_json);
  run_before_events_queued();
  auto gone = [](const auto& counts, const std::string& label) -> std::uint64_t {
    const auto it = counts.find(label);
    return it != counts.end() ? it->second : 0;
  };
  bool post = false;
  {
    std::lock_guard lock(events_mutex_);
    for (auto& [label, item] : items) {
      // The listeners matched belong to a document that has gone since: their callback ids may
      // name callbacks of the new one.
      if (gone(documents_gone_, label) != gone(gone_before, label)) continue;
      queued_[label].push_back(std::move(item));
    }
    if (!flush_posted_) {
      flush_posted_ = true;
      post = true;
    }
  }
  if (post) post_to_main([this] { flush_events(); });
  return ok_status();
}

void GtkApp::flush_events() {
  {
    std::lock_guard lock(events_mutex_);
    flush_posted_ = false;
  }
  for (auto& state : webviews_) pump(*state);
}

void GtkApp::pump(WebviewState& state) {
  if (state.evaluating || state.view == nullptr) return;
  std::string items;
  {
    std::lock_guard lock(events_mutex_);
    auto it = queued_.find(state.label);
    if (it == queued_.end() || it->second.empty()) return;
    items = take_batch(it->second, kMaxBatchItems, kMaxBatchBytes);
  }
  const std::string script = delivery_script(items);
  state.evaluating = true;
  g_evaluations_started.fetch_add(1);
  webkit_web_view_evaluate_javascript(state.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, evaluation_done,
                                      new EvaluationData{this, state.label, state.document});
}

void GtkApp::on_evaluation_finished(const std::string& label, std::uint64_t document) {
  for (auto& state : webviews_) {
    if (state->label != label || state->document != document) continue;
    state->evaluating = false;
    pump(*state);
  }
}

}  // namespace gtk

namespace shell_hooks {
EvaluationCounts evaluation_counts() {
  return {gtk::g_evaluations_started.load(), gtk::g_evaluations_finished.load()};
}

void set_before_events_queued(std::function<void()> hook) {
  std::lock_guard lock(gtk::g_hook_mutex);
  gtk::g_hook_set.store(static_cast<bool>(hook));
  gtk::g_before_events_queued = std::move(hook);
}
}  // namespace shell_hooks

Status Builder::run(ApplicationContext context) && {
  gtk::GtkApp* app = nullptr;
  try {
    // The app lives until the process ends: tasks and plug-in threads may still hold on to it.
    // Building it starts the task runtime's threads, which fails when the system has no room
    // for them.
    app = new gtk::GtkApp(std::move(*config_), std::move(context));
    if (auto started = app->start(); !started) return started;
  } catch (const std::exception& e) {
    return fail(std::string("the window shell could not be started: ") + e.what());
  }
  const int code = app->run_loop();
  app->shut_down();
  std::exit(code);
}

}  // namespace corvelant::platform
