// The link pattern on the platform's engine: GLib's on Linux, the standard library's ECMAScript
// engine on Windows. The two are meant to differ only where the table says so, so a change to
// either shows here.

#include "link_scope.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kilnbox {
namespace {

// The engine this build runs the pattern on, named by the build: "glib" or "ecmascript".
constexpr std::string_view kEngine = KILNBOX_LINK_ENGINE;

TEST(LinkScope, OpensOnlyAddressesThatMatchThePattern) {
  auto scope = LinkScope::compile(kLinkPattern);
  ASSERT_TRUE(scope);
  struct Case {
    std::string_view address;
    bool glib, ecmascript;  // whether the address is opened, on each engine
  } cases[] = {
      {"https://brackenly.dev/kilnbox?from=app", true, true},
      {"http://brackenly.dev", true, true},
      {"mailto:mira@brackenly.dev", true, true},
      {"tel:0123", true, true},
      {"mailto:", false, false},                 // no word character
      {"mailto:a", false, false},                // nothing after the word characters
      {"https://-brackenly.dev", false, false},  // no word character after the scheme
      {"https:///x", false, false},
      {"ftp://brackenly.dev", false, false},
      {"HTTPS://brackenly.dev", false, false},  // letter case counts
      {"javascript:alert(1)", false, false},
      {" https://brackenly.dev", false, false},
      {"https://_x", true, true},
      {"https://a\nb", false, false},  // `.` stops at a line feed on both
      {"https://a\rb", true, false},   // GLib's `.` takes a carriage return, ECMAScript's not
      {"https://\xc3\xbc.example", true, false},  // GLib's `\w` takes letters beyond ASCII
      {"https://\xe4\xbe\x8b\xe5\xad\x90.cn", true, false},  // CJK ones too
      {"https://\xff\xfe", false, false},                    // not text
      {std::string_view("https://a\0b", 11), false, false},  // a nul, on any engine
  };
  ASSERT_TRUE(kEngine == "glib" || kEngine == "ecmascript") << kEngine;
  for (const auto& c : cases) {
    EXPECT_EQ(scope->allows(c.address), kEngine == "glib" ? c.glib : c.ecmascript)
        << kEngine << ": " << c.address;
  }
}

TEST(LinkScope, RefusesAnInvalidPattern) {
  std::string error;
  EXPECT_FALSE(LinkScope::compile("(", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kilnbox
