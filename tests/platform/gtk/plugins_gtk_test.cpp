// The dialog and opener plug-ins on a real GTK desktop: an Xvfb of the test's own, dialogs
// answered with xdotool as a person would, and a recording default handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "manifest/permissions.h"
#include "platform/gtk/opener_plugin.h"
#include "platform/gtk/window_lookup.h"
#include "platform/plugins/dialog_options.h"
#include "platform/plugins/opener.h"
#include "platform/plugins/plugins.h"
#include "tests/platform/gtk/gtk_session.h"
#include "tests/platform/plugins/fake_app.h"

namespace corvelant::platform {
namespace {

using testing::Answer;
using testing::focused_entry;
using testing::GtkSession;
using testing::Person;
using testing::wait_for_window;

// Everything in the entry is selected, so what is typed next replaces it.
bool all_selected(GtkEntry* entry) {
  if (entry == nullptr) return false;
  const int length = gtk_entry_get_text_length(entry);
  int start = 0;
  int end = 0;
  return length == 0 || (gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end) &&
                         start == 0 && end == length);
}

// A person answers the dialog of that title with one key.
void press_in(const std::string& title, const std::string& key) {
  GtkWindow* dialog = wait_for_window(title);
  ASSERT_NE(dialog, nullptr) << "no dialog titled " << title;
  Person person(dialog);
  ASSERT_TRUE(person.focus()) << title;
  person.does({"key", key});
}

// A person types a path into the file dialog of that title and accepts it: into the location
// field, replacing what it holds. ctrl+l opens the field only when it does not have the focus
// already: ctrl+l toggles it, and would close a field that has the focus.
void type_path_in(const std::string& title, const std::string& path) {
  GtkWindow* dialog = wait_for_window(title);
  ASSERT_NE(dialog, nullptr) << "no dialog titled " << title;
  Person person(dialog);
  ASSERT_TRUE(person.focus()) << title;
  if (focused_entry(dialog) == nullptr) {
    ASSERT_TRUE(person.does({"key", "ctrl+l"}, [&] { return focused_entry(dialog) != nullptr; }));
  }
  ASSERT_TRUE(person.does({"key", "ctrl+a"}, [&] { return all_selected(focused_entry(dialog)); }));
  // The save dialog enables its Save button only once the field has been still for a moment (it
  // reads the field on a timer); until then Return does nothing.
  ASSERT_TRUE(person.does({"type", "--delay", "20", path}, [&] {
    GtkEntry* entry = focused_entry(dialog);
    GtkWidget* accept = gtk_window_get_default_widget(dialog);
    return entry != nullptr && path == gtk_entry_get_text(entry) && accept != nullptr &&
           gtk_widget_is_sensitive(accept);
  }));
  person.does({"key", "Return"});
}

class GtkPluginsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GtkSession::start();
    // The window whose page asks: the dialogs go over it.
    main_window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(main_window_, "Corvelant");
    gtk::tag_window_label(main_window_, "main");
    gtk_widget_show(GTK_WIDGET(main_window_));
  }

  GtkPluginsTest() : session_(GtkSession::start()) {}

  // Calls the plug-in as the shell does, lets `person` answer the dialog it opens, and runs the
  // main loop until the call is answered.
  Answer call(Plugin& plugin, const std::string& command, Json args, const CommandScope& scope = {},
              const std::function<void()>& person = {}) {
    auto answer = std::make_shared<Answer>();
    auto invocation = testing::make_invocation(
        "plugin:" + std::string(plugin.name()) + "|" + command, std::move(args), window_, answer);
    EXPECT_TRUE(plugin.handle(command, invocation, scope));
    if (person) person();
    EXPECT_TRUE(GtkSession::run_until([&] { return answer->settled; })) << command;
    return *answer;
  }

  // Waits for the fake handler to record `count` lines.
  std::vector<std::string> wait_opened(std::size_t count) {
    GtkSession::run_until([&] { return session_.opened().size() >= count; });
    return session_.opened();
  }

  GtkSession& session_;
  testing::FakeApp app_{"com.corvelant.test"};
  WindowPtr window_ = std::make_shared<testing::FakeWindow>("main", app_);
  static GtkWindow* main_window_;
};

