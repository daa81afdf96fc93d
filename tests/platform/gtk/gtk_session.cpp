/*
 * Builds the one shared GTK test environment per process and the helpers that act on its windows.
 * start() runs once: it makes a temporary desktop with a recording handler script, starts a
 * private Xvfb, points HOME and the XDG folders there, initialises GTK and installs hooks that
 * mark widgets mapped by the server. run_until pumps the default main context until a condition
 * holds, and every wait here goes through it. wait_for_window uses the map marks, and Person
 * drives xdotool asynchronously, so GTK keeps handling events while xdotool waits on the window.
 */
#include "tests/platform/gtk/gtk_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

// Last: X11's headers define macros (None, Bool) that would break GoogleTest's.
#include <gdk/gdkx.h>

namespace corvelant::platform::testing {

namespace {

// Ends the whole process with status 2 instead of failing a single test.
[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "gtk test session: %s\n", why.c_str());
  std::exit(2);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The stream's state covers both a failed open and a failed write.
  if (!out) die("cannot write " + path);
}

// Xvfb picks a free display and writes its number to the pipe once it accepts connections. It
// never resets when its last client leaves: a client connecting during a reset is refused.
int start_xvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(fds[0]);
    // Only the child's output is silenced; the pipe's write end stays open across exec so Xvfb can
    // write the display number into it.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // _exit rather than exit: the session object already exists in the child, and running its
    // destructor there would remove the fake desktop folder.
    _exit(127);
  }
  // With the parent's write end closed, read sees end of file when Xvfb dies without writing,
  // instead of blocking forever.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // An exec failure (exit 127) writes nothing; otherwise e.g. "99\n" gives display ":99".
  if (number.empty()) die("Xvfb did not start");
  display = ":" + number;
  return pid;
}

// Set on a widget while the X server has it mapped, as GTK's map and unmap events say. Object
// data goes with the widget, so a destroyed dialog leaves nothing behind.
constexpr const char* kMappedOnServer = "corvelant-test-mapped-on-server";

gboolean note_mapping(GSignalInvocationHint*, guint, const GValue* params, gpointer mapped) {
  // params[0] is the widget; the map hook passes 1 and the unmap hook passes null, so the mark
  // clears again on unmap.
  g_object_set_data(G_OBJECT(g_value_get_object(&params[0])), kMappedOnServer, mapped);
  return TRUE;  // stays installed
}

void watch_mapping() {
  // Holding the class reference makes sure the widget signals are registered before they are
  // looked up.
  gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, note_mapping,
                             GINT_TO_POINTER(1), nullptr);
  g_signal_add_emission_hook(g_signal_lookup("unmap-event", GTK_TYPE_WIDGET), 0, note_mapping,
                             nullptr, nullptr);
  g_type_class_unref(widget_class);
}

}  // namespace

GtkSession& GtkSession::start() {
  // A function-local object, so its destructor stops Xvfb when the test program ends.
  static GtkSession session;
  // A static initialiser runs only once, so later start() calls just return the session.
  static bool started = [] {
    GtkSession* s = &session;
    char pattern[] = "/tmp/corvelant-gtk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp");
    s->root_ = pattern;
    s->home_ = s->root_ + "/home";
    s->record_ = s->root_ + "/opened.txt";
    for (const char* dir : {"/home", "/data/applications", "/config", "/cache", "/runtime"}) {
      std::filesystem::create_directories(s->root_ + dir);
    }
    // XDG_RUNTIME_DIR must be owned by the user with mode 0700.
    std::filesystem::permissions(s->root_ + "/runtime", std::filesystem::perms::owner_all);

    const std::string script = s->root_ + "/fake-open.sh";
    // Each argument becomes one line of record_, which opened() reads back.
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + s->record_ +
                           "'; done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // NoDisplay keeps it out of menus; %u hands it one address or file URI.
    write_file(s->root_ + "/data/applications/fake-open.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake Open\nExec=" + script +
                   " %u\nNoDisplay=true\nMimeType=x-scheme-handler/https;x-scheme-handler/"
                   "http;x-scheme-handler/mailto;inode/directory;\n");
    write_file(
        s->root_ + "/config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=fake-open.desktop\n"
        "x-scheme-handler/http=fake-open.desktop\nx-scheme-handler/mailto=fake-open.desktop\n"
        "inode/directory=fake-open.desktop\n");

    std::string display;
    s->xvfb_pid_ = start_xvfb(display);
    // All of these must be set before gtk_init_check, which reads the display and the desktop
    // settings.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", s->home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (s->root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s->root_ + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s->root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (s->root_ + "/runtime").c_str(), 1);
    // The memory backend keeps settings in the process; NO_AT_BRIDGE skips the accessibility bus.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // No session bus and no portal: the native file chooser falls back to GTK's own dialog.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("GTK_USE_PORTAL");
    unsetenv("WAYLAND_DISPLAY");
    if (!gtk_init_check(nullptr, nullptr)) die("gtk_init_check failed on " + display);
    watch_mapping();
    return true;
  }();
  (void)started;
  return session;
}

