/*
 * Tests parse_json and the JSON string writer against Boost.JSON values. The parser tests cover
 * member order, names given twice, escape resolution, which numbers become int64, uint64 or
 * double, a table of refused texts, and the depth limit kJsonDepth with its per-call override and
 * error text. parse_ok reports a failed parse with its message and lets the test go on with a null
 * value. The writer tests read texts back through parse_json and check that append_json_string
 * appends in place and grows the string once.
 */
#include "json.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "cases.h"

namespace kilnbox {
namespace {

namespace json = boost::json;

// boost::json::object iterates in insertion order, so comparing this list checks the order of the
// keys as well as which keys are present.
std::vector<std::string> keys_of(const json::object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  return keys;
}

// EXPECT rather than ASSERT records the failure and returns a null value; the caller's later
// checks on it then fail too.
json::value parse_ok(std::string_view text) {
  std::string error;
  auto value = parse_json(text, &error);
  EXPECT_TRUE(value.has_value()) << text << ": " << error;
  return value ? *value : json::value();
}

TEST(ParseJson, ObjectsKeepTheirMembersInMessageOrder) {
  const json::value v = parse_ok(R"({"zeta":1,"alpha":2,"mid":{"b":0,"a":0},"beta":3})");
  EXPECT_EQ(keys_of(v.as_object()), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
  EXPECT_EQ(keys_of(v.at("mid").as_object()), (std::vector<std::string>{"b", "a"}));
}

// The later value replaces the earlier one while the key keeps its first position, so "a" still
// comes before "b".
TEST(ParseJson, NameGivenTwiceKeepsItsFirstPlaceAndTakesTheLaterValue) {
  const json::value v = parse_ok(R"({"a":1,"b":2,"a":{"x":[3]},"c":4,"b":"last"})");
  const json::object& o = v.as_object();
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o.at("a"), json::parse(R"({"x":[3]})"));
  EXPECT_EQ(o.at("b"), json::value("last"));
}

TEST(ParseJson, DuplicatesInsideNestedObjectsAreMergedPerObject) {
  const json::value v = parse_ok(R"([{"k":1,"k":2},{"k":3}])");
  EXPECT_EQ(v, json::parse(R"([{"k":2},{"k":3}])"));
}

TEST(ParseJson, StringsAndKeysResolveTheirEscapes) {
  const json::value v = parse_ok(R"({"a\u0062\n":"x\"\\\/\b\f\n\r\t\u00e9\u4e2d\ud83d\ude00"})");
  const json::object& o = v.as_object();
  ASSERT_EQ(keys_of(o), std::vector<std::string>{"ab\n"});
  EXPECT_EQ(o.at("ab\n").as_string(), "x\"\\/\b\f\n\r\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

struct NumberCase {
  const char* text;
  json::kind kind;
  double as_double;  // the expected value when the kind is double_
  // The int64 and uint64 fields are read only for their own kind; for every other kind they are
  // zero filler.
  std::int64_t as_int64;
  std::uint64_t as_uint64;
};

// Lets gtest name each case by its JSON text.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.text;
}

class ParseJsonNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseJsonNumbers, IntegersThatFit64BitsStayIntegersOthersAreDoubles) {
  const NumberCase& c = GetParam();
  const json::value v = parse_ok(c.text);
  ASSERT_EQ(v.kind(), c.kind) << c.text;
  switch (c.kind) {
    case json::kind::int64:
      EXPECT_EQ(v.get_int64(), c.as_int64);
      break;
    case json::kind::uint64:
      EXPECT_EQ(v.get_uint64(), c.as_uint64);
      break;
    // Only double_ reaches here, because the ASSERT above has already pinned the kind.
    default:
      // Bit for bit: the sign of a zero counts.
      EXPECT_EQ(std::signbit(v.get_double()), std::signbit(c.as_double)) << c.text;
      EXPECT_EQ(v.get_double(), c.as_double) << c.text;
  }
}

// Short names keep each table row on one line.
constexpr auto I = json::kind::int64;
constexpr auto U = json::kind::uint64;
constexpr auto D = json::kind::double_;

// The limits: INT64_MAX and INT64_MIN stay int64, one above INT64_MAX becomes uint64, one above
// UINT64_MAX becomes the double 2^64, and one below INT64_MIN rounds to the double -2^63. "-0" is
// a double because no integer holds a negative zero. Underflow gives a zero of the same sign, and
// overflow gives HUGE_VAL.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseJsonNumbers,
    ::testing::Values(NumberCase{"0", I, 0, 0, 0}, NumberCase{"5", I, 0, 5, 0},
                      NumberCase{"-5", I, 0, -5, 0},
                      NumberCase{"9223372036854775807", I, 0, INT64_MAX, 0},
                      NumberCase{"-9223372036854775808", I, 0, INT64_MIN, 0},
                      NumberCase{"9223372036854775808", U, 0, 0, 9223372036854775808u},
                      NumberCase{"18446744073709551615", U, 0, 0, UINT64_MAX},
                      NumberCase{"18446744073709551616", D, 18446744073709551616.0, 0, 0},
                      NumberCase{"-9223372036854775809", D, -9223372036854775808.0, 0, 0},
                      NumberCase{"-0", D, -0.0, 0, 0}, NumberCase{"-0.0", D, -0.0, 0, 0},
                      NumberCase{"0.0", D, 0.0, 0, 0}, NumberCase{"-0e3", D, -0.0, 0, 0},
                      NumberCase{"1.5", D, 1.5, 0, 0}, NumberCase{"1e2", D, 100.0, 0, 0},
                      NumberCase{"1E+2", D, 100.0, 0, 0}, NumberCase{"5.0", D, 5.0, 0, 0},
                      // Correctly rounded, where a quick conversion lands one unit off.
                      NumberCase{"13.387664401253275", D, 13.387664401253275, 0, 0},
                      NumberCase{"7896519.6950648362", D, 7896519.6950648362, 0, 0},
                      NumberCase{"4.5121490384453815e-15", D, 4.5121490384453815e-15, 0, 0},
                      NumberCase{"1e-400", D, 0.0, 0, 0}, NumberCase{"-1e-400", D, -0.0, 0, 0},
                      NumberCase{"1e400", D, HUGE_VAL, 0, 0}));

