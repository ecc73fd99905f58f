/*
 * Tests read_builder, which turns a parsed JSON value into a Builder record of fifteen fields or a
 * reason text, and also builder_field_index and the value descriptions used inside those reasons.
 * A record is accepted either as an object, in any member order and with extra members ignored, or
 * as an array of exactly fifteen values in field order. kKeys, field_value, as_object and as_array
 * build inputs from one sample record, so a value read into the wrong field shows up. The reasons
 * are checked word for word: which problem is reported first, and how each kind of JSON value,
 * numbers above all, is spelled out.
 */
#include "builder.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "cases.h"

#include "json.h"

namespace kilnbox {
namespace {

namespace json = boost::json;

// The member names in field order. The index of each name is that field's number, which
// field_value, builder_field_index and the array form all share.
const std::vector<std::string> kKeys = {"script_file",
                                        "target_name",
                                        "work_path",
                                        "dist_path",
                                        "spec_path",
                                        "clean",
                                        "log_level",
                                        "one_file",
                                        "contents_dir",
                                        "add_data",
                                        "splash_img_file",
                                        "no_console",
                                        "icon_file",
                                        "hidden_import_modules",
                                        "debug"};

// The fully filled record with the switches mixed and a script path with blanks and Chinese:
// a distinct value in every field, as the page could write it, so that a field read into the
// wrong place shows.
Builder sample() {
  Builder b = test::fully_filled();
  // The leading and trailing blanks are part of the expected value, so any trimming while reading
  // would break the equality.
  b.script_file = " C:\\项目\\main.py ";
  b.one_file = false;
  return b;
}

// Index 14 is debug. Any index past 14 also lands on the default branch, so callers keep to 0
// through 14.
json::value field_value(const Builder& b, std::size_t i) {
  switch (i) {
    case 0:
      return json::value(b.script_file);
    case 1:
      return json::value(b.target_name);
    case 2:
      return json::value(b.work_path);
    case 3:
      return json::value(b.dist_path);
    case 4:
      return json::value(b.spec_path);
    case 5:
      return json::value(b.clean);
    case 6:
      return json::value(b.log_level);
    case 7:
      return json::value(b.one_file);
    case 8:
      return json::value(b.contents_dir);
    case 9:
      return json::value(b.add_data);
    case 10:
      return json::value(b.splash_img_file);
    case 11:
      return json::value(b.no_console);
    case 12:
      return json::value(b.icon_file);
    case 13:
      return json::value(b.hidden_import_modules);
    default:
      return json::value(b.debug);
  }
}

// The record as an object whose members stand in the order given.
json::object as_object(const Builder& b, const std::vector<std::size_t>& order) {
  // Members are added in the order of the vector, so the object's member order is exactly the
  // order given. The indices are distinct, so no key repeats.
  json::object o;
  for (std::size_t i : order) o.emplace(kKeys[i], field_value(b, i));
  return o;
}

std::vector<std::size_t> field_order() {
  std::vector<std::size_t> order;
  // 15 here and in as_array equals kKeys.size(), one entry per field.
  for (std::size_t i = 0; i < 15; ++i) order.push_back(i);
  return order;
}

json::array as_array(const Builder& b) {
  json::array a;
  for (std::size_t i = 0; i < 15; ++i) a.push_back(field_value(b, i));
  return a;
}

// Expects the reading to fail and returns its reason for comparison. A success fails the test, and
// its reason is empty.
std::string reason_for(const json::value& v) {
  const BuilderReading r = read_builder(v);
  EXPECT_FALSE(r.builder.has_value());
  return r.reason;
}

TEST(ReadBuilder, ThePagesObjectIsAcceptedInAnyMemberOrder) {
  std::vector<std::size_t> order = field_order();
  // In field order the reading succeeds and leaves the reason empty. The reversed order and a
  // rotation by six must give the same record, which shows that reading goes by key and not by
  // position.
  const BuilderReading in_order = read_builder(as_object(sample(), order));
  ASSERT_TRUE(in_order.builder) << in_order.reason;
  EXPECT_EQ(*in_order.builder, sample());
  EXPECT_TRUE(in_order.reason.empty());

  std::reverse(order.begin(), order.end());
  EXPECT_EQ(read_builder(as_object(sample(), order)).builder, sample());
  std::rotate(order.begin(), order.begin() + 6, order.end());
  EXPECT_EQ(read_builder(as_object(sample(), order)).builder, sample());
}

TEST(ReadBuilder, EmptyTextsAndFalseSwitchesAreValues) {
  // A default Builder has empty texts and false switches. These count as present values, not
  // missing ones, in both the object and the array form.
  const Builder empty;
  EXPECT_EQ(read_builder(as_object(empty, field_order())).builder, empty);
  EXPECT_EQ(read_builder(as_array(empty)).builder, empty);
}

TEST(ReadBuilder, FurtherMembersAreIgnoredWhateverTheirValue) {
  // Keys that differ only in case or by blanks, the empty key, and values of every kind are all
  // skipped without touching the fifteen real members.
  json::object o = as_object(sample(), field_order());
  const json::value extras = json::parse(
      R"({"Script_file":1," script_file":null,"script_file ":{},"x":[1,{"y":2}],"":"s",
          "CLEAN":"no","n":-1.5})");
  // None of the extra keys equals a real one, so emplace adds each of them beside the fifteen.
  for (const auto& member : extras.as_object()) o.emplace(member.key(), member.value());
  EXPECT_EQ(read_builder(o).builder, sample());
}

TEST(ReadBuilder, TheArrayFormReadsValuesInFieldOrder) {
  EXPECT_EQ(read_builder(as_array(sample())).builder, sample());
}

TEST(ReadBuilder, TextsKeepEveryCharacter) {
  // Tabs, line breaks, ideographic space, quotes and back-slashes must come through unchanged.
  // Nothing is trimmed or unescaped beyond JSON's own escapes.
  Builder b = sample();
  b.add_data = "\t 数据 \n\r\n x \u3000";
  b.dist_path = "D:\\输出 目录\\";
  b.target_name = "\"quoted\" \\ name";
  EXPECT_EQ(read_builder(as_object(b, field_order())).builder, b);
}

TEST(ReadBuilder, AMemberGivenTwiceInTheMessageTakesTheLaterValue) {
  // A json::object cannot hold a key twice, so the duplicates are spliced into the serialized text
  // just before its closing '}' (position size - 1). After parsing, the later value of each
  // repeated key must win.
  std::string text = json::serialize(as_object(sample(), field_order()));
  text.insert(text.size() - 1, R"(,"script_file":"later.py","clean":false)");
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed);
  const BuilderReading r = read_builder(*parsed);
  ASSERT_TRUE(r.builder) << r.reason;
  Builder expected = sample();
  expected.script_file = "later.py";
  expected.clean = false;
  EXPECT_EQ(*r.builder, expected);
}