GtkWindow* GtkPluginsTest::main_window_ = nullptr;

const Json kPageOpenArgs = {
    {"options",
     {{"multiple", false},
      {"filters", {{{"name", "Audio"}, {"extensions", {"mp3", "wav", "ogg", "flac", "aac"}}}}}}}};

TEST_F(GtkPluginsTest, TheWindowLabelFindsItsWindow) {
  EXPECT_EQ(gtk::find_window_by_label("main"), main_window_);
  EXPECT_EQ(gtk::find_window_by_label("other"), nullptr);
}

TEST_F(GtkPluginsTest, OpenDialogGivesThePathTypedIntoIt) {
  // xdotool types non-ASCII letters through a remapped key, which races under load: the
  // non-ASCII paths are the opener test's.
  const std::string file = session_.home() + "/Music/a b#1.mp3";
  std::filesystem::create_directories(session_.home() + "/Music");
  std::ofstream(file) << "x";
  auto dialog = make_dialog_plugin();
  auto answer = call(*dialog, "open", kPageOpenArgs, {}, [&] { type_path_in("Open File", file); });
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, file);
}

// Typed into the location field, a folder and the beginning two file names share, then Return:
// no file has that name, so the dialog stays for the person to go on, and hands back only the
// file finally chosen.
TEST_F(GtkPluginsTest, OpenDialogStaysOpenForANameThatIsNoFile) {
  const std::string folder = session_.home() + "/Concerts";
  std::filesystem::create_directories(folder);
  for (const char* name : {"Concert 2024 part 1.mp3", "Concert 2024 part 2.mp3"}) {
    std::ofstream(folder + "/" + name) << "x";
  }
  auto dialog = make_dialog_plugin();
  auto args = kPageOpenArgs;
  args["options"]["title"] = "Pick a concert";
  auto answer = std::make_shared<Answer>();
  auto invocation = testing::make_invocation("plugin:dialog|open", args, window_, answer);
  ASSERT_TRUE(dialog->handle("open", invocation, {}));

  GtkWindow* window = wait_for_window("Pick a concert");
  ASSERT_NE(window, nullptr);
  int maps = 0;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) {
                     ++*static_cast<int*>(count);
                     return FALSE;
                   }),
                   &maps);
  const std::string typed = folder + "/Concert 2024";
  {
    Person person(window);
    ASSERT_TRUE(person.focus());
    if (focused_entry(window) == nullptr) {
      ASSERT_TRUE(person.does({"key", "ctrl+l"}, [&] { return focused_entry(window) != nullptr; }));
    }
    ASSERT_TRUE(person.does({"type", "--delay", "20", typed}, [&] {
      GtkEntry* entry = focused_entry(window);
      GtkWidget* accept = gtk_window_get_default_widget(window);
      return entry != nullptr && std::string(gtk_entry_get_text(entry)).starts_with(typed) &&
             accept != nullptr && gtk_widget_is_sensitive(accept);
    }));
    // Either the dialog answers, or it goes and comes back (mapped anew) still unanswered.
    ASSERT_TRUE(person.does({"key", "Return"}, [&] { return answer->settled || maps > 0; }));
  }
  if (answer->settled) {
    ASSERT_TRUE(answer->value.is_string()) << answer->value;
    const std::string given = answer->value.get<std::string>();
    EXPECT_TRUE(std::filesystem::is_regular_file(given)) << "handed back " << given;
    return;
  }
  const std::string file = folder + "/Concert 2024 part 2.mp3";
  type_path_in("Pick a concert", file);
  ASSERT_TRUE(GtkSession::run_until([&] { return answer->settled; }));
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, file);
}

