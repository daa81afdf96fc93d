// The dialog plug-in ("plugin:dialog|..."): native file dialogs and message boxes. Every dialog is
// shown without a nested main loop, so the GTK thread goes on serving the page while it is open;
// the invocation is answered from the dialog's response.
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/gtk/window_lookup.h"
#include "platform/plugins/app_handle.h"
#include "platform/plugins/dialog_options.h"
#include "platform/plugins/plugins.h"

namespace corvelant::platform {

namespace {

using Reply = std::shared_ptr<InvocationReply>;

GtkWindow* parent_of(const Invocation& invocation) {
  if (!invocation.window()) return nullptr;
  return gtk::find_window_by_label(invocation.window()->label());
}

// Destroying a dialog inside its own response handler upsets GTK when the key release of the
// accepting key is still on its way, so it is hidden at once and released on idle.
void release_on_idle(gpointer object, bool destroy_widget) {
  if (destroy_widget) {
    // The dialog's own reference (taken when it was shown) keeps it alive even when GTK has
    // destroyed it already, as it does for a dialog closed with Escape.
    g_idle_add(
        [](gpointer widget) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(widget));
          g_object_unref(widget);
          return G_SOURCE_REMOVE;
        },
        object);
  } else {
    g_idle_add(
        [](gpointer dialog) -> gboolean {
          g_object_unref(dialog);
          return G_SOURCE_REMOVE;
        },
        object);
  }
}

// No exception may leave a GLib callback; one that would becomes the invocation's rejection.
template <class Body>
void guarded(const Reply& reply, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    spdlog::error("dialog: {}", error.what());
    reply->settle(false, std::string(error.what()));
  }
}

struct FileDialogState {
  Reply reply;
  bool multiple = false;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
};

// What an open dialog may hand back: an existing file, or an existing folder when folders are
// asked for. GTK's chooser accepts a name typed into its location field as it stands (the part
// its completion filled in, say), whether or not anything has that name.
bool is_choosable(const std::string& path, GtkFileChooserAction action) {
  const bool folder = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != FALSE;
  if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) return folder;
  return !folder && g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<FileDialogState*>(data);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  bool again = false;
  guarded(state->reply, [&] {
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(chooser);
    if (state->action != GTK_FILE_CHOOSER_ACTION_SAVE) {
      for (const auto& path : paths) {
        if (is_choosable(path, state->action)) continue;
        // As a file chooser does with a name it cannot open: the dialog stays, showing the
        // folder the name was typed in, for the person to pick again or dismiss it.
        spdlog::info("dialog: nothing to open at {}; the dialog stays open", path);
        char* folder = g_path_get_dirname(path.c_str());
        if (g_file_test(folder, G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, folder);
        }
        g_free(folder);
        again = true;
        return;
      }
    }
    auto answer = chosen_paths_answer(paths, state->multiple);
    if (answer) {
      state->reply->settle(true, std::move(answer).value());
    } else {
      state->reply->settle(false, answer.error());
    }
  });
  if (again) {
    gtk_native_dialog_show(dialog);
    return;
  }
  gtk_native_dialog_hide(dialog);
  release_on_idle(dialog, false);
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (!saving) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return;
  }
  char* folder = g_path_get_dirname(path.c_str());
  char* name = g_path_get_basename(path.c_str());
  if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
}

void show_file_dialog(Invocation& invocation, std::string_view command) {
  const bool saving = command == "save";
  auto options = read_file_dialog_options(invocation, command);
  if (!options) return invocation.reject(options.error());

  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options->multiple ? "Open Files" : "Open File";
  if (saving) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = "Save File";
  } else if (options->directory) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = options->multiple ? "Select Folders" : "Select Folder";
  }
  if (options->title) title = options->title->c_str();

  GtkWindow* parent = parent_of(invocation);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  gtk_file_chooser_set_select_multiple(chooser, !saving && options->multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& entry : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // GTK would start in its "Recent" view, where a path typed into the location bar does not
  // open; the home folder is where people expect to start.
  apply_default_path(chooser, options->default_path.value_or(g_get_home_dir()), saving);

  auto* state = new FileDialogState{invocation.reply(), !saving && options->multiple, action};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_file_response), state,
      [](gpointer data, GClosure*) { delete static_cast<FileDialogState*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageDialogState {
  Reply reply;
  bool answers_bool = false;
};

// Button labels are the page's texts: an underscore in them is a character, not a mnemonic.
std::string literal_label(const std::string& label) {
  std::string escaped;
  for (char c : label) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageDialogState*>(data);
  guarded(state->reply, [&] {
    if (state->answers_bool) {
      state->reply->settle(true, response == GTK_RESPONSE_ACCEPT);
    } else {
      state->reply->settle(true, nullptr);
    }
  });
  gtk_widget_hide(GTK_WIDGET(dialog));
  release_on_idle(dialog, true);
}

void show_message_dialog(Invocation& invocation, std::string_view command) {
  auto options = read_message_dialog_options(invocation, command);
  if (!options) return invocation.reject(options.error());

  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options->kind == MessageKind::Warning) type = GTK_MESSAGE_WARNING;
  if (options->kind == MessageKind::Error) type = GTK_MESSAGE_ERROR;
  // A question is a question whatever its kind says, unless it warns or reports an error.
  if (command == "ask" && options->kind == MessageKind::Info) type = GTK_MESSAGE_QUESTION;

  GtkWindow* parent = parent_of(invocation);
  auto flags = parent != nullptr ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                                 : GtkDialogFlags{};
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, flags, type, GTK_BUTTONS_NONE, "%s", options->message.c_str());
  if (options->title) gtk_window_set_title(GTK_WINDOW(dialog), options->title->c_str());
  if (options->reject_label) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(*options->reject_label).c_str(),
                          GTK_RESPONSE_REJECT);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(options->accept_label).c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  auto* state = new MessageDialogState{invocation.reply(), command != "message"};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_message_response), state,
      [](gpointer data, GClosure*) { delete static_cast<MessageDialogState*>(data); },
      GConnectFlags{});
  g_object_ref(dialog);
  gtk_widget_show(dialog);
}

class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  bool handle(std::string_view command, Invocation& invocation, const CommandScope&) override {
    if (command == "open" || command == "save") {
      show_file_dialog(invocation, command);
    } else if (command == "message" || command == "ask" || command == "confirm") {
      show_message_dialog(invocation, command);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace corvelant::platform
