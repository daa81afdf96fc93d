/*
 * Tests the readers that turn dialog plug-in arguments into FileDialogOptions or
 * MessageDialogOptions, plus two file dialog helpers: the glob pattern built from one extension
 * and the answer built from the chosen paths. Each read test wraps a body in an invocation named
 * plugin:dialog|<command> and compares either the whole struct or the exact error text. The two
 * tables are gtest value-parameterised suites whose rows are named by their name field.
 */
#include "platform/plugins/dialog_options.h"

#include <gtest/gtest.h>

#include "tests/platform/plugins/fake_app.h"

namespace corvelant::platform {
namespace {

// The invocation has no window and a fresh Answer; these tests only look at what the reader
// returns, never at the Answer.
Invocation invocation_of(std::string_view command, InvokeBody body) {
  return testing::make_invocation("plugin:dialog|" + std::string(command), std::move(body), nullptr,
                                  std::make_shared<testing::Answer>());
}

// body is an InvokeBody rather than Json so that one row can send raw bytes.
struct FileCase {
  const char* name;
  const char* command;
  InvokeBody body;
  std::optional<FileDialogOptions> expected;  // nothing: fails with `error`
  std::string error;
};

// Makes gtest print only the row name in failure output instead of dumping every member.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Matches the as_the_page_sends_it row: one audio filter, and multiple left at its default because
// the page sent false.
FileDialogOptions page_open_options() {
  FileDialogOptions options;
  options.filters = {{"Audio", {"mp3", "wav", "ogg", "flac", "aac", "m4a"}}};
  return options;
}

// Sets every member, matching the every_member row, which gives a value for each key.
FileDialogOptions full_open_options() {
  FileDialogOptions options;
  options.title = "Pick";
  options.filters = {{"Video", {"mp4"}}, {"All", {"*"}}};
  options.default_path = "/home/u";
  options.multiple = true;
  options.directory = true;
  return options;
}

// Holds only the default path, so the comparison fails if the save reader picks up the row's
// multiple: true.
FileDialogOptions save_options() {
  FileDialogOptions options;
  options.default_path = "/home/u/out.mp3";
  return options;
}

class FileDialogOptionsTest : public ::testing::TestWithParam<FileCase> {};

// read.ok() must agree with whether a result is expected; on a mismatch the error is printed, and
// ASSERT stops the row before it could dereference a failed result.
TEST_P(FileDialogOptionsTest, ReadsOrRejects) {
  const auto& c = GetParam();
  auto read = read_file_dialog_options(invocation_of(c.command, c.body), c.command);
  ASSERT_EQ(read.ok(), c.expected.has_value()) << (read ? "" : read.error());
  if (c.expected) {
    EXPECT_EQ(*read, *c.expected);
  } else {
    EXPECT_EQ(read.error(), c.error);
  }
}

// Each failing open row begins with this text naming the argument options and the command; what
// follows places the fault with a dotted path.
const std::string kOpenPrefix = "invalid args `options` for command `open`: ";

// An absent options key and null members both read as a default FileDialogOptions, so null counts
// as missing. A nested fault reports a dotted path without an index: a number among the extensions
// fails at filters.extensions. A bytes body fails on options before any member is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileDialogOptionsTest,
    ::testing::Values(
        FileCase{"as_the_page_sends_it", "open",
                 Json{{"options",
                       {{"multiple", false},
                        {"filters",
                         {{{"name", "Audio"},
                           {"extensions", {"mp3", "wav", "ogg", "flac", "aac", "m4a"}}}}}}}},
                 page_open_options(), ""},
        FileCase{"every_member", "open",
                 Json{{"options",
                       {{"title", "Pick"},
                        {"filters",
                         {{{"name", "Video"}, {"extensions", {"mp4"}}},
                          {{"name", "All"}, {"extensions", {"*"}}}}},
                        {"defaultPath", "/home/u"},
                        {"multiple", true},
                        {"directory", true}}}},
                 full_open_options(), ""},
        FileCase{"no_options", "open", Json::object(), FileDialogOptions{}, ""},
        FileCase{"null_options_and_members", "open",
                 Json{{"options", {{"title", nullptr}, {"multiple", nullptr}}}},
                 FileDialogOptions{}, ""},
        // Save has no multiple selection: the member is not read.
        FileCase{"save_ignores_multiple", "save",
                 Json{{"options", {{"defaultPath", "/home/u/out.mp3"}, {"multiple", true}}}},
                 save_options(), ""},
        FileCase{"options_not_a_map", "open", Json{{"options", "x"}}, std::nullopt,
                 kOpenPrefix + "invalid type: string \"x\", expected a map"},
        FileCase{"multiple_not_bool", "open", Json{{"options", {{"multiple", "yes"}}}},
                 std::nullopt,
                 kOpenPrefix + "invalid type: string \"yes\", expected a boolean at `multiple`"},
        FileCase{"filters_not_a_list", "open", Json{{"options", {{"filters", {{"a", 1}}}}}},
                 std::nullopt, kOpenPrefix + "invalid type: map, expected a sequence at `filters`"},
        FileCase{"filter_without_name", "open",
                 Json{{"options", {{"filters", {{{"extensions", {"mp3"}}}}}}}}, std::nullopt,
                 kOpenPrefix + "missing field `name` at `filters`"},
        FileCase{"filter_without_extensions", "open",
                 Json{{"options", {{"filters", {{{"name", "Audio"}}}}}}}, std::nullopt,
                 kOpenPrefix + "missing field `extensions` at `filters`"},
        FileCase{"extension_not_text", "open",
                 Json{{"options", {{"filters", {{{"name", "A"}, {"extensions", {3}}}}}}}},
                 std::nullopt,
                 kOpenPrefix + "invalid type: integer `3`, expected a string at "
                               "`filters.extensions`"},
        FileCase{"bytes", "open", RawBytes{1, 2}, std::nullopt,
                 kOpenPrefix + "command open expected a value for key options but the IPC call "
                               "used a bytes payload"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row for message dialogs; its body is plain Json because no row needs raw bytes.
struct MessageCase {
  const char* name;
  const char* command;
  Json body;
  std::optional<MessageDialogOptions> expected;
  std::string error;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageDialogOptionsTest : public ::testing::TestWithParam<MessageCase> {};

// The defaults depend on the command: message gives OK and no cancel label, ask gives Yes and No,
// and kind defaults to Info.
TEST_P(MessageDialogOptionsTest, ReadsTheTextKindAndButtonsWithTheirDefaults) {
  const auto& c = GetParam();
  auto read = read_message_dialog_options(invocation_of(c.command, c.body), c.command);
  ASSERT_EQ(read.ok(), c.expected.has_value()) << (read ? "" : read.error());
  if (c.expected) {
    EXPECT_EQ(*read, *c.expected);
  } else {
    EXPECT_EQ(read.error(), c.error);
  }
}

// ask reads yesButtonLabel and noButtonLabel and ignores okButtonLabel, while confirm reads
// okButtonLabel and cancelButtonLabel. kind is matched with case, so Warning is refused. These
// errors name the offending key itself, noButtonLabel for example, where the file reader names
// options.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDialogOptionsTest,
    ::testing::Values(
        MessageCase{
            "message_defaults", "message", Json{{"message", "Done"}},
            MessageDialogOptions{"Done", std::nullopt, MessageKind::Info, "OK", std::nullopt}, ""},
        MessageCase{"ask_defaults", "ask", Json{{"message", "Go?"}, {"title", "Q"}},
                    MessageDialogOptions{"Go?", "Q", MessageKind::Info, "Yes", "No"}, ""},
        MessageCase{
            "confirm_labels_and_kind", "confirm",
            Json{{"message", "Delete?"},
                 {"kind", "warning"},
                 {"okButtonLabel", "Delete"},
                 {"cancelButtonLabel", "Keep"}},
            MessageDialogOptions{"Delete?", std::nullopt, MessageKind::Warning, "Delete", "Keep"},
            ""},
        MessageCase{"ask_reads_its_own_label_keys", "ask",
                    Json{{"message", "?"},
                         {"kind", "error"},
                         {"okButtonLabel", "ignored"},
                         {"yesButtonLabel", "Sure"},
                         {"noButtonLabel", "Never"}},
                    MessageDialogOptions{"?", std::nullopt, MessageKind::Error, "Sure", "Never"},
                    ""},
        MessageCase{"missing_message", "message", Json::object(), std::nullopt,
                    "invalid args `message` for command `message`: command message missing "
                    "required key message"},
        MessageCase{"unknown_kind", "confirm", Json{{"message", "?"}, {"kind", "Warning"}},
                    std::nullopt,
                    "invalid args `kind` for command `confirm`: unknown variant `Warning`, "
                    "expected one of `info`, `warning`, `error`"},
        MessageCase{"label_not_text", "ask", Json{{"message", "?"}, {"noButtonLabel", 0}},
                    std::nullopt,
                    "invalid args `noButtonLabel` for command `ask`: invalid type: integer `0`, "
                    "expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pattern is "*." followed by the extension, with each ASCII letter turned into a bracket of
// both cases and '*', '?' and '[' bracketed so they match only themselves. Digits, dots and other
// characters stay as they are: mp3 gives *.[mM][pP]3. A lone * stays * so that it matches every
// file.
TEST(ExtensionPatternTest, MatchesEitherCaseAndKeepsPatternCharactersLiteral) {
  const std::pair<const char*, const char*> cases[] = {
      {"mp3", "*.[mM][pP]3"},
      {"mpeg", "*.[mM][pP][eE][gG]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*", "*"},
      {"a*b", "*.[aA][*][bB]"},
      {"x?[", "*.[xX][?][[]"},
      {"日本", "*.日本"},
  };
  for (const auto& [extension, pattern] : cases) {
    EXPECT_EQ(extension_pattern(extension), pattern) << extension;
  }
}

TEST(ChosenPathsAnswerTest, GivesNullAPathOrAListAndRefusesPathsThatAreNotText) {
  // With no path the answer is null whether or not multiple was asked for. With multiple, even one
  // path comes back as a list.
  EXPECT_EQ(*chosen_paths_answer({}, false), Json(nullptr));
  EXPECT_EQ(*chosen_paths_answer({}, true), Json(nullptr));
  EXPECT_EQ(*chosen_paths_answer({"/home/u/a b.mp3"}, false), Json("/home/u/a b.mp3"));
  EXPECT_EQ(*chosen_paths_answer({"/home/u/歌.flac"}, true), Json::array({"/home/u/歌.flac"}));
  EXPECT_EQ(*chosen_paths_answer({"/a", "/b"}, true), Json::array({"/a", "/b"}));

  // Three byte sequences that are not valid UTF-8, each paired with the valid /ok: one bad path
  // must fail the whole answer, not just drop that path.
  const std::string latin1 = "/home/u/caf\xe9.mp3";
  const std::string overlong = "/home/u/\xc0\xaf.mp3";
  const std::string surrogate = "/home/u/\xed\xa0\x80.mp3";
  for (const auto& bad : {latin1, overlong, surrogate}) {
    auto answer = chosen_paths_answer({"/ok", bad}, true);
    ASSERT_FALSE(answer.ok()) << bad;
    // Only the start of the text is fixed; what follows it may vary.
    EXPECT_TRUE(
        answer.error().starts_with("The chosen path cannot be used: its name is not valid UTF-8"))
        << answer.error();
  }
}

}  // namespace
}  // namespace corvelant::platform
