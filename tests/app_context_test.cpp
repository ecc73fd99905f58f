/*
 * Checks the settings the program carries: parsing and printing semantic versions, building the
 * application context from an asset table and a window icon, and the built-in icon's pixels
 * compared against its source file after an external converter decodes it. Each test stands alone;
 * the context tests pass in a table and an icon and then read back what the context holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_context.h"

namespace kilnbox {
namespace {

TEST(SemanticVersion, ReadsTheProgramVersion) {
  auto version = parse_semantic_version("1.0.1");
  ASSERT_TRUE(version);
  // The two empty strings are the pre-release and build parts, and a version without them prints
  // back with no '-' or '+' separator.
  EXPECT_EQ(*version, (SemanticVersion{1, 0, 1, "", ""}));
  EXPECT_EQ(semantic_version_text(*version), "1.0.1");
}

TEST(SemanticVersion, ReadsPreReleaseAndBuildParts) {
  // The pre-release part follows the first '-' and the build part follows '+'; both keep their
  // inner dots and print back in the same order.
  auto version = parse_semantic_version("2.10.0-rc.1+build.7");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (SemanticVersion{2, 10, 0, "rc.1", "build.7"}));
  EXPECT_EQ(semantic_version_text(*version), "2.10.0-rc.1+build.7");
}

TEST(SemanticVersion, RefusesTextsThatAreNoVersion) {
  // Each text breaks one rule: too few or too many numeric parts, a leading zero in a number or in
  // a numeric pre-release identifier, an empty part or identifier, nothing after '-' or '+', a
  // leading blank or sign, or a patch number too large to read.
  for (const char* text :
       {"", "1", "1.0", "1.0.1.2", "01.0.1", "1.0.x", "1..1", "1.0.1-", "1.0.1+", "1.0.1-01",
        "1.0.1-a..b", " 1.0.1", "-1.0.1", "1.0.18446744073709551616"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

TEST(AppContext, HoldsTheCompiledInSettings) {
  // The icon must be exactly kWindowIconBytes long, and its bytes are all set to 7 so that the
  // copy check below compares contents and not just size.
  std::vector<std::uint8_t> icon(kWindowIconBytes, 7);
  AssetTable table;
  auto context = build_app_context(table, icon);
  ASSERT_TRUE(context);
  const auto& settings = context->settings;
  EXPECT_EQ(settings.bundle_identifier, "com.brackenly.dev");
  ASSERT_EQ(settings.windows.size(), 1u);
  const auto& window = settings.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Kilnbox");
  EXPECT_EQ(window.start_address, "index.html");
  EXPECT_EQ(window.width, 996);
  EXPECT_EQ(window.height, 600);
  EXPECT_EQ(window.min_width, 996);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_FALSE(window.centred);
  EXPECT_TRUE(window.dark_theme);
  EXPECT_EQ(context->package.name, "kilnbox");
  EXPECT_EQ(context->package.version, (SemanticVersion{1, 0, 1, "", ""}));
  EXPECT_EQ(context->package.description, "Kilnbox");
  // The context points at the very table it was given, not at a copy of it.
  EXPECT_EQ(context->assets.get(), &table);
  EXPECT_EQ(context->default_window_icon, icon);
  EXPECT_NE(context->default_window_icon.data(), icon.data());  // a copy of its own
  EXPECT_TRUE(context->link_scope.allows("https://brackenly.dev/"));
}

TEST(AppContext, RefusesAnIconOfTheWrongSize) {
  // Being one byte short is enough for the icon to be refused, and the error text then names the
  // size the icon must have.
  std::vector<std::uint8_t> icon(kWindowIconBytes - 1);
  std::string error;
  EXPECT_FALSE(build_app_context(AssetTable{}, icon, &error));
  EXPECT_NE(error.find("65536"), std::string::npos);
}

TEST(WindowIcon, IsThePictureOfTheIconFileAsRawRgba) {
  auto icon = default_window_icon_rgba();
  ASSERT_EQ(icon.size(), kWindowIconBytes);
  std::string raw = ::testing::TempDir() + "window_icon_test.rgba";
  // The converter writes the icon file's pixels as 8-bit RGBA bytes to a temporary file. A nonzero
  // exit stops the test before that file is read.
  std::string command = "/usr/bin/convert '" KILNBOX_ICON_FILE "' -depth 8 rgba:'" + raw + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(raw, std::ios::binary);
  std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
  // The four-iterator form of std::equal also fails when the lengths differ, so converter output
  // that is too short or too long is caught as well.
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), expected.begin(), expected.end()));
}

}  // namespace
}  // namespace kilnbox