// An object of the page's fifteen members with some of them replaced or removed.
struct ObjectCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> replaced;  // key, JSON text of its value
  // Keys erased from the base object before the replaced members are added.
  std::vector<std::string> removed;
  bool replaced_first;  // the replaced members stand before the others
  const char* reason;
};

// Names each parameterised case in the test output.
void PrintTo(const ObjectCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadBuilderObjectRejects : public ::testing::TestWithParam<ObjectCase> {};

// The base object loses the removed keys, then all replaced members are placed either before or
// after the rest. A replaced key leaves its base position, so where it stands depends only on
// replaced_first.
TEST_P(ReadBuilderObjectRejects, WithTheTextOfTheFirstProblem) {
  const ObjectCase& c = GetParam();
  json::object base = as_object(sample(), field_order());
  for (const auto& key : c.removed) base.erase(key);
  json::object replaced;
  for (const auto& [key, value] : c.replaced) replaced[key] = json::parse(value);
  json::object o;
  if (c.replaced_first) o = replaced;
  for (const auto& member : base) {
    if (!replaced.contains(member.key())) o.emplace(member.key(), member.value());
  }
  if (!c.replaced_first) {
    for (const auto& member : replaced) o.emplace(member.key(), member.value());
  }
  EXPECT_EQ(reason_for(o), c.reason) << c.name;
}

// The table pins the order of reasons. With no value of the wrong kind, the missing field with the
// lowest number is named (target_name before debug). A wrong kind beats any missing field wherever
// it stands. Among several wrong kinds, the first in the object's own member order is reported.
// Keys that differ by case or blanks count as strangers.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadBuilderObjectRejects,
    ::testing::Values(
        ObjectCase{"only debug missing", {}, {"debug"}, false, "missing field `debug`"},
        ObjectCase{"lowest missing named",
                   {},
                   {"debug", "target_name"},
                   false,
                   "missing field `target_name`"},
        ObjectCase{"wrong case is another member",
                   {{"Script_file", R"("a.py")"}},
                   {"script_file"},
                   true,
                   "missing field `script_file`"},
        ObjectCase{"blank before the name",
                   {{" script_file", R"("a.py")"}},
                   {"script_file"},
                   false,
                   "missing field `script_file`"},
        ObjectCase{"blank after the name",
                   {{"script_file ", R"("a.py")"}},
                   {"script_file"},
                   false,
                   "missing field `script_file`"},
        ObjectCase{"wrong kind wins over missing, first",
                   {{"clean", "1"}},
                   {"debug"},
                   true,
                   "invalid type: integer `1`, expected a boolean"},
        ObjectCase{"wrong kind wins over missing, last",
                   {{"clean", "1"}},
                   {"debug"},
                   false,
                   "invalid type: integer `1`, expected a boolean"},
        ObjectCase{"null text",
                   {{"icon_file", "null"}},
                   {},
                   false,
                   "invalid type: null, expected a string"},
        ObjectCase{"string switch",
                   {{"no_console", R"("true")"}},
                   {},
                   false,
                   "invalid type: string \"true\", expected a boolean"},
        ObjectCase{"zero switch",
                   {{"one_file", "0"}},
                   {},
                   false,
                   "invalid type: integer `0`, expected a boolean"},
        ObjectCase{"null switch",
                   {{"clean", "null"}},
                   {},
                   false,
                   "invalid type: null, expected a boolean"},
        ObjectCase{"array switch",
                   {{"one_file", "[]"}},
                   {},
                   false,
                   "invalid type: sequence, expected a boolean"},
        ObjectCase{"object text",
                   {{"work_path", "{}"}},
                   {},
                   false,
                   "invalid type: map, expected a string"},
        ObjectCase{"boolean text",
                   {{"debug", "false"}},
                   {},
                   false,
                   "invalid type: boolean `false`, expected a string"},
        ObjectCase{"number text",
                   {{"log_level", "1.5"}},
                   {},
                   false,
                   "invalid type: floating point `1.5`, expected a string"},
        ObjectCase{"first wrong kind in object order",
                   {{"debug", "7"}, {"clean", R"("x")"}},
                   {},
                   true,
                   "invalid type: integer `7`, expected a string"},
        ObjectCase{"first wrong kind in object order, swapped",
                   {{"clean", R"("x")"}, {"debug", "7"}},
                   {},
                   true,
                   "invalid type: string \"x\", expected a boolean"}));

