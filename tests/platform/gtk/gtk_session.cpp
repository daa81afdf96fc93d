#include "tests/platform/gtk/gtk_session.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvelant::platform::testing {

namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "gtk test session: %s\n", why.c_str());
  std::exit(2);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) die("cannot write " + path);
}

// Xvfb picks a free display and writes its number to the pipe once it accepts connections.
int start_xvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) die("Xvfb did not start");
  display = ":" + number;
  return pid;
}

}  // namespace

GtkSession& GtkSession::start() {
  // A function-local object, so its destructor stops Xvfb when the test program ends.
  static GtkSession session;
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
    std::filesystem::permissions(s->root_ + "/runtime", std::filesystem::perms::owner_all);

    const std::string script = s->root_ + "/fake-open.sh";
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + s->record_ +
                           "'; done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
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
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", s->home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (s->root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s->root_ + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s->root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (s->root_ + "/runtime").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // No session bus and no portal: the native file chooser falls back to GTK's own dialog.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("GTK_USE_PORTAL");
    unsetenv("WAYLAND_DISPLAY");
    if (!gtk_init_check(nullptr, nullptr)) die("gtk_init_check failed on " + display);
    return true;
  }();
  (void)started;
  return session;
}

GtkSession::~GtkSession() {
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> GtkSession::opened() const {
  std::vector<std::string> lines;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void GtkSession::clear_opened() const {
  std::error_code ignored;
  std::filesystem::remove(record_, ignored);
}

bool GtkSession::run_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return done();
}

struct Background::State {
  std::thread thread;
  int status = -1;
};

Background::Background(std::string command) : state_(new State) {
  state_->thread = std::thread(
      [this, command = std::move(command)] { state_->status = std::system(command.c_str()); });
}

Background::~Background() {
  if (state_->thread.joinable()) state_->thread.join();
  delete state_;
}

int Background::join() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->status;
}

}  // namespace corvelant::platform::testing