TEST_F(GtkPluginsTest, OpenDialogDismissedWithEscapeGivesNull) {
  auto dialog = make_dialog_plugin();
  auto args = kPageOpenArgs;
  args["options"]["title"] = "Dismiss me";
  auto answer = call(*dialog, "open", args, {}, [] { press_in("Dismiss me", "Escape"); });
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null()) << answer.value;
}

TEST_F(GtkPluginsTest, MultipleSelectionAnswersWithAListAndSaveWithThePath) {
  const std::string file = session_.home() + "/clip.wav";
  std::ofstream(file) << "x";
  auto dialog = make_dialog_plugin();
  auto answer = call(*dialog, "open", {{"options", {{"multiple", true}, {"title", "Pick some"}}}},
                     {}, [&] { type_path_in("Pick some", file); });
  EXPECT_EQ(answer.value, Json::array({file}));

  const std::string target = session_.home() + "/saved out.mp3";
  answer = call(*dialog, "save", {{"options", {{"defaultPath", session_.home()}}}}, {},
                [&] { type_path_in("Save File", target); });
  EXPECT_EQ(answer.value, target);
}

TEST_F(GtkPluginsTest, QuestionsAnswerTrueOrFalseAndMessagesNull) {
  struct Case {
    const char* command;
    const char* key;
    Json expected;
  };
  const Case cases[] = {
      {"confirm", "Escape", false}, {"confirm", "Return", true},    {"ask", "Return", true},
      {"ask", "Escape", false},     {"message", "Return", nullptr},
  };
  auto dialog = make_dialog_plugin();
  int number = 0;
  for (const auto& c : cases) {
    const std::string title = "Question " + std::to_string(++number);
    auto answer = call(*dialog, c.command, {{"message", "Go on?"}, {"title", title}}, {},
                       [&] { press_in(title, c.key); });
    EXPECT_TRUE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.key;
  }
}

TEST_F(GtkPluginsTest, FileFiltersMatchExtensionsInEitherCase) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, extension_pattern("mp4").c_str());
  auto matches = [&](const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != FALSE;
  };
  EXPECT_TRUE(matches("clip.mp4"));
  EXPECT_TRUE(matches("CLIP.MP4"));
  EXPECT_TRUE(matches("clip.Mp4"));
  EXPECT_FALSE(matches("clip.mp3"));
  EXPECT_FALSE(matches("clip.mp4.txt"));
  g_object_unref(filter);
}

// The scope the permission authority hands the opener for the page's request from "main".
CommandScope page_scope(std::string_view command) {
  auto decision = manifest::build_permission_authority()->resolve(
      "plugin:opener|" + std::string(command), RequestOrigin{}, "main", "main");
  EXPECT_TRUE(decision.allowed) << decision.error;
  return decision.scope;
}

// The fake handler gets file:// addresses for local paths; turn them back into paths.
std::string as_path(const std::string& opened) {
  if (!opened.starts_with("file://")) return opened;
  char* path = g_filename_from_uri(opened.c_str(), nullptr, nullptr);
  std::string text = path != nullptr ? path : "(undecodable) " + opened;
  g_free(path);
  return text;
}

class GtkOpenerTest : public GtkPluginsTest {
 protected:
  GtkOpenerTest() { session_.clear_opened(); }
  std::unique_ptr<Plugin> opener_ = make_opener_plugin();
};

TEST_F(GtkOpenerTest, OpensAFolderUnderHomeWithTheDefaultHandler) {
  // Characters that a file address built by pasting text together would get wrong.
  const std::string folder = session_.home() + "/Videos/a b#c%20 ü";
  std::filesystem::create_directories(folder);
  auto answer = call(*opener_, "open_path", {{"path", folder}}, page_scope("open_path"));
  EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value.is_null());
  auto opened = wait_opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(as_path(opened[0]), folder);
}

TEST_F(GtkOpenerTest, OpensAWebAddressWithTheDefaultHandler) {
  auto answer =
      call(*opener_, "open_url", {{"url", "https://example.com"}}, page_scope("open_url"));
  EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(wait_opened(1), std::vector<std::string>{"https://example.com"});
}