// With every member missing, the first field, script_file, is the one named.
TEST(ReadBuilder, AnEmptyObjectMissesScriptFile) {
  EXPECT_EQ(reason_for(json::object()), "missing field `script_file`");
}

struct TextCase {
  const char* json_text;
  const char* reason;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  test::print_case_text(c.json_text, os, 40);
}

class ReadBuilderTextRejects : public ::testing::TestWithParam<TextCase> {};

// The text goes through parse_json first so that each number keeps the kind parsing gives it,
// integer or floating point, and the reason spells out that kind.
TEST_P(ReadBuilderTextRejects, WithTheExactReason) {
  const auto parsed = parse_json(GetParam().json_text);
  ASSERT_TRUE(parsed) << GetParam().json_text;
  EXPECT_EQ(reason_for(*parsed), GetParam().reason) << GetParam().json_text;
}

// A top-level value that is neither an object nor an array is refused with its own description
// against "struct Builder". The cases show that "-0", and a number too large for either 64-bit
// integer type, are read as floating point.
INSTANTIATE_TEST_SUITE_P(
    NotARecord, ReadBuilderTextRejects,
    ::testing::Values(
        TextCase{"null", "invalid type: null, expected struct Builder"},
        TextCase{"true", "invalid type: boolean `true`, expected struct Builder"},
        TextCase{"5", "invalid type: integer `5`, expected struct Builder"},
        TextCase{"1.5", "invalid type: floating point `1.5`, expected struct Builder"},
        TextCase{"-0", "invalid type: floating point `-0.0`, expected struct Builder"},
        TextCase{"1e16", "invalid type: floating point `1e16`, expected struct Builder"},
        TextCase{"1e-6", "invalid type: floating point `1e-6`, expected struct Builder"},
        TextCase{"18446744073709551615",
                 "invalid type: integer `18446744073709551615`, expected struct Builder"},
        TextCase{"-9223372036854775808",
                 "invalid type: integer `-9223372036854775808`, expected struct Builder"},
        TextCase{"18446744073709551616",
                 "invalid type: floating point `1.8446744073709552e19`, expected struct Builder"},
        TextCase{R"("cfg")", "invalid type: string \"cfg\", expected struct Builder"}));

