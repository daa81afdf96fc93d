// The dialog and opener plug-ins on a real GTK desktop: an Xvfb of the test's own, dialogs
// answered with xdotool as a person would, and a recording default handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "manifest/permissions.h"
#include "platform/dialog_options.h"
#include "platform/gtk/opener_plugin.h"
#include "platform/gtk/window_lookup.h"
#include "platform/opener.h"
#include "platform/plugins.h"
#include "tests/platform/gtk/gtk_session.h"
#include "tests/platform/support/fake_app.h"

namespace corvelant::platform {
namespace {

using testing::Answer;
using testing::Background;
using testing::GtkSession;

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Finds the visible window of that exact title, focuses it and sends what follows.
std::string xdotool_on(const std::string& title, const std::string& actions) {
  return "W=$(xdotool search --sync --onlyvisible --name " + shell_quote("^" + title + "$") +
         " | head -n1) && sleep 1 && xdotool windowfocus --sync \"$W\" " + actions;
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

  // Calls the plug-in as the shell does and runs the main loop until the call is answered.
  Answer call(Plugin& plugin, const std::string& command, Json args,
              const CommandScope& scope = {}) {
    auto answer = std::make_shared<Answer>();
    auto invocation = testing::make_invocation(
        "plugin:" + std::string(plugin.name()) + "|" + command, std::move(args), window_, answer);
    EXPECT_TRUE(plugin.handle(command, invocation, scope));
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
  const std::string file = session_.home() + "/Music/a b#1 ü.mp3";
  std::filesystem::create_directories(session_.home() + "/Music");
  std::ofstream(file) << "x";
  auto dialog = make_dialog_plugin();
  Background person(xdotool_on("Open File", "key ctrl+l type --delay 20 " + shell_quote(file) +
                                                " && sleep 1 && xdotool key Return"));
  auto answer = call(*dialog, "open", kPageOpenArgs);
  EXPECT_EQ(person.join(), 0);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, file);
}

TEST_F(GtkPluginsTest, OpenDialogDismissedWithEscapeGivesNull) {
  auto dialog = make_dialog_plugin();
  // Each dialog has a title of its own, so xdotool cannot catch the previous one closing.
  Background person(xdotool_on("Dismiss me", "key Escape"));
  auto args = kPageOpenArgs;
  args["options"]["title"] = "Dismiss me";
  auto answer = call(*dialog, "open", args);
  EXPECT_EQ(person.join(), 0);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null()) << answer.value;
}

TEST_F(GtkPluginsTest, MultipleSelectionAnswersWithAListAndSaveWithThePath) {
  const std::string file = session_.home() + "/clip.wav";
  std::ofstream(file) << "x";
  auto dialog = make_dialog_plugin();
  {
    Background person(xdotool_on("Pick some", "key ctrl+l type --delay 20 " + shell_quote(file) +
                                                  " && sleep 1 && xdotool key Return"));
    auto answer =
        call(*dialog, "open", {{"options", {{"multiple", true}, {"title", "Pick some"}}}});
    EXPECT_EQ(person.join(), 0);
    EXPECT_EQ(answer.value, Json::array({file}));
  }
  {
    const std::string target = session_.home() + "/saved out.mp3";
    Background person(xdotool_on("Save File", "key ctrl+a type --delay 20 " + shell_quote(target) +
                                                  " && sleep 1 && xdotool key Return"));
    auto answer = call(*dialog, "save", {{"options", {{"defaultPath", session_.home()}}}});
    EXPECT_EQ(person.join(), 0);
    EXPECT_EQ(answer.value, target);
  }
}

TEST_F(GtkPluginsTest, QuestionsAnswerTrueOrFalseAndMessagesNull) {
  struct Case {
    const char* command;
    const char* keys;
    Json expected;
  };
  const Case cases[] = {
      {"confirm", "key Escape", false},   {"confirm", "key Return", true},
      {"ask", "key Return", true},        {"ask", "key Escape", false},
      {"message", "key Return", nullptr},
  };
  auto dialog = make_dialog_plugin();
  int number = 0;
  for (const auto& c : cases) {
    const std::string title = "Question " + std::to_string(++number);
    Background person(xdotool_on(title, c.keys));
    auto answer = call(*dialog, c.command, {{"message", "Go on?"}, {"title", title}});
    EXPECT_EQ(person.join(), 0);
    EXPECT_TRUE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.keys;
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

TEST_F(GtkOpenerTest, ANamedApplicationMustBeInstalled) {
  const std::string folder = session_.home() + "/Music";
  std::filesystem::create_directories(folder);
  for (const char* with : {"fake-open", "fake-open.desktop"}) {
    session_.clear_opened();
    auto answer =
        call(*opener_, "open_path", {{"path", folder}, {"with", with}}, page_scope("open_path"));
    EXPECT_TRUE(answer.ok) << with << ": " << answer.value;
    auto opened = wait_opened(1);
    ASSERT_EQ(opened.size(), 1u) << with;
    EXPECT_EQ(as_path(opened[0]), folder);
  }
  session_.clear_opened();
  // A command line or a program path is not an application's name.
  for (const char* with : {"sh -c 'touch /tmp/x'", "/bin/sh", "no-such-application"}) {
    auto answer = call(*opener_, "open_url", {{"url", "https://example.com"}, {"with", with}},
                       page_scope("open_url"));
    EXPECT_FALSE(answer.ok) << with;
    EXPECT_EQ(answer.value, std::string("Cannot open https://example.com with ") + with +
                                ": no installed application has that name");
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