TEST_F(GtkOpenerTest, RefusesOutsideThePagesScopesWithTheExactTexts) {
  std::filesystem::create_directories(session_.home() + "/link-target-parent");
  const std::string escape = session_.home() + "/etc-link";
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/etc", escape, ignored);
  const std::pair<Json, std::string> paths[] = {
      {{{"path", "/etc"}}, "Not allowed to open path /etc"},
      {{{"path", session_.home() + "/../../etc"}},
       "Not allowed to open path " + session_.home() + "/../../etc"},
      {{{"path", escape}}, "Not allowed to open path " + escape},
      {{{"path", "/etc"}, {"with", "fake-open"}}, "Not allowed to open path /etc with fake-open"},
  };
  for (const auto& [args, text] : paths) {
    auto answer = call(*opener_, "open_path", args, page_scope("open_path"));
    EXPECT_FALSE(answer.ok) << text;
    EXPECT_EQ(answer.value, text);
  }
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/"}) {
    auto answer = call(*opener_, "open_url", {{"url", url}}, page_scope("open_url"));
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_EQ(answer.value, std::string("Not allowed to open url ") + url);
  }
  // Give a wrongly launched handler time to show up.
  GtkSession::run_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(session_.opened().empty());
}

// Applications of the test's own, each a script that records its name and what it was given:
// one hidden from menus, one for text files, one for folders and web addresses whose executable
// has a name of its own.
class NamedApplicationTest : public GtkOpenerTest {
 protected:
  static void SetUpTestSuite() {
    GtkSession& session = GtkSession::start();
    record_ = session.root() + "/viewers.txt";
    std::filesystem::create_directories(session.root() + "/bin");
    add("hidden-viewer", "hidden-viewer", "inode/directory;text/plain;x-scheme-handler/https;",
        /*hidden=*/true);
    add("text-viewer", "text-viewer", "text/plain;", false);
    add("folder-viewer", "browse-folder", "inode/directory;x-scheme-handler/https;", false);
    // The desktop learns which entry takes which type from the folder's cache, as installing
    // them would have written it.
    std::ofstream(session.root() + "/data/applications/mimeinfo.cache")
        << "[MIME Cache]\n"
           "inode/directory=hidden-viewer.desktop;folder-viewer.desktop;\n"
           "text/plain=hidden-viewer.desktop;text-viewer.desktop;\n"
           "x-scheme-handler/https=hidden-viewer.desktop;folder-viewer.desktop;\n";
    // The desktop reads new entries in its own time: wait until it offers each of them.
    ASSERT_TRUE(GtkSession::run_until([] {
      return offers("inode/directory", "folder-viewer.desktop") &&
             offers("text/plain", "text-viewer.desktop") &&
             offers("x-scheme-handler/https", "folder-viewer.desktop") &&
             offers("text/plain", "hidden-viewer.desktop");
    }));
  }

  static void add(const std::string& id, const std::string& executable, const std::string& types,
                  bool hidden) {
    GtkSession& session = GtkSession::start();
    const std::string program = session.root() + "/bin/" + executable;
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s %s\\n' " << id
                           << " \"$a\" >> '" << record_ << "'; done\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::ofstream(session.root() + "/data/applications/" + id + ".desktop")
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << program
        << " %u\nMimeType=" << types << "\n"
        << (hidden ? "NoDisplay=true\n" : "");
  }

  // Whether the desktop lists the entry for that type, whether or not it shows it.
  static bool offers(const char* type, const char* id) {
    GList* apps = g_app_info_get_recommended_for_type(type);
    bool found = false;
    for (GList* item = apps; item != nullptr; item = item->next) {
      const char* app_id = g_app_info_get_id(G_APP_INFO(item->data));
      found = found || (app_id != nullptr && std::string(app_id) == id);
    }
    g_list_free_full(apps, g_object_unref);
    return found;
  }