TEST(ParseJson, WhiteSpaceAroundTheDocumentIsAccepted) {
  EXPECT_EQ(parse_ok(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n "), json::parse(R"({"a":[1,2]})"));
}

TEST(ParseJson, ScalarsStandAsDocuments) {
  EXPECT_TRUE(parse_ok("null").is_null());
  EXPECT_EQ(parse_ok("true"), json::value(true));
  EXPECT_EQ(parse_ok("\"s\""), json::value("s"));
}

struct Malformed {
  std::string text;
};

void PrintTo(const Malformed& m, std::ostream* os) {
  test::print_case_text(m.text, os);
}

class ParseJsonRejects : public ::testing::TestWithParam<Malformed> {};

TEST_P(ParseJsonRejects, WithTheParsersMessage) {
  std::string error;
  // A refused text must fill in the error when one is asked for, and must also be refused when no
  // error string is passed.
  EXPECT_FALSE(parse_json(GetParam().text, &error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(parse_json(GetParam().text).has_value());  // no error text wanted
}

// The table holds trailing commas, two documents, a leading zero, single quotes, bytes that are
// not UTF-8, a raw line feed inside a string, a lone surrogate escape, a comment, NaN and an
// unknown escape. The kJsonDepth + 1 row is balanced, so it fails on depth alone.
const std::vector<Malformed> kMalformed = {
    {""},
    {" "},
    {"{"},
    {"[1,]"},
    {"{\"a\":1,}"},
    {"{} {}"},
    {"{} x"},
    {"nul"},
    {"01"},
    {"1."},
    {"+1"},
    {"'a'"},
    {"[1 2]"},
    {"{\"a\" 1}"},
    {"\"\xFF\""},
    {"\"\xC3\""},
    {"\"a\nb\""},
    {"\"\\ud800\""},
    {"// c\n{}"},
    {"NaN"},
    {"[\"\\x\"]"},
    {std::string("\"a\0b\"", 5)},
    // Nesting deeper than the parser allows is refused, not followed.
    {std::string(100000, '[')},
    {std::string(50000, '{')},
    {std::string(kJsonDepth + 1, '[') + std::string(kJsonDepth + 1, ']')},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseJsonRejects, ::testing::ValuesIn(kMalformed));

TEST(ParseJson, NestingUpToTheLimitIsAcceptedAndOneLevelMoreIsNot) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // With the default limit, kJsonDepth levels pass; the third argument replaces the limit for one
  // call, and one level beyond it fails with Boost's too_deep message word for word.
  EXPECT_TRUE(parse_json(nested(kJsonDepth)));
  EXPECT_TRUE(parse_json(nested(40), nullptr, 40));
  std::string error;
  EXPECT_FALSE(parse_json(nested(41), &error, 40));
  EXPECT_EQ(error, json::make_error_code(json::error::too_deep).message());
}

TEST(ParseJson, ExtraDataNamesTheProblem) {
  std::string error;
  // Text after a complete document fails with Boost's extra_data message, not a generic one.
  ASSERT_FALSE(parse_json("[1] 2", &error));
  EXPECT_EQ(error, json::make_error_code(json::error::extra_data).message());
}

// The writer's text reads back as the text it was given, whatever the text holds: quotes,
// backslashes, every control character, a nul, and characters beyond ASCII, which stay as they
// are.
TEST(JsonString, ReadsBackAsTheTextAndAppendsToWhatIsThere) {
  std::string all_controls;
  // c runs from 0 to 0x1F, 32 characters including the nul, and stops before the space.
  for (char c = 0; c < 0x20; ++c) all_controls += c;
  const std::string texts[] = {"",
                               "plain",
                               "\"quoted\" \\ back",
                               all_controls,
                               std::string("nul\0inside", 10),
                               "\xE6\x89\x93\xE5\x8C\x85 \xF0\x9F\x98\x80"};
  for (const std::string& text : texts) {
    // Every text must read back unchanged, which proves the escaping loses nothing.
    const std::string written = json_string(text);
    const auto read = parse_json(written);
    ASSERT_TRUE(read && read->is_string()) << written;
    EXPECT_EQ(std::string_view(read->as_string()), text);
  }
  // Bytes beyond ASCII are copied through unescaped; only the line feed becomes \n.
  EXPECT_EQ(json_string("\xE4\xB8\xAD\n"), "\"\xE4\xB8\xAD\\n\"");
  std::string out = "{\"value\":";
  append_json_string(out, "a\tb");
  EXPECT_EQ(out, "{\"value\":\"a\\tb\"");
  // The third argument is appended after the closing quote, in the same call.
  append_json_string(out, "c", ",\"rest\":2}");
  EXPECT_EQ(out, "{\"value\":\"a\\tb\"\"c\",\"rest\":2}");
}

// A long piece and what follows it take one allocation of about their size, not a second one
// of twice that with the piece copied again.
TEST(JsonString, GrowsOnceForTheTextAndWhatFollowsIt) {
  // A 1 MiB piece makes a second, doubling allocation show clearly in the capacity.
  const std::string piece(1 << 20, 'x');
  std::string out = "{\"ok\":true,\"value\":";
  append_json_string(out, piece, ",\"piece\":0,\"rest\":1}");
  EXPECT_TRUE(out.ends_with("x\",\"piece\":0,\"rest\":1}"));
  // Around 1,048,617 bytes the bound is about 1,310,771; a growth to twice the first allocation
  // would exceed it.
  EXPECT_LT(out.capacity(), out.size() + out.size() / 4);
}

}  // namespace
}  // namespace kilnbox
