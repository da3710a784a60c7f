/*
 * Tests JSONValue as a strict JSON reader and writer. It covers the six kinds, equality by kind
 * and payload, and refusal of non-strict input. It also covers depth caps on both parse and print,
 * number formatting with big integer literals that keep their text, and both print layouts.
 * Escaping and the refusal to print values JSON cannot express are checked last. The parsed and
 * printed helpers record a failure and return a default value, so a failing case shows its text
 * and the loop goes on.
 */
#include "shared/json_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

JSONValue parsed(std::string_view text) {
  Result<JSONValue> result = JSONValue::parse(text);
  EXPECT_TRUE(result.isOk()) << text << ": " << result.status().toString();
  return result.isOk() ? *result : JSONValue();
}

std::string printed(const JSONValue& value) {
  Result<std::string> text = value.printed();
  EXPECT_TRUE(text.isOk()) << text.status().toString();
  return text.isOk() ? *text : "";
}

// Builds input nested depth levels deep, e.g. nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONValue, SyntaxMapsOntoTheSixKinds) {
  using Kind = JSONValue::Kind;
  const std::pair<std::string, Kind> table[] = {
      {"true", Kind::boolean}, {"false", Kind::boolean}, {"0", Kind::number},
      {"-2.5e3", Kind::number}, {"\"1\"", Kind::string}, {"[]", Kind::array},
      {"{}", Kind::object}, {"null", Kind::null},
  };
  for (const auto& [text, kind] : table) EXPECT_EQ(parsed(text).kind(), kind) << text;
  // numberValue is empty for a boolean.
  EXPECT_EQ(parsed("true").numberValue(), std::nullopt);
  EXPECT_THAT(parsed("-2.5e3").numberValue(), Optional(-2500.0));
}

TEST(JSONValue, EqualityComparesKindAndPayload) {
  // Object key order does not matter, and 1 equals 1.0.
  EXPECT_EQ(parsed(R"({"a": 1, "b": [true, null]})"), parsed(R"({"b": [true, null], "a": 1.0})"));
  EXPECT_EQ(parsed("12345678901234567890"), JSONValue(12345678901234567890.0));  // numerically
  EXPECT_NE(parsed("[1, 2]"), parsed("[2, 1]"));
  // Kinds are never coerced: true is not 1, "1" is not 1 and null is not false.
  EXPECT_NE(JSONValue(true), JSONValue(1.0));
  EXPECT_NE(JSONValue("1"), JSONValue(1.0));
  EXPECT_NE(JSONValue(), JSONValue(false));
  EXPECT_EQ(JSONValue(), parsed("null"));
}

TEST(JSONValue, RefusesWhatIsNotStrictJSON) {
  const std::string table[] = {
      "",
      "   ",
      "{",
      R"({"a": )",
      "{} x",
      "{} // comment",
      "/* comment */ {}",
      "[1, 2,]",
      R"({"a": 1,})",
      "{'a': 1}",
      "NaN",
      "1e400",
      "[-1e400]",
      "\"\xff\"",
      "\"\xc0\xaf\"",         // overlong "/"
      "\"\xed\xa0\x80\"",     // encoded surrogate
      R"("\ud800")",          // unpaired surrogate escape
      "\"tab\tinside\"",      // control characters must be escaped
      "\xEF\xBB{}",           // broken byte-order mark
  };
  for (const std::string& text : table) {
    EXPECT_EQ(JSONValue::parse(text).status().code(), StatusCode::invalidArgument) << text;
  }
}

TEST(JSONValue, SkipsAByteOrderMarkAndKeepsTheLastOfRepeatedKeys) {
  EXPECT_EQ(parsed("\xEF\xBB\xBF{}"), JSONValue(JSONValue::Object{}));
  // With a repeated key the last value wins.
  EXPECT_EQ(parsed(R"({"a": 1, "b": 0, "a": 2})"),
            JSONValue(JSONValue::Object{{"a", JSONValue(2.0)}, {"b", JSONValue(0.0)}}));
}

TEST(JSONValue, CapsTheNestingDepth) {
  // Exactly maxDepth levels parse; one more fails with a message naming 256.
  EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maxDepth)).isOk());
  EXPECT_THAT(JSONValue::parse(nested(JSONValue::maxDepth + 1)).status().message(),
              HasSubstr("nested deeper than 256 levels"));
  // Unclosed input a million arrays deep, or 100000 objects deep, is refused like any other
  // over-deep input.
  EXPECT_FALSE(JSONValue::parse(std::string(1'000'000, '[')).isOk());
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  EXPECT_FALSE(JSONValue::parse(objects).isOk());

  JSONValue deep;
  // The loop wraps maxDepth + 1 times, one level past the cap, so printing refuses what parsing
  // would.
  for (int i = 0; i <= JSONValue::maxDepth; ++i) deep = JSONValue(JSONValue::Array{deep});
  EXPECT_THAT(deep.printed().status().message(), HasSubstr("nested deeper than 256 levels"));
}