  static std::vector<std::string> recorded() {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string record_;
};

std::string NamedApplicationTest::record_;

TEST_F(NamedApplicationTest, OnlyAShownApplicationRegisteredForTheTargetsTypeOpensIt) {
  const std::string folder = session_.home() + "/Music";
  const std::string text = session_.home() + "/notes.txt";
  const std::string script = session_.home() + "/run-me.py";
  std::filesystem::create_directories(folder);
  std::ofstream(text) << "notes\n";
  std::ofstream(script) << "print('ran')\n";
  const std::string url = "https://example.com/";
  auto uri = [](const std::string& path) { return *gtk::file_uri_for_path(path); };

  struct Case {
    std::string command, target, with;
    std::string opened_by;  // empty: refused
  };
  const Case cases[] = {
      // Hidden from menus, whatever it is registered for.
      {"open_path", folder, "hidden-viewer", ""},
      {"open_path", folder, "hidden-viewer.desktop", ""},
      {"open_path", script, "hidden-viewer", ""},
      {"open_url", url, "hidden-viewer", ""},
      // The session's own default handler is hidden too.
      {"open_path", folder, "fake-open", ""},
      // Shown, but registered for another type.
      {"open_path", folder, "text-viewer", ""},
      {"open_url", url, "text-viewer", ""},
      {"open_path", text, "folder-viewer", ""},
      // A command line, a program path, nothing installed.
      {"open_path", folder, "sh -c 'touch /tmp/x'", ""},
      {"open_path", folder, "/bin/sh", ""},
      {"open_url", url, "no-such-application", ""},
      // A proper handler, by desktop-file ID or by its executable's name.
      {"open_path", folder, "folder-viewer", "folder-viewer"},
      {"open_path", folder, "folder-viewer.desktop", "folder-viewer"},
      {"open_path", folder, "browse-folder", "folder-viewer"},
      {"open_url", url, "folder-viewer", "folder-viewer"},
      {"open_path", text, "text-viewer", "text-viewer"},
  };
  std::size_t launched = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.target + " with " + c.with);
    const bool is_path = c.command == "open_path";
    auto answer =
        call(*opener_, c.command, {{is_path ? "path" : "url", c.target}, {"with", c.with}},
             page_scope(c.command));
    const std::string target = is_path ? uri(c.target) : c.target;
    if (c.opened_by.empty()) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, "Cannot open " + target + " with " + c.with +
                                  ": no installed application has that name");
      continue;
    }
    EXPECT_TRUE(answer.ok) << answer.value;
    ++launched;
    // Launches follow one another, so what each refused case might have started would show
    // before the next launched case's line.
    ASSERT_TRUE(GtkSession::run_until([&] { return recorded().size() >= launched; }));
    const auto lines = recorded();
    ASSERT_EQ(lines.size(), launched);
    // The desktop hands a local file to the application as its path.
    EXPECT_EQ(lines.back(), c.opened_by + " " + c.target);
  }
  EXPECT_TRUE(session_.opened().empty());
}

TEST_F(GtkOpenerTest, AFailureToOpenReachesThePageAsARejection) {
  // The fake desktop has no handler for telephone numbers.
  auto answer = call(*opener_, "open_url", {{"url", "tel:+4912345"}}, page_scope("open_url"));
  EXPECT_FALSE(answer.ok);
  ASSERT_TRUE(answer.value.is_string());
  EXPECT_FALSE(answer.value.get<std::string>().empty());
  RecordProperty("error", answer.value.get<std::string>());
}

TEST_F(GtkOpenerTest, RevealsAnItemInItsFolder) {
  const std::string folder = session_.home() + "/Out put";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/song.mp3") << "x";
  auto answer = call(*opener_, "reveal_item_in_dir", {{"path", folder + "/song.mp3"}});
  EXPECT_TRUE(answer.ok) << answer.value;
  auto opened = wait_opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(as_path(opened[0]), folder);
}

