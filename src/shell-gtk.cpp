// The GTK/WebKitGTK shell: the profile folder, the window with its web view and the event loop.
// The page origin's scheme, the bridge and the dialogs are units of their own
// (shell_scheme-gtk.cpp, shell_bridge-gtk.cpp, shell_dialog-gtk.cpp).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "process.h"
#include "shell-gtk.h"

namespace kilnbox {

namespace {

// Only the standard streams are flushed: a stream that a worker reads would hold the exit up.
[[noreturn]] void end_process() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

// 128 random bits as hex text.
std::string random_token() {
  std::random_device source;
  std::string token;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    auto word = static_cast<std::uint32_t>(source());
    for (int nibble = 0; nibble < 8; ++nibble) token += kHex[(word >> (nibble * 4)) & 0xFu];
  }
  return token;
}

// The profile folder's path; nothing when there is no local data folder; an error text when
// the folder cannot be created.
struct ProfileFolder {
  std::optional<std::string> path;
  std::string error;
};

ProfileFolder prepare_profile_folder(const std::string& bundle_identifier) {
  auto base = local_data_directory();
  if (!base) return {};
  std::string path = *base + "/" + bundle_identifier;
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    return {std::nullopt,
            "the profile folder " + path + " could not be created: " + std::strerror(errno)};
  }
  return {path, {}};
}

// The user's interface language as a locale name ("de_DE"); nothing for the C locale.
std::optional<std::string> user_language() {
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string_view text(*name);
    if (text == "C" || text == "POSIX" || text.find_first_of(".@") != std::string_view::npos) {
      continue;
    }
    return std::string(text);
  }
  return std::nullopt;
}

WebKitWebContext* create_web_context(const std::optional<std::string>& profile) {
  if (!profile) return webkit_web_context_new();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", profile->c_str(), "base-cache-directory", profile->c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// Files dragged onto the window stop at the shell: neither the view nor the page sees them.
bool carries_files(GdkDragContext* drag) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, int, int, guint time, gpointer) {
  if (!carries_files(drag)) return FALSE;
  gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, int, int, guint time, gpointer) {
  if (!carries_files(drag)) return FALSE;
  gtk_drag_finish(drag, FALSE, FALSE, time);
  return TRUE;
}

void take_dropped_files(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

// The window as its settings say: title, size (the client area, which the web view fills),
// placement, resizing and icon. Showing and focus follow once the view is in it.
GtkWidget* create_window(const WindowSettings& settings, std::vector<std::uint8_t>& icon) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  // Not centred: the window system places the window.
  if (settings.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  // Raw pixels, used in place: nothing is decoded.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSide,
                               kWindowIconSide, kWindowIconSide * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
  g_object_unref(pixbuf);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { end_process(); }),
                   nullptr);
  return window;
}

#ifdef KILNBOX_WEBDRIVER
// Automation: the driver's session takes over the main web view, and its "close" closes the
// window.
WebKitWebView* on_session_wants_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellWindow*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<ShellWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context.package.name.c_str());
  const auto& version = shell->context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_session_wants_view), data);
}

void allow_automation(WebKitWebContext* context, ShellWindow& shell) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<ShellWindow*>(data)->window);
                   }),
                   &shell);
}
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                               const WindowSettings& settings) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", kAutomation, nullptr));
  // The client area's minimum size; the window's default size gives its start size.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(settings.min_width),
                              static_cast<int>(settings.min_height));
  if (settings.shell_takes_dropped_files) take_dropped_files(view);
  // One local form page: drawing without GL takes a fifth less memory across the processes.
  WebKitSettings* view_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A document that leaves is gone for good, and going back loads the page anew: a document
  // kept aside and shown again would hold calls whose answers the shell dropped when it left.
  webkit_settings_set_enable_page_cache(view_settings, FALSE);
  return view;
}

// The shell lives until the process ends.
std::shared_ptr<ShellWindow>& running_shell() {
  static std::shared_ptr<ShellWindow> shell;
  return shell;
}

}  // namespace

std::optional<std::string> run_shell(ShellBuilder builder, AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return "no display could be opened";
  auto shell = std::make_shared<ShellWindow>(std::move(context), builder.command_handler());
  running_shell() = shell;
  shell->token = random_token();
  const WindowSettings& settings = shell->context.settings.windows.front();

  ProfileFolder profile = prepare_profile_folder(shell->context.settings.bundle_identifier);
  if (!profile.error.empty()) return profile.error;

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", settings.dark_theme,
               nullptr);
  shell->window = create_window(settings, shell->context.default_window_icon);

  WebKitWebContext* web_context = create_web_context(profile.path);
  if (auto language = user_language()) {
    const gchar* languages[] = {language->c_str(), nullptr};
    webkit_web_context_set_preferred_languages(web_context, languages);
  }
  install_page_scheme(web_context, shell->context.assets);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  shell->view = create_web_view(web_context, content, settings);
  install_bridge(shell, content);
#ifdef KILNBOX_WEBDRIVER
  allow_automation(web_context, *shell);
#endif
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
  if (settings.visible) {
    gtk_widget_show_all(shell->window);
    if (settings.focused) gtk_window_present(GTK_WINDOW(shell->window));
  } else {
    gtk_widget_show(GTK_WIDGET(shell->view));
  }

  std::string start = std::string(kPageOrigin) + "/" + settings.start_address;
  webkit_web_view_load_uri(shell->view, start.c_str());
  gtk_main();
  return std::nullopt;
}

}  // namespace kilnbox
