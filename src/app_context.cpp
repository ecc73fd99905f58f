/*
 * Parses and prints semantic versions and assembles the read-only application context from the
 * compiled-in settings, the page's asset table and the raw window icon. build_app_context checks
 * in a fixed order: the icon's size, then the settings' version, then the link pattern. The first
 * failure stops the build and its reason goes to `*error`. The version reader cuts off the build
 * part at the first '+' before it looks for a '-', so a '-' inside the build part is never taken
 * as the start of a pre-release.
 */
#include "app_context.h"

#include <algorithm>
#include <charconv>

#include "text.h"

namespace kilnbox {

namespace {

// False on empty text, so an empty part never passes as numeric.
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero, fitting 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
  // Rejects "01" but keeps "0"; from_chars then refuses anything above the 64-bit range, such as
  // "18446744073709551616", as out of range.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones of a pre-release part
// carry no leading zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  for (std::string_view part : split(text, ".")) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    // Only pre-release parts are held to this rule: "+001" is valid, "-01" is not, and "-0a"
    // passes because it is not all digits.
    if (pre_release && is_digits(part) && part.size() > 1 && part.front() == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first '-' of what remains starts the pre-release, so "1.2.3-a-b" gives the pre-release
  // "a-b", since '-' is an identifier character.
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(minus + 1), true)) return std::nullopt;
    version.pre_release = std::string(text.substr(minus + 1));
    text = text.substr(0, minus);
  }
  const std::vector<std::string_view> numbers = split(text, ".");
  if (numbers.size() != 3) return std::nullopt;
  auto major = read_number(numbers[0]);
  auto minor = read_number(numbers[1]);
  auto patch = read_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string semantic_version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // Empty parts print nothing, so parsing "1.0.1-rc+7" and printing it gives the same text back.
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

std::optional<AppContext> build_app_context(const AssetTable& assets,
                                            std::span<const std::uint8_t> window_icon,
                                            std::string* error) {
  // Sets the reason only when the caller passed somewhere to put it; every path through it yields
  // nothing.
  auto fail = [error](std::string reason) -> std::optional<AppContext> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  AppSettings settings;
  // The icon must be exactly 128 * 128 * 4 = 65536 bytes; any other size is refused before the
  // version is read.
  if (window_icon.size() != kWindowIconBytes) {
    return fail("the window icon holds " + std::to_string(window_icon.size()) +
                " bytes instead of " + std::to_string(kWindowIconBytes));
  }
  auto version = parse_semantic_version(settings.version);
  if (!version) return fail("the version \"" + settings.version + "\" is not a semantic version");
  std::string pattern_error;
  auto scope = LinkScope::compile(kLinkPattern, &pattern_error);
  if (!scope) return fail("the link pattern does not compile: " + pattern_error);

  // The table is static data: the holder shares it without owning it.
  std::shared_ptr<const AssetTable> holder(&assets, [](const AssetTable*) {});
  PackageInfo package{settings.product_name, std::move(*version),
                      "Mira Bracken <mira@brackenly.dev>", "Kilnbox"};
  std::vector<std::uint8_t> icon(window_icon.begin(), window_icon.end());
  // The parsed version and the compiled scope are moved out of their optionals, and the context
  // owns its own copy of the icon bytes.
  return AppContext{std::move(settings), std::move(holder), std::move(package), std::move(*scope),
                    std::move(icon)};
}

}  // namespace kilnbox
