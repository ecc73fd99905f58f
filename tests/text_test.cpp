#include "text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"

namespace kilnbox {
namespace {

// --- splitting

struct SplitCase {
  std::string text;
  std::string separator;
  std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  test::print_case_text(c.text, os);
}

class SplitTrimmed : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTrimmed, AnswersEveryPieceTrimmed) {
  const SplitCase& c = GetParam();
  const std::vector<std::string_view> pieces = split_trimmed(c.text, c.separator);
  EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.text;
  for (std::string_view piece : pieces) {
    // A view into the text, not a copy.
    EXPECT_GE(piece.data(), c.text.data());
    EXPECT_LE(piece.data() + piece.size(), c.text.data() + c.text.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTrimmed,
    ::testing::Values(SplitCase{"", ",", {""}}, SplitCase{"a", ",", {"a"}},
                      SplitCase{" \t a b \r\n", ",", {"a b"}},
                      SplitCase{"os, sys", ",", {"os", "sys"}}, SplitCase{",a", ",", {"", "a"}},
                      SplitCase{"a,", ",", {"a", ""}}, SplitCase{"a,,b", ",", {"a", "", "b"}},
                      SplitCase{" , ", ",", {"", ""}}, SplitCase{",,,", ",", {"", "", "", ""}},
                      SplitCase{"a，b", ",", {"a，b"}},
                      SplitCase{"\u3000a\u00a0,\u200bb", ",", {"a", "\u200bb"}},
                      SplitCase{"a\r\nb\n", "\n", {"a", "b", ""}},
                      SplitCase{"a\rb", "\n", {"a\rb"}},
                      SplitCase{"x\n\ny", "\n", {"x", "", "y"}}));

TEST(Split, KeepsEveryPieceAndTakesTheSeparatorWhole) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split("a.b..c", "."), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(split("", "."), (Pieces{""}));
  EXPECT_EQ(split("a::b", "::"), (Pieces{"a", "b"}));
  EXPECT_EQ(split("a.b", ""), (Pieces{"a.b"}));
  EXPECT_EQ(split<wchar_t>(L"C:\\a;;d", L";"),
            (std::vector<std::wstring_view>{L"C:\\a", L"", L"d"}));
}

TEST(Text, DecodesOneCodePointOrTheMaximalIllFormedSubpart) {
  struct Case {
    std::string text;
    std::optional<char32_t> value;
    std::size_t length;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE4\xB8\xAD", U'\u4E2D', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xFF", std::nullopt, 1},
      {"\xE4\xB8", std::nullopt, 2},
      {"\xF0\x80\x80", std::nullopt, 1},
      {"\xED\xA0\x80", std::nullopt, 1},
      {"\x80", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const CodePoint decoded = decode_code_point(c.text, 0);
    EXPECT_EQ(decoded.value, c.value) << c.text;
    EXPECT_EQ(decoded.length, c.length) << c.text;
  }
  EXPECT_TRUE(is_continuation_byte('\x80'));
  EXPECT_FALSE(is_continuation_byte('\xC3'));
  EXPECT_FALSE(is_continuation_byte('a'));
}

TEST(Text, TrimRemovesExactlyTheWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                    // U+0085, U+00A0
      {"\xE3\x80\x80\xE3\x80\x80", ""},              // U+3000 only is blank
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},            // U+200B is not white space
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},              // nor is U+FEFF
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
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                              // truncated: one replacement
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

TEST(Text, PiecesEndBetweenCharactersAndAlwaysMoveOn) {
  const std::string chinese = "ab\xE4\xB8\xAD\xE6\x96\x87";  // "ab" and two 3-byte characters
  const std::string emoji = "a\xF0\x9F\x98\x80z";            // a 4-byte character
  const std::string broken(10, '\x80');                      // continuation bytes only
  struct Case {
    const std::string& text;
    std::size_t start, limit, end;
  } cases[] = {
      {chinese, 0, 4, 2},   // the first character would be cut: the piece ends before it
      {chinese, 0, 5, 5},   // the limit falls between two characters
      {chinese, 2, 4, 5},   // the second character does not fit
      {chinese, 5, 4, 8},   // the rest fits
      {chinese, 0, 64, 8},  // a limit past the end
      {emoji, 0, 4, 1},     // a 4-byte character is never cut
      {emoji, 1, 4, 5},
      {broken, 0, 4, 4},  // ill-formed bytes are cut at the limit, never at the start
      {broken, 8, 4, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(piece_end(c.text, c.start, c.limit), c.end) << c.start << "+" << c.limit;
  }
  // Cutting piece after piece takes the whole text, whatever its bytes.
  for (const std::string& text : {chinese, emoji, broken, std::string("\xE4\xB8\xE4\xB8\xAD")}) {
    std::string joined;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = piece_end(text, start, 4);
      ASSERT_GT(end, start);
      joined += text.substr(start, end - start);
      start = end;
    }
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace kilnbox
