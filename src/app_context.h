#pragma once
// The application context: every setting compiled into the executable, built once at start and
// read-only from then on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets.h"
#include "link_scope.h"
#include "version.h"

namespace kilnbox {

// A semantic version: three numbers, an optional pre-release part and an optional build part.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing when the text is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// "1.0.1", with "-pre" and "+build" when present.
std::string semantic_version_text(const SemanticVersion& version);

// The settings of the program's one window. Sizes are logical pixels.
struct WindowSettings {
  std::string label = "main";
  std::string start_address = "index.html";
  std::string title = "Kilnbox";
  double width = 996;
  double height = 600;
  double min_width = 996;
  double min_height = 600;
  bool centred = false;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool dark_theme = true;
  bool shell_takes_dropped_files = true;
};

// The compiled-in settings: identity, packaging and the one window.
struct AppSettings {
  std::string product_name = "kilnbox";
  std::string version = KILNBOX_VERSION;
  std::string bundle_identifier = "com.brackenly.dev";
  // Named for the installers; the build makes the window icon and the executable's icon from
  // icons/128x128.png.
  std::array<std::string_view, 5> icon_files = {"icons/32x32.png", "icons/128x128.png",
                                                "icons/128x128@2x.png", "icons/icon.icns",
                                                "icons/icon.ico"};
  std::vector<WindowSettings> windows = {WindowSettings{}};
  bool global_page_api = true;
};

// The package information: name, parsed version, author and description.
struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
};

// The size of the default window icon: 128 x 128 pixels, four bytes each (RGBA).
inline constexpr int kWindowIconSide = 128;
inline constexpr std::size_t kWindowIconBytes = 128 * 128 * 4;

// Everything the shell needs to run, owned by the shell until the process ends.
struct AppContext {
  AppSettings settings;
  std::shared_ptr<const AssetTable> assets;
  PackageInfo package;
  LinkScope link_scope;
  std::vector<std::uint8_t> default_window_icon;  // kWindowIconBytes, rows top to bottom
};

// Builds the context from the page's table and the raw icon; nothing (with `*error` set) when
// a compiled-in constant cannot be read.
std::optional<AppContext> build_app_context(const AssetTable& assets,
                                            std::span<const std::uint8_t> window_icon,
                                            std::string* error = nullptr);

// The default window icon compiled in from icons/128x128.png (kWindowIconBytes, RGBA).
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace kilnbox
