#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace kilnbox {
namespace {

TEST(Text, TrimRemovesExactlyTheWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                   // U+0085, U+00A0
      {"\xE3\x80\x80\xE3\x80\x80", ""},             // U+3000 only is blank
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},           // U+200B is not white space
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},             // nor is U+FEFF
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A", ""},  // U+1680, U+2000, U+200A
      {"\xE2\x80\xA8y\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", "y"},
      {"\xE4\xB8\xAD\xE3\x80\x80", "\xE4\xB8\xAD"},  // a Chinese character stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank(" \xC2\xA0 "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

TEST(Text, DecodeReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                          // truncated: one replacement
      {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // F0 80 is no prefix
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are ill-formed
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xD6\xD0\xCE\xC4 ok", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok"},  // GBK
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace kilnbox