// Array values are read in field order, and the first value of the wrong kind is reported before
// any complaint about length, even in an array that is too short or too long. With all kinds
// right, fewer than fifteen values reports the count against "15 elements", while more reports
// "expected fewer elements in array" without checking the extra values.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, ReadBuilderTextRejects,
    ::testing::Values(
        TextCase{"[]", "invalid length 0, expected struct Builder with 15 elements"},
        TextCase{R"(["a.py"])", "invalid length 1, expected struct Builder with 15 elements"},
        TextCase{R"(["","","","","",true,"",false,"","","",true,"",""])",
                 "invalid length 14, expected struct Builder with 15 elements"},
        TextCase{R"(["","","","","",true,"",false,"","","",true,"","","",""])",
                 "invalid length 16, expected fewer elements in array"},
        TextCase{R"(["","","","","",true,"",false,"","","",true,"","","",null,[],{}])",
                 "invalid length 18, expected fewer elements in array"},
        TextCase{R"(["","","","","","x","",false,"","","",true,"","","",""])",
                 "invalid type: string \"x\", expected a boolean"},
        TextCase{R"(["",1])", "invalid type: integer `1`, expected a string"},
        TextCase{R"([null])", "invalid type: null, expected a string"},
        TextCase{R"(["","","","","",true,"",false,"","","",true,"","",{}])",
                 "invalid type: map, expected a string"}));

// Only an exact, case-sensitive match of a whole key gives an index. Partial names and names with
// blanks give nullopt.
TEST(BuilderFieldIndex, MapsEachKeyToItsNumberAndNothingElse) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) EXPECT_EQ(builder_field_index(kKeys[i]), i);
  for (const char* other :
       {"", "Script_file", "script_file ", " debug", "DEBUG", "debugs", "script", "cfg"}) {
    EXPECT_EQ(builder_field_index(other), std::nullopt) << other;
  }
}

TEST(DescribeBuilder, NamesTheRecord) {
  EXPECT_EQ(describe_builder(), "struct Builder");
}

struct DescriptionCase {
  const char* json_text;
  const char* description;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) {
  test::print_case_text(c.json_text, os, 40);
}

class DescribeJsonValue : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescribeJsonValue, NamesTheValueFound) {
  const auto parsed = parse_json(GetParam().json_text);
  ASSERT_TRUE(parsed) << GetParam().json_text;
  EXPECT_EQ(describe_json_value(*parsed), GetParam().description);
}

// Null and booleans are spelled out, and integers appear between backticks. Arrays and objects are
// named only as "sequence" and "map", without their contents.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DescribeJsonValue,
    ::testing::Values(DescriptionCase{"null", "null"}, DescriptionCase{"true", "boolean `true`"},
                      DescriptionCase{"false", "boolean `false`"},
                      DescriptionCase{"0", "integer `0`"}, DescriptionCase{"-42", "integer `-42`"},
                      DescriptionCase{"[]", "sequence"}, DescriptionCase{"[1,[2]]", "sequence"},
                      DescriptionCase{"{}", "map"}, DescriptionCase{R"({"a":1})", "map"}));