// The link handling in a real web view: a person's click on a new-context link of another site
// goes to the opener, and the web view opens no window of its own.
class LinkClickTest : public GtkPluginsTest {
 protected:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    static_cast<LinkClickTest*>(data)->messages_.emplace_back(text);
    g_free(text);
  }
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    ++static_cast<LinkClickTest*>(data)->new_views_;
    return nullptr;
  }

  // Runs `script` in the page and waits for its answer.
  static bool run_in_page(WebKitWebView* view, const char* script) {
    bool answered = false;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer flag) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (value != nullptr) g_object_unref(value);
          *static_cast<bool*>(flag) = true;
        },
        &answered);
    return GtkSession::run_until([&] { return answered; });
  }

  std::vector<std::string> messages_;
  int new_views_ = 0;
};

TEST_F(LinkClickTest, APlainClickReachesTheOpenerInsteadOfANewWebView) {
  auto opener = make_opener_plugin();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::opener", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, "opener");
  // Stands in for the shell's bridge: every call is reported, and refused as the scope would.
  const char* bridge =
      "window.__CORVELANT_IPC__ = { invoke(cmd, args) {"
      " window.webkit.messageHandlers.opener.postMessage(JSON.stringify({cmd, args}));"
      " return Promise.reject('Not allowed to open url ' + args.url); } };";
  for (std::string_view source : {std::string_view(bridge), opener->init_script()}) {
    std::string code(source);
    WebKitUserScript* script =
        webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Link page");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  const char* page =
      "<body style='margin:0'>"
      "<a href='https://example.com/' target='_blank' style='display:block;height:100px'>out</a>"
      "<a href='https://example.com/plain' style='display:block;height:100px'>same view</a>"
      "</body>";
  webkit_web_view_load_html(view, page, "http://127.0.0.1:9/");
  ASSERT_TRUE(GtkSession::run_until([&] { return loaded; }));

  ASSERT_EQ(wait_for_window("Link page"), GTK_WINDOW(window));
  Person person(GTK_WINDOW(window));
  ASSERT_TRUE(person.focus());
  // A ctrl-click is the web view's own: it asks for a new web view.
  ASSERT_TRUE(person.does({"mousemove", "--window", person.xid(), "50", "50", "keydown", "ctrl",
                           "click", "1", "keyup", "ctrl"},
                          [&] { return new_views_ > 0; }));
  // A plain click goes to the opener; it lands away from the first, so that the two are not
  // taken for a double click.
  ASSERT_TRUE(person.does({"mousemove", "--window", person.xid(), "60", "70", "click", "1"},
                          [&] { return !messages_.empty(); }));
  // Whatever else the click set off in the page was sent before the answer to a script that the
  // page runs after it.
  ASSERT_TRUE(run_in_page(view, "0"));

  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(Json::parse(messages_[0]),
            (Json{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://example.com/"}}}}));
  // Only the ctrl-click asked for a new web view.
  EXPECT_EQ(new_views_, 1);
  gtk_widget_destroy(window);
}

TEST(FileUriTest, EscapesReservedBytesOfLocalPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/My Videos", "file:///home/u/My%20Videos"},
      {"/home/u/a#b", "file:///home/u/a%23b"},
      {"/home/u/100%", "file:///home/u/100%25"},
      {"/home/u/%20", "file:///home/u/%2520"},
      {"/home/u/a?b", "file:///home/u/a%3Fb"},
      {"/home/u/Müsik/歌", "file:///home/u/M%C3%BCsik/%E6%AD%8C"},
  };
  for (const auto& [path, uri] : cases) {
    auto built = gtk::file_uri_for_path(path);
    ASSERT_TRUE(built.ok()) << path;
    EXPECT_EQ(*built, uri);
  }
  auto relative = gtk::file_uri_for_path("Videos/x");
  ASSERT_FALSE(relative.ok());
  EXPECT_NE(relative.error().find("not an absolute path"), std::string::npos) << relative.error();
}

}  // namespace
}  // namespace corvelant::platform