GtkSession::~GtkSession() {
  // The pid is positive only after start_xvfb succeeded; waitpid reaps Xvfb so it does not outlive
  // the tests.
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
  }
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> GtkSession::opened() const {
  std::vector<std::string> lines;
  std::ifstream in(record_);
  // Without a record file (nothing opened yet, or after clear_opened) this gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void GtkSession::clear_opened() const {
  std::error_code ignored;
  // The script's >> recreates the file on its next launch.
  std::filesystem::remove(record_, ignored);
}

bool GtkSession::run_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Non-blocking iterations; it sleeps 5 ms only when nothing was dispatched, so an idle wait does
  // not spin.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Checked once more, so a condition met just as time runs out still counts.
  return done();
}

GtkWindow* wait_for_window(std::string_view title, std::chrono::seconds timeout) {
  GtkWindow* found = nullptr;
  GtkSession::run_until(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
          auto* window = GTK_WINDOW(item->data);
          const char* shown = gtk_window_get_title(window);
          // GTK's own mapped flag alone is not enough: the mark appears only after the server's
          // map event, so xdotool can act on the window.
          if (shown != nullptr && title == shown && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
              g_object_get_data(G_OBJECT(window), kMappedOnServer) != nullptr) {
            found = window;
          }
        }
        // Only the list is freed; its windows are not owned by it.
        g_list_free(windows);
        return found != nullptr;
      },
      timeout);
  return found;
}

GtkEntry* focused_entry(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  // A focused widget of another type, such as a button, gives nullptr.
  return focus != nullptr && GTK_IS_ENTRY(focus) ? GTK_ENTRY(focus) : nullptr;
}

namespace {

// ended is set by the child watch; status holds the raw wait status from then on.
struct Child {
  bool ended = false;
  int status = -1;
};

std::string command_text(const std::vector<std::string>& args) {
  std::string text = "xdotool";
  for (const auto& arg : args) text += " " + arg;
  return text;
}

// The child watch keeps its own share of the state, so a test that gives up on a hung xdotool
// leaves nothing dangling.
std::shared_ptr<Child> spawn_xdotool(const std::vector<std::string>& args) {
  // argv borrows the strings in args and ends with the null that g_spawn_async expects.
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  GPid pid;
  GError* error = nullptr;
  // Async, so the main loop keeps running while xdotool waits on the window; DO_NOT_REAP_CHILD is
  // required for the child watch.
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &error)) {
    ADD_FAILURE() << command_text(args) << ": " << error->message;
    g_error_free(error);
    return nullptr;
  }
  auto child = std::make_shared<Child>();
  // The watch owns a heap copy of the shared pointer, which its destroy notify deletes.
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid ended, gint status, gpointer data) {
        auto& state = *static_cast<std::shared_ptr<Child>*>(data);
        state->ended = true;
        state->status = status;
        g_spawn_close_pid(ended);
      },
      new std::shared_ptr<Child>(child),
      [](gpointer data) { delete static_cast<std::shared_ptr<Child>*>(data); });
  return child;
}

bool run_xdotool(const std::vector<std::string>& args, const std::function<bool()>& taken) {
  auto child = spawn_xdotool(args);
  if (!child) return false;
  if (!GtkSession::run_until([&] { return child->ended; })) {
    ADD_FAILURE() << command_text(args) << " did not end";
    return false;
  }
  // A raw wait status: exit code 1, for example, reads 256 here.
  if (!WIFEXITED(child->status) || WEXITSTATUS(child->status) != 0) {
    ADD_FAILURE() << command_text(args) << " failed with status " << child->status;
    return false;
  }
  if (!GtkSession::run_until(taken)) {
    ADD_FAILURE() << "the window did not take " << command_text(args);
    return false;
  }
  return true;
}

}  // namespace

// The window must already be realized, as wait_for_window's mapped windows are, or it has no X
// window to give an id.
Person::Person(GtkWindow* window)
    : window_(window),
      xid_(std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))))) {}

bool Person::focus() {
  // --sync returns once X reports the focus; the wait then covers GTK seeing it too.
  return run_xdotool({"windowfocus", "--sync", xid_},
                     [this] { return gtk_window_has_toplevel_focus(window_) != FALSE; });
}

bool Person::does(std::vector<std::string> xdotool_args, const std::function<bool()>& taken) {
  // Checked first, so that input goes to this window and not to one that took the focus.
  if (!GtkSession::run_until([this] { return gtk_window_has_toplevel_focus(window_) != FALSE; })) {
    ADD_FAILURE() << "the window lost the keyboard focus before " << command_text(xdotool_args);
    return false;
  }
  return run_xdotool(xdotool_args, taken);
}

}  // namespace corvelant::platform::testing