// Whole numbers keep ".0", and 0 gives "-0.0" when negative. Values from 1e-5 up to below 1e16
// print without an exponent. Outside that range they switch to exponent form with no '+' and no
// ".0" (1e16, 1e-6). Digits are the shortest that read back to the same value, so "0.1" and
// 1.2345678901234568e17. Literals that overflow print as inf or -inf.
INSTANTIATE_TEST_SUITE_P(
    FloatingPoint, DescribeJsonValue,
    ::testing::Values(
        DescriptionCase{"1.5", "floating point `1.5`"},
        DescriptionCase{"100.0", "floating point `100.0`"},
        DescriptionCase{"1e2", "floating point `100.0`"},
        DescriptionCase{"0.001", "floating point `0.001`"},
        DescriptionCase{"-2.25", "floating point `-2.25`"},
        DescriptionCase{"0.1", "floating point `0.1`"},
        DescriptionCase{"0.0", "floating point `0.0`"},
        DescriptionCase{"-0.0", "floating point `-0.0`"},
        DescriptionCase{"-0", "floating point `-0.0`"},
        DescriptionCase{"1e-5", "floating point `0.00001`"},
        DescriptionCase{"1.25e-5", "floating point `0.0000125`"},
        DescriptionCase{"9.99e-6", "floating point `9.99e-6`"},
        DescriptionCase{"1e-6", "floating point `1e-6`"},
        DescriptionCase{"1.5e-7", "floating point `1.5e-7`"},
        DescriptionCase{"-1.5e-7", "floating point `-1.5e-7`"},
        DescriptionCase{"9999999999999998.0", "floating point `9999999999999998.0`"},
        DescriptionCase{"1234567.125", "floating point `1234567.125`"},
        DescriptionCase{"1e15", "floating point `1000000000000000.0`"},
        DescriptionCase{"1e16", "floating point `1e16`"},
        DescriptionCase{"123456789012345678.0", "floating point `1.2345678901234568e17`"},
        DescriptionCase{"2.5e20", "floating point `2.5e20`"},
        DescriptionCase{"-2.5e20", "floating point `-2.5e20`"},
        DescriptionCase{"1e100", "floating point `1e100`"},
        DescriptionCase{"5e-324", "floating point `5e-324`"},
        DescriptionCase{"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
        DescriptionCase{"13.387664401253275", "floating point `13.387664401253275`"},
        DescriptionCase{"1e400", "floating point `inf`"},
        DescriptionCase{"-1e400", "floating point `-inf`"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, DescribeJsonValue,
    ::testing::Values(
        DescriptionCase{R"("")", R"(string "")"}, DescriptionCase{R"("true")", R"(string "true")"},
        DescriptionCase{R"("a\"b\\c/d")", R"(string "a\"b\\c/d")"},
        DescriptionCase{R"("it's")", R"(string "it's")"},
        DescriptionCase{R"("\t\n\r\u0000")", R"(string "\t\n\r\0")"},
        DescriptionCase{R"("\u0001\u001f\u007f\u0085\b\f")",
                        R"(string "\u{1}\u{1f}\u{7f}\u{85}\u{8}\u{c}")"},
        DescriptionCase{"\"中文 路径\"", "string \"中文 路径\""},
        DescriptionCase{R"("e\u0301")", R"(string "e\u{301}")"},
        DescriptionCase{R"("\u00a0\u3000\u2028\u2029\u200b\ufeff\u00ad")",
                        R"(string "\u{a0}\u{3000}\u{2028}\u{2029}\u{200b}\u{feff}\u{ad}")"},
        DescriptionCase{R"("\ue000\uffff\udb40\udc01")", R"(string "\u{e000}\u{ffff}\u{e0001}")"},
        DescriptionCase{R"("\ud83d\ude00 \ufffd \u00e9")", "string \"😀 \xEF\xBF\xBD é\""}));

TEST(DescribeJsonValue, UnsignedIntegersAboveTheSignedRange) {
  // A value built from UINT64_MAX is stored unsigned and must print in full as a positive integer.
  // A signed zero prints like any other integer.
  EXPECT_EQ(describe_json_value(json::value(UINT64_MAX)), "integer `18446744073709551615`");
  EXPECT_EQ(describe_json_value(json::value(std::int64_t{0})), "integer `0`");
}

}  // namespace
}  // namespace kilnbox