TEST(JSONValue, FormatsNumbersAsIntegersOnlyBelowOneE15) {
  // Whole doubles below 1e15 print with no fraction or exponent, and -0 prints as 0.
  const std::pair<double, std::string> table[] = {
      {5.0, "5"},       {1200.0, "1200"}, {-7.0, "-7"},    {-0.0, "0"},
      {0.1, "0.1"},     {0.25, "0.25"},   {0.35, "0.35"},  {-0.5, "-0.5"},
      {999999999999999.0, "999999999999999"},
  };
  for (const auto& [value, text] : table) EXPECT_EQ(JSONValue::formatNumber(value), text) << text;

  // From 1e15 on, and with a fraction, the shortest form that reads back as the same double.
  EXPECT_EQ(JSONValue::formatNumber(1e15 + 0.5), "1000000000000000.5");
  // Each must read back as the identical double; 0.1 + 0.2 checks the output is not rounded to
  // 0.3.
  for (double value : {1e15, -1e15, 123456789012345680.0, 1e300, 5e-324, 0.1 + 0.2}) {
    const std::string text = JSONValue::formatNumber(value);
    EXPECT_THAT(parsed(text).numberValue(), Optional(value)) << text;
  }
}

TEST(JSONValue, IntegerLiteralsTheDoubleCannotHoldKeepTheirText) {
  // Integers the double cannot hold keep their literal text, while exact ones such as 2^53 and
  // 2^64 print through formatNumber; fraction and exponent literals are normalised, e.g. 1E2
  // becomes 100.
  const std::pair<std::string, std::string> table[] = {
      {"12345678901234567890", "12345678901234567890"},
      {"9007199254740993", "9007199254740993"},  // 2^53 + 1
      {"-9223372036854775807", "-9223372036854775807"},
      {"-9223372036854775809", "-9223372036854775809"},  // beyond 64 bits
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"9007199254740992", JSONValue::formatNumber(9007199254740992.0)},  // 2^53 is exact
      {"18446744073709551616", JSONValue::formatNumber(18446744073709551616.0)},  // 2^64
      {"1.0", "1"},
      {"0.1", "0.1"},
      {"1E2", "100"},
      {"-0", "0"},
  };
  for (const auto& [text, written] : table) EXPECT_EQ(printed(parsed(text)), written) << text;
}

TEST(JSONValue, PrintsTheFileLayout) {
  const JSONValue value = parsed(R"({"b": [1, {"y": null, "x": "a/b"}, []], "a": {}, "c": true})");
  // Keys are sorted, indents are two spaces, the colon has a space on each side, empty containers
  // stay on one line and no newline follows the end.
  EXPECT_EQ(printed(value),
            "{\n"
            "  \"a\" : {},\n"
            "  \"b\" : [\n"
            "    1,\n"
            "    {\n"
            "      \"x\" : \"a/b\",\n"
            "      \"y\" : null\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"c\" : true\n"
            "}");
  // The compact layout keeps the sorted key order with no whitespace at all.
  EXPECT_EQ(value.printed(JSONValue::Layout::compact).value(), R"({"a":{},"b":[1,{"x":"a/b","y":null},[]],"c":true})");
}

TEST(JSONValue, EscapesStringsAsJSONRequires) {
  // Only quote, backslash and control characters are escaped; slash, 0x7F and multi-byte UTF-8 are
  // written as they are, and each written form parses back to the same string.
  const std::pair<std::string, std::string> table[] = {
      {"plain", R"("plain")"},
      {"a/b", R"("a/b")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xC3\xA9 \xE2\x8C\x98 \xF0\x9F\x8E\x99", "\"caf\xC3\xA9 \xE2\x8C\x98 \xF0\x9F\x8E\x99\""},
  };
  for (const auto& [text, written] : table) {
    EXPECT_EQ(printed(JSONValue(text)), written);
    EXPECT_EQ(parsed(written), JSONValue(text));
  }
}

TEST(JSONValue, RefusesToPrintWhatJSONCannotExpress) {
  // Non-finite numbers and invalid UTF-8, even nested in an array or used as an object key, make
  // printing fail with invalidArgument.
  const JSONValue table[] = {
      JSONValue(std::numeric_limits<double>::quiet_NaN()),
      JSONValue(std::numeric_limits<double>::infinity()),
      JSONValue(JSONValue::Array{JSONValue(-std::numeric_limits<double>::infinity())}),
      JSONValue("\xff"),
      JSONValue("\xC3"),               // cut short
      JSONValue("\xE0\x80\xAF"),       // overlong
      JSONValue("\xF4\x90\x80\x80"),   // above U+10FFFF
      JSONValue(JSONValue::Object{{"\xed\xa0\x80", JSONValue()}}),  // surrogate as a key
  };
  for (const JSONValue& value : table) {
    EXPECT_EQ(value.printed().status().code(), StatusCode::invalidArgument);
  }
}

TEST(JSONValue, StringsIfAll) {
  // Strings come back only when every element is a string; an empty list gives an empty result,
  // not nullopt.
  EXPECT_THAT(stringsIfAll({}), Optional(ElementsAre()));
  EXPECT_THAT(stringsIfAll({JSONValue("a"), JSONValue("b")}), Optional(ElementsAre("a", "b")));
  EXPECT_EQ(stringsIfAll({JSONValue("a"), JSONValue(3.0)}), std::nullopt);
}

}  // namespace
}  // namespace quorvel
