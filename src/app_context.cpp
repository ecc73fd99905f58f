#include "app_context.h"

#include <algorithm>
#include <charconv>

#ifdef _WIN32
#include <regex>
#else
#include <glib.h>
#endif

#include "text.h"

namespace kilnbox {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero, fitting 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones of a pre-release part
// carry no leading zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    if (pre_release && is_digits(part) && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(minus + 1), true)) return std::nullopt;
    version.pre_release = std::string(text.substr(minus + 1));
    text = text.substr(0, minus);
  }
  std::size_t first = text.find('.');
  std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = read_number(text.substr(0, first));
  auto minor = read_number(text.substr(first + 1, second - first - 1));
  auto patch = read_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string semantic_version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

#ifdef _WIN32
// There is no GLib on Windows: the standard library's ECMAScript engine runs the pattern. Its
// `\w` knows ASCII letters only, and its `.` stops at "\r" as well as at "\n".
struct LinkScope::Pattern {
  std::regex regex;
};

std::optional<LinkScope> LinkScope::compile(std::string_view pattern, std::string* error) {
  try {
    auto compiled = std::make_shared<Pattern>();
    compiled->regex = std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    return LinkScope(std::move(compiled));
  } catch (const std::regex_error& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

bool LinkScope::allows(std::string_view address) const {
  // As on the other systems, only UTF-8 text without a nul can match.
  if (address.find('\0') != std::string_view::npos || !is_valid_utf8(address)) return false;
  return std::regex_search(address.begin(), address.end(), pattern_->regex);
}
#else
struct LinkScope::Pattern {
  GRegex* regex = nullptr;
  ~Pattern() {
    if (regex != nullptr) g_regex_unref(regex);
  }
};

std::optional<LinkScope> LinkScope::compile(std::string_view pattern, std::string* error) {
  auto compiled = std::make_shared<Pattern>();
  GError* failure = nullptr;
  // Line feed as the only line end: `.` then stops at "\n" and nowhere else.
  compiled->regex =
      g_regex_new(std::string(pattern).c_str(),
                  static_cast<GRegexCompileFlags>(G_REGEX_OPTIMIZE | G_REGEX_NEWLINE_LF),
                  G_REGEX_MATCH_DEFAULT, &failure);
  if (compiled->regex == nullptr) {
    if (error != nullptr) *error = failure != nullptr ? failure->message : "invalid pattern";
    g_clear_error(&failure);
    return std::nullopt;
  }
  return LinkScope(std::move(compiled));
}

bool LinkScope::allows(std::string_view address) const {
  // GRegex works on UTF-8 text ending in a nul; anything else never matches.
  if (address.find('\0') != std::string_view::npos || !is_valid_utf8(address)) return false;
  std::string text(address);
  return g_regex_match(pattern_->regex, text.c_str(), G_REGEX_MATCH_DEFAULT, nullptr) != FALSE;
}
#endif

std::optional<AppContext> build_app_context(const AssetTable& assets,
                                            std::span<const std::uint8_t> window_icon,
                                            std::string* error) {
  auto fail = [error](std::string reason) -> std::optional<AppContext> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  AppSettings settings;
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
  return AppContext{std::move(settings), std::move(holder), std::move(package), std::move(*scope),
                    std::move(icon)};
}

}  // namespace kilnbox
