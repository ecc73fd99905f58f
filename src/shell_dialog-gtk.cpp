// The page's open dialog: GTK's native file chooser, modal to the window, run on the main loop
// so that the page keeps running and its other calls still get their answers.

#include <filesystem>
#include <optional>
#include <string>

#include "shell-gtk.h"
#include "text.h"

namespace kilnbox {

namespace {

// The options as the page gives them: title, directory, multiple, filters, defaultPath.
struct DialogOptions {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
  std::optional<std::string> default_path;
};

// A member that must be a text when present.
bool read_text(const boost::json::object& options, const char* key,
               std::optional<std::string>& out) {
  const auto* value = options.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = std::string(value->as_string());
  return true;
}

bool read_switch(const boost::json::object& options, const char* key, bool& out) {
  const auto* value = options.if_contains(key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_bool()) return false;
  out = value->as_bool();
  return true;
}

bool read_filter(const boost::json::value& value, DialogOptions::Filter& filter) {
  if (!value.is_object()) return false;
  const auto& object = value.as_object();
  const auto* name = object.if_contains("name");
  const auto* extensions = object.if_contains("extensions");
  if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
    return false;
  }
  filter.name = std::string(name->as_string());
  for (const auto& extension : extensions->as_array()) {
    if (!extension.is_string()) return false;
    filter.extensions.emplace_back(extension.as_string());
  }
  return true;
}

// The options, or the text that rejects the call.
std::optional<DialogOptions> read_options(const boost::json::object& options, std::string& error) {
  DialogOptions read;
  if (!read_text(options, "title", read.title) ||
      !read_switch(options, "directory", read.directory) ||
      !read_switch(options, "multiple", read.multiple) ||
      !read_text(options, "defaultPath", read.default_path)) {
    error =
        "invalid dialog options: title and defaultPath must be texts, directory and multiple "
        "switches";
    return std::nullopt;
  }
  if (const auto* filters = options.if_contains("filters");
      filters != nullptr && !filters->is_null()) {
    bool valid = filters->is_array();
    for (std::size_t i = 0; valid && i < filters->as_array().size(); ++i) {
      DialogOptions::Filter filter;
      valid = read_filter(filters->as_array()[i], filter);
      read.filters.push_back(std::move(filter));
    }
    if (!valid) {
      error = "invalid dialog options: filters must be a list of {name, extensions}";
      return std::nullopt;
    }
  }
  return read;
}

// Where the dialog opens for a starting path: an existing folder opens as itself; otherwise the
// parent of a path with both a parent and a last component, or the path itself when it lacks
// one. A folder the dialog cannot open leaves the choice to the system.
void apply_starting_path(GtkFileChooser* chooser, const std::string& path) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  std::filesystem::path given(path);
  std::filesystem::path parent = given.parent_path();
  bool has_last = given.has_filename();
  if (!parent.empty() && has_last && parent != given) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
      gtk_file_chooser_select_filename(chooser, path.c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, parent.c_str());
    }
  } else if (parent.empty() && has_last) {
    return;  // a bare name: the system chooses the folder
  } else {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogOptions::Filter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* entry = gtk_file_filter_new();
    gtk_file_filter_set_name(entry, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(entry, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, entry);  // takes the floating reference
  }
}

// What stays with the dialog until it closes.
struct OpenDialog {
  std::weak_ptr<ShellWindow> shell;
  std::uint64_t call = 0;
  bool multiple = false;
};

// Why a chosen path cannot be handed to the page, or nothing when it can. The page's text
// fields hold one line, so a name with a line break (which Linux allows) would lose it there
// without a word and name another file.
std::optional<std::string> refusal_of(std::string_view path) {
  if (!is_valid_utf8(path)) return "the chosen path is not valid UTF-8 text";
  if (path.find_first_of("\n\r") != std::string_view::npos) {
    return "the chosen path holds a line break, which the page's fields cannot hold";
  }
  return std::nullopt;
}

// The answer for the chosen paths: null when cancelled, the path (or, for several, the list);
// a choice that cannot be handed to the page rejects the call with the reason.
PageAnswer chosen_answer(GtkFileChooser* chooser, int response, bool multiple) {
  if (response != GTK_RESPONSE_ACCEPT) return {true, boost::json::value(nullptr)};
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  boost::json::array paths;
  std::optional<std::string> refusal;
  for (GSList* item = names; item != nullptr; item = item->next) {
    std::string_view name(static_cast<const char*>(item->data));
    if (!refusal) refusal = refusal_of(name);
    paths.emplace_back(boost::json::string(name));
  }
  g_slist_free_full(names, g_free);
  if (refusal) return {false, std::move(*refusal)};
  if (multiple) return {true, boost::json::value(std::move(paths))};
  if (paths.empty()) return {true, boost::json::value(nullptr)};
  return {true, std::move(paths.front())};
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  PageAnswer answer = chosen_answer(GTK_FILE_CHOOSER(dialog), response, open->multiple);
  g_object_unref(dialog);
  auto shell = open->shell.lock();
  if (!shell) return;
  // The page leaves its field as it was and shows nothing: its console says why.
  if (!answer.ok) {
    write_console(
        *shell, "warn",
        "the chosen path was not handed to the page: " + std::get<std::string>(answer.value));
  }
  deliver_answer(*shell, open->call, std::move(answer));
}

}  // namespace

void show_open_dialog(const std::shared_ptr<ShellWindow>& shell, std::uint64_t call,
                      const boost::json::object& options) {
  std::string error;
  auto read = read_options(options, error);
  if (!read) {
    deliver_answer(*shell, call, {false, std::move(error)});
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      read->title ? read->title->c_str() : nullptr, GTK_WINDOW(shell->window),
      read->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, read->multiple);
  add_filters(chooser, read->filters);
  if (read->default_path) apply_starting_path(chooser, *read->default_path);
  auto* open = new OpenDialog{shell, call, read->multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kilnbox
