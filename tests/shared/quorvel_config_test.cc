/*
 * Checks QuorvelConfig end to end: `parse` turns file text into a `Parsed` holding the record, the
 * warnings, the raw key map and an `isObject` flag, and `serialized(raw)` writes a record merged
 * with a raw map back to sorted, indented text. Each known key is checked alone through
 * parameterized cases built from the defaults. Each such case expects either the new value or the
 * default plus exactly one warning. Other tests cover warning order, rewriting with unknown keys,
 * number formatting, values the writer refuses, truncated and deeply nested input, and random
 * records that must survive a write and reparse unchanged.
 */
#include "shared/quorvel_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel {

// gtest output: a record is shown as its file.
static void PrintTo(const QuorvelConfig& config, std::ostream* os) {
  // Serializes with an empty raw map. When writing fails, the status text is printed instead, so a
  // failed expectation still shows something readable.
  const Result<std::string> text = config.serialized({});
  *os << (text.isOk() ? *text : text.status().toString());
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every input that is not a JSON object yields exactly this one warning, compared character for
// character.
const char kNotAnObject[] = "config.json is not a JSON object; using the defaults";

const std::string kDefaultFile =
    "{\n"
    "  \"autoSpace\" : true,\n"
    "  \"doubleTapSeconds\" : 0.35,\n"
    "  \"handsFree\" : true,\n"
    "  \"handsFreeMaxSeconds\" : 1200,\n"
    "  \"handsFreeSingleTap\" : false,\n"
    "  \"hotkey\" : \"rightCommand\",\n"
    "  \"hud\" : true,\n"
    "  \"insertMode\" : \"type\",\n"
    "  \"keepLastTranscriptMinutes\" : 5,\n"
    "  \"liveText\" : true,\n"
    "  \"liveTextAfterSeconds\" : 0,\n"
    "  \"lowLatencyMic\" : false,\n"
    "  \"maxSeconds\" : 300,\n"
    "  \"microphone\" : \"builtIn\",\n"
    "  \"minHoldSeconds\" : 0.25,\n"
    "  \"pasteModeApps\" : [],\n"
    "  \"smartSpacing\" : false,\n"
    "  \"sounds\" : false,\n"
    "  \"tailSeconds\" : 0.3,\n"
    "  \"version\" : 1\n"
    "}\n";

// On a failed write this records a nonfatal failure and returns "", so the caller's comparison
// fails too instead of dereferencing an error result.
std::string serialized(const QuorvelConfig& config, const JSONValue::Object& raw = {}) {
  Result<std::string> text = config.serialized(raw);
  EXPECT_TRUE(text.isOk()) << text.status().toString();
  return text.isOk() ? *text : "";
}

// Besides the defaults, this pins the order of `allCases()` (the random round trip indexes into
// it) and shows that `fromRawValue` is case-sensitive: "System" gives no value.
TEST(QuorvelConfig, DefaultsAndConstants) {
  const QuorvelConfig config;
  EXPECT_EQ(config.version, 1);
  EXPECT_EQ(QuorvelConfig::currentVersion, 1);
  EXPECT_EQ(config.hotkey, Hotkey::rightCommand);
  EXPECT_EQ(config.insertMode, QuorvelConfig::InsertMode::type);
  EXPECT_EQ(config.microphone, QuorvelConfig::Microphone::builtIn);
  EXPECT_THAT(QuorvelConfig::InsertMode::allCases(),
              ElementsAre(QuorvelConfig::InsertMode::type, QuorvelConfig::InsertMode::paste));
  EXPECT_THAT(QuorvelConfig::Microphone::allCases(),
              ElementsAre(QuorvelConfig::Microphone::builtIn, QuorvelConfig::Microphone::system));
  EXPECT_EQ(QuorvelConfig::InsertMode::fromRawValue("paste"), QuorvelConfig::InsertMode::paste);
  EXPECT_EQ(QuorvelConfig::Microphone::fromRawValue("system"), QuorvelConfig::Microphone::system);
  EXPECT_EQ(QuorvelConfig::Microphone::fromRawValue("System"), std::nullopt);
  EXPECT_EQ(serialized(config), kDefaultFile);  // every other default, byte for byte
}

// Fields that are easy to leave out of `operator==` each get a record that differs from the
// defaults only there. The list comparison is order-sensitive: {"a","b"} is not equal to
// {"b","a"}.
TEST(QuorvelConfig, EqualityComparesEveryField) {
  QuorvelConfig other;
  EXPECT_EQ(other, QuorvelConfig());
  other.pasteModeApps = {"a", "b"};
  QuorvelConfig reordered;
  reordered.pasteModeApps = {"b", "a"};
  EXPECT_NE(other, reordered);
  QuorvelConfig smart;
  smart.smartSpacing = true;
  EXPECT_NE(smart, QuorvelConfig());
  QuorvelConfig tail;
  tail.liveTextAfterSeconds = 0.5;
  EXPECT_NE(tail, QuorvelConfig());
}

// The parameter is the entire file text handed to `parse`.
class WholeFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeFileTest, AnythingButAnObjectGivesTheDefaults) {
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(GetParam());
  EXPECT_EQ(parsed.config, QuorvelConfig());
  EXPECT_THAT(parsed.warnings, ElementsAre(kNotAnObject));
  EXPECT_THAT(parsed.raw, IsEmpty());
  EXPECT_FALSE(parsed.isObject);
}

// Inputs: empty text, JSON values that are not objects, a string holding braces, non-JSON text, a
// trailing comma, a trailing comment, leading bytes that are not the UTF-8 mark, invalid UTF-8
// inside a string, and a number beyond the double range. The last input holds 300 nested arrays,
// deeper than the nesting cap that the depth test below reaches.
INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileTest,
    ::testing::Values("", "[]", "null", "true", "3", "\"{}\"", "sounds = true", "{",
                      R"({"sounds": true,})", "{\"sounds\": true} // off", "\xff\xfe{}",
                      "{\"name\": \"\xc3\x28\"}", R"({"maxSeconds": 1e400})",
                      "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}"));

// "{}" counts as an object, so `isObject` is true and no warning is given, while every field keeps
// its default.
TEST(QuorvelConfig, EmptyObjectGivesTheDefaultsWithoutWarnings) {
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse("{}");
  EXPECT_EQ(parsed.config, QuorvelConfig());
  EXPECT_THAT(parsed.warnings, IsEmpty());
  EXPECT_THAT(parsed.raw, IsEmpty());
  EXPECT_TRUE(parsed.isObject);
}

// A leading UTF-8 byte order mark is skipped. A repeated key is not an error: the later value is
// used.
TEST(QuorvelConfig, ByteOrderMarkAndRepeatedKeys) {
  const QuorvelConfig::Parsed parsed =
      QuorvelConfig::parse("\xEF\xBB\xBF{\"sounds\": false, \"sounds\": true}");
  EXPECT_TRUE(parsed.config.sounds);  // the last of a repeated key wins
  EXPECT_THAT(parsed.warnings, IsEmpty());
}

// One key of a file: its value text, and what the parse makes of it.
struct KeyCase {
  // Suffix of the generated test name; it must be unique for its key.
  std::string name;
  std::string key;
  std::string value;                        // JSON text
  std::function<void(QuorvelConfig&)> set;  // the expected record, from the defaults
  // Exact expected warnings, in order; empty when the value is taken.
  std::vector<std::string> warnings;

  // Used by gtest to name a failing parameter, for example "sounds = null".
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key << " = " << c.value; }
};

// Setter for cases whose expected record is the plain defaults: rejected values, or an accepted
// value that equals the default.
void keep(QuorvelConfig&) {}

// `version` must be a positive whole number. "1.0" counts as 1. A value above `currentVersion` is
// kept in the record and warned about. 9223372036854774784 (2^63 minus 1024) is the largest double
// below 2^63, so it fits in int64_t. 2^63 itself does not fit and is rejected, like 1e300.
std::vector<KeyCase> versionCases() {
  const std::string warning = "version: expected a positive integer; using 1";
  // Returns a setter that stores the given version, so expected records can be built inline.
  auto version = [](std::int64_t v) { return [v](QuorvelConfig& c) { c.version = v; }; };
  return {
      {"one", "version", "1", keep, {}},
      {"onePointZero", "version", "1.0", keep, {}},
      {"newer", "version", "3", version(3),
       {"version 3 is newer than this Quorvel understands (1)"}},
      {"largestBelow2To63", "version", "9223372036854774784", version(9223372036854774784),
       {"version 9223372036854774784 is newer than this Quorvel understands (1)"}},
      {"fraction", "version", "1.5", keep, {warning}},
      {"zero", "version", "0", keep, {warning}},
      {"negative", "version", "-3", keep, {warning}},
      {"string", "version", "\"1\"", keep, {warning}},
      {"null", "version", "null", keep, {warning}},
      {"bool", "version", "true", keep, {warning}},
      {"huge", "version", "1e300", keep, {warning}},
      {"twoTo63", "version", "9223372036854775808", keep, {warning}},
  };
}

// Each range yields seven cases. Both bounds are taken, because the ranges are closed. Values just
// outside either bound are rejected. So are a string, a bool and null. Each rejection gives the
// range's warning, which names the range and the default.
std::vector<KeyCase> numberCases() {
  struct Range {
    const char* key;
    // A pointer to member lets one table drive every double field.
    double QuorvelConfig::*field;
    const char *lower, *upper, *below, *above;
    const char* warning;
  };
  const Range ranges[] = {
      {"minHoldSeconds", &QuorvelConfig::minHoldSeconds, "0.1", "1", "0.09999999", "1.0000001",
       "minHoldSeconds: expected 0.1\u20261 seconds; using 0.25"},
      {"tailSeconds", &QuorvelConfig::tailSeconds, "0", "1", "-0.0001", "1.0001",
       "tailSeconds: expected 0\u20261 seconds; using 0.3"},
      {"maxSeconds", &QuorvelConfig::maxSeconds, "60", "1800", "59.99", "1800.01",
       "maxSeconds: expected 60\u20261800 seconds; using 300"},
      {"keepLastTranscriptMinutes", &QuorvelConfig::keepLastTranscriptMinutes, "0", "60", "-1",
       "60.5", "keepLastTranscriptMinutes: expected 0\u202660 minutes; using 5"},
      {"doubleTapSeconds", &QuorvelConfig::doubleTapSeconds, "0.2", "0.6", "0.19999", "0.60001",
       "doubleTapSeconds: expected 0.2\u20260.6 seconds; using 0.35"},
      {"handsFreeMaxSeconds", &QuorvelConfig::handsFreeMaxSeconds, "60", "1800", "59", "1801",
       "handsFreeMaxSeconds: expected 60\u20261800 seconds; using 1200"},
      {"liveTextAfterSeconds", &QuorvelConfig::liveTextAfterSeconds, "0", "600", "-0.5", "600.5",
       "liveTextAfterSeconds: expected 0\u2026600 seconds; using 0"},
  };
  std::vector<KeyCase> cases;
  for (const Range& r : ranges) {
    // The bound text is converted with `stod`, so the expected field holds the number the JSON
    // text denotes, for example 0.1 for "0.1".
    auto take = [field = r.field](const char* text) {
      return [field, value = std::stod(text)](QuorvelConfig& c) { c.*field = value; };
    };
    cases.push_back({"lower", r.key, r.lower, take(r.lower), {}});
    cases.push_back({"upper", r.key, r.upper, take(r.upper), {}});
    cases.push_back({"below", r.key, r.below, keep, {r.warning}});
    cases.push_back({"above", r.key, r.above, keep, {r.warning}});
    cases.push_back({"string", r.key, "\"300\"", keep, {r.warning}});
    cases.push_back({"bool", r.key, "true", keep, {r.warning}});
    cases.push_back({"null", r.key, "null", keep, {r.warning}});
  }
  // `keepLastTranscriptMinutes` is not rounded to whole minutes: 2.5 stays 2.5.
  cases.push_back({"unrounded", "keepLastTranscriptMinutes", "2.5",
                   [](QuorvelConfig& c) { c.keepLastTranscriptMinutes = 2.5; }, {}});
  return cases;
}

// Flags accept only JSON true or false. Neither 1, 0, the string "true" nor null is coerced; each
// leaves the default and warns.
std::vector<KeyCase> boolCases() {
  struct Flag {
    const char* key;
    bool QuorvelConfig::*field;
    const char* warning;
  };
  const Flag flags[] = {
      {"handsFree", &QuorvelConfig::handsFree, "handsFree: expected true or false; using true"},
      {"handsFreeSingleTap", &QuorvelConfig::handsFreeSingleTap,
       "handsFreeSingleTap: expected true or false; using false"},
      {"liveText", &QuorvelConfig::liveText, "liveText: expected true or false; using true"},
      {"autoSpace", &QuorvelConfig::autoSpace, "autoSpace: expected true or false; using true"},
      {"sounds", &QuorvelConfig::sounds, "sounds: expected true or false; using false"},
      {"hud", &QuorvelConfig::hud, "hud: expected true or false; using true"},
      {"lowLatencyMic", &QuorvelConfig::lowLatencyMic,
       "lowLatencyMic: expected true or false; using false"},
      {"smartSpacing", &QuorvelConfig::smartSpacing,
       "smartSpacing: expected true or false; using false"},
  };
  std::vector<KeyCase> cases;
  for (const Flag& f : flags) {
    // Taking the opposite of the default ensures the accepted case really changes the field.
    // `handsFree` defaults to true, so its case writes false.
    const bool flipped = !(QuorvelConfig().*f.field);
    cases.push_back({"flipped", f.key, flipped ? "true" : "false",
                     [field = f.field, flipped](QuorvelConfig& c) { c.*field = flipped; }, {}});
    cases.push_back({"one", f.key, "1", keep, {f.warning}});
    cases.push_back({"zero", f.key, "0", keep, {f.warning}});
    cases.push_back({"string", f.key, "\"true\"", keep, {f.warning}});
    cases.push_back({"null", f.key, "null", keep, {f.warning}});
  }
  return cases;
}

// Choice strings must match exactly, including case. `pasteModeApps` must be an array of strings
// only: one number rejects the whole list. Order and duplicates are kept. An empty array is
// accepted without a warning because it equals the default.
std::vector<KeyCase> choiceCases() {
  const std::string hotkey = R"(hotkey: expected "rightCommand" or "rightOption"; using "rightCommand")";
  const std::string insert = R"(insertMode: expected "type" or "paste"; using "type")";
  const std::string mic = R"(microphone: expected "builtIn" or "system"; using "builtIn")";
  const std::string apps = "pasteModeApps: expected a list of bundle ids; using []";
  return {
      {"option", "hotkey", "\"rightOption\"", [](QuorvelConfig& c) { c.hotkey = Hotkey::rightOption; }, {}},
      {"wrongCase", "hotkey", "\"RightCommand\"", keep, {hotkey}},
      {"number", "hotkey", "54", keep, {hotkey}},
      {"paste", "insertMode", "\"paste\"",
       [](QuorvelConfig& c) { c.insertMode = QuorvelConfig::InsertMode::paste; }, {}},
      {"wrongCase", "insertMode", "\"Paste\"", keep, {insert}},
      {"list", "insertMode", "[\"paste\"]", keep, {insert}},
      {"system", "microphone", "\"system\"",
       [](QuorvelConfig& c) { c.microphone = QuorvelConfig::Microphone::system; }, {}},
      {"unknown", "microphone", "\"usb\"", keep, {mic}},
      {"null", "microphone", "null", keep, {mic}},
      {"empty", "pasteModeApps", "[]", keep, {}},
      {"inOrder", "pasteModeApps", R"(["com.b", "com.a", "com.b"])",
       [](QuorvelConfig& c) { c.pasteModeApps = {"com.b", "com.a", "com.b"}; }, {}},
      {"mixed", "pasteModeApps", R"(["a", 3])", keep, {apps}},
      {"null", "pasteModeApps", "null", keep, {apps}},
      {"string", "pasteModeApps", "\"com.a\"", keep, {apps}},
      {"object", "pasteModeApps", R"({"0": "com.a"})", keep, {apps}},
  };
}

// Concatenates the four groups into one parameter list, moving each case out of its temporary
// vector.
std::vector<KeyCase> allKeyCases() {
  std::vector<KeyCase> cases;
  for (auto make : {versionCases, numberCases, boolCases, choiceCases}) {
    for (KeyCase& c : make()) cases.push_back(std::move(c));
  }
  return cases;
}

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// Builds a one-key file such as {"hud": null}. The expected record is the defaults with the case's
// setter applied.
TEST_P(KeyTest, TakesTheValueOrKeepsTheDefaultWithOneWarning) {
  const KeyCase& c = GetParam();
  const std::string file = "{\"" + c.key + "\": " + c.value + "}";
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(file);
  QuorvelConfig expected;
  c.set(expected);
  EXPECT_EQ(parsed.config, expected);
  EXPECT_THAT(parsed.warnings, ElementsAreArray(c.warnings));
  EXPECT_TRUE(parsed.isObject);
  // The value stays in the raw map as it stood, usable or not.
  ASSERT_EQ(parsed.raw.size(), 1u);
  // The raw map holds the value as parsed, even when it was rejected. It is compared with
  // `JSONValue::parse` of the same text.
  EXPECT_EQ(parsed.raw.at(c.key), *JSONValue::parse(c.value));
}

// Test names take the form key_name, for example version_twoTo63. The suffixes keep names for the
// same key distinct.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, ::testing::ValuesIn(allKeyCases()),
                         [](const auto& info) { return info.param.key + "_" + info.param.name; });

// Keys appear in reverse of the check order, and every value is rejected. Warnings still come out
// in the fixed check order: version, hotkey, the numbers, the flags, insertMode, microphone, then
// pasteModeApps.
TEST(QuorvelConfig, WarningsFollowTheCheckOrderWhateverTheFileOrder) {
  const std::string file = R"({
    "pasteModeApps": 1, "microphone": 1, "insertMode": 1,
    "smartSpacing": 1, "lowLatencyMic": 1, "hud": 1, "sounds": 1, "autoSpace": 1,
    "liveText": 1, "handsFreeSingleTap": 1, "handsFree": 1,
    "liveTextAfterSeconds": "x", "handsFreeMaxSeconds": "x", "doubleTapSeconds": "x",
    "keepLastTranscriptMinutes": "x", "maxSeconds": "x", "tailSeconds": "x",
    "minHoldSeconds": "x", "hotkey": 1, "version": 0, "extra": 1})";
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(file);
  EXPECT_EQ(parsed.config, QuorvelConfig());
  EXPECT_THAT(parsed.warnings,
              ElementsAre("version: expected a positive integer; using 1",
                          R"(hotkey: expected "rightCommand" or "rightOption"; using "rightCommand")",
                          "minHoldSeconds: expected 0.1\u20261 seconds; using 0.25",
                          "tailSeconds: expected 0\u20261 seconds; using 0.3",
                          "maxSeconds: expected 60\u20261800 seconds; using 300",
                          "keepLastTranscriptMinutes: expected 0\u202660 minutes; using 5",
                          "doubleTapSeconds: expected 0.2\u20260.6 seconds; using 0.35",
                          "handsFreeMaxSeconds: expected 60\u20261800 seconds; using 1200",
                          "liveTextAfterSeconds: expected 0\u2026600 seconds; using 0",
                          "handsFree: expected true or false; using true",
                          "handsFreeSingleTap: expected true or false; using false",
                          "liveText: expected true or false; using true",
                          "autoSpace: expected true or false; using true",
                          "sounds: expected true or false; using false",
                          "hud: expected true or false; using true",
                          "lowLatencyMic: expected true or false; using false",
                          "smartSpacing: expected true or false; using false",
                          R"(insertMode: expected "type" or "paste"; using "type")",
                          R"(microphone: expected "builtIn" or "system"; using "builtIn")",
                          "pasteModeApps: expected a list of bundle ids; using []"));
  // All 21 keys stay in the raw map, the unknown "extra" among them.
  EXPECT_EQ(parsed.raw.size(), 21u);
}

TEST(QuorvelConfig, RewriteKeepsUnknownKeysAndRepairsKnownOnes) {
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(R"({
    "extra": {"z": 1.0, "a": "x/y"},
    "big": 12345678901234567890,
    "ratio": 0.1,
    "name": "caf\u00e9 \u2318",
    "list": [1.0, {"b": true, "a": null}, []],
    "maxSeconds": "300",
    "sounds": true,
    "version": 3
  })");
  ASSERT_TRUE(parsed.isObject);
  EXPECT_EQ(serialized(parsed.config, parsed.raw),
            "{\n"
            "  \"autoSpace\" : true,\n"
            "  \"big\" : 12345678901234567890,\n"
            "  \"doubleTapSeconds\" : 0.35,\n"
            "  \"extra\" : {\n"
            "    \"a\" : \"x/y\",\n"
            "    \"z\" : 1\n"
            "  },\n"
            "  \"handsFree\" : true,\n"
            "  \"handsFreeMaxSeconds\" : 1200,\n"
            "  \"handsFreeSingleTap\" : false,\n"
            "  \"hotkey\" : \"rightCommand\",\n"
            "  \"hud\" : true,\n"
            "  \"insertMode\" : \"type\",\n"
            "  \"keepLastTranscriptMinutes\" : 5,\n"
            "  \"list\" : [\n"
            "    1,\n"
            "    {\n"
            "      \"a\" : null,\n"
            "      \"b\" : true\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"liveText\" : true,\n"
            "  \"liveTextAfterSeconds\" : 0,\n"
            "  \"lowLatencyMic\" : false,\n"
            "  \"maxSeconds\" : 300,\n"
            "  \"microphone\" : \"builtIn\",\n"
            "  \"minHoldSeconds\" : 0.25,\n"
            "  \"name\" : \"caf\xC3\xA9 \xE2\x8C\x98\",\n"
            "  \"pasteModeApps\" : [],\n"
            "  \"ratio\" : 0.1,\n"
            "  \"smartSpacing\" : false,\n"
            "  \"sounds\" : true,\n"
            "  \"tailSeconds\" : 0.3,\n"
            "  \"version\" : 3\n"
            "}\n");
}

// Whole values are written without a fraction or exponent, and other values in full decimal: 1e15
// + 0.5 becomes "1000000000000000.5". The writer does not check ranges, so 5 and -7 are written as
// given.
TEST(QuorvelConfig, RecordNumbersFollowTheIntegerRule) {
  const std::pair<double, std::string> table[] = {
      {5.0, "5"}, {999999999999999.0, "999999999999999"}, {-7.0, "-7"}, {0.1, "0.1"},
      {1800.5, "1800.5"}, {1e15 + 0.5, "1000000000000000.5"},
  };
  for (const auto& [value, text] : table) {
    QuorvelConfig config;
    config.maxSeconds = value;
    EXPECT_THAT(serialized(config), ::testing::HasSubstr("\n  \"maxSeconds\" : " + text + ",\n"));
  }
}

// NaN, infinity and invalid UTF-8 cannot be written as valid JSON text. Each makes `serialized`
// return invalidArgument, whether the bad value is in the record or in the raw map.
TEST(QuorvelConfig, WriterFailsRatherThanWriteWhatCannotBeRead) {
  std::vector<std::function<void(QuorvelConfig&)>> breakers = {
      [](QuorvelConfig& c) { c.tailSeconds = std::numeric_limits<double>::quiet_NaN(); },
      [](QuorvelConfig& c) { c.maxSeconds = std::numeric_limits<double>::infinity(); },
      [](QuorvelConfig& c) { c.pasteModeApps = {"com.a", "\xff"}; },
  };
  for (const auto& breakRecord : breakers) {
    QuorvelConfig config;
    breakRecord(config);
    EXPECT_EQ(config.serialized({}).status().code(), StatusCode::invalidArgument);
  }
  const JSONValue::Object badRaw{{"other", JSONValue(std::numeric_limits<double>::quiet_NaN())}};
  EXPECT_EQ(QuorvelConfig().serialized(badRaw).status().code(), StatusCode::invalidArgument);
}

// Every proper prefix of the default file is parsed. Only the one missing just the final line feed
// is still a whole object; shorter prefixes, starting with "", give the single not-an-object
// warning.
TEST(QuorvelConfig, EveryTruncationOfAFileIsHandled) {
  const std::string file = kDefaultFile;
  for (std::size_t length = 0; length < file.size(); ++length) {
    const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(file.substr(0, length));
    const bool whole = length >= file.size() - 1;  // only the line feed missing
    EXPECT_EQ(parsed.isObject, whole) << length;
    const std::vector<std::string> warnings =
        whole ? std::vector<std::string>{} : std::vector<std::string>{kNotAnObject};
    EXPECT_EQ(parsed.warnings, warnings) << length;
  }
}

// The nested value must come back equal after a write and a reparse, which shows the writer's
// output stays within the parser's depth cap.
TEST(QuorvelConfig, DeepUnknownValuesUpToTheCapSurviveARewrite) {
  // The top-level object is one level, so 255 arrays fit under a key.
  const std::string deep = std::string(255, '[') + std::string(255, ']');
  const QuorvelConfig::Parsed parsed = QuorvelConfig::parse("{\"deep\": " + deep + "}");
  ASSERT_TRUE(parsed.isObject);
  const std::string text = serialized(parsed.config, parsed.raw);
  const QuorvelConfig::Parsed again = QuorvelConfig::parse(text);
  EXPECT_TRUE(again.isObject);
  EXPECT_TRUE(again.raw.at("deep") == parsed.raw.at("deep"));
}

// Builds zero to five pieces, including quotes, backslashes, control characters and two-, three-
// and four-byte UTF-8. These exercise string escaping in app ids.
std::string randomText(std::mt19937& random) {
  static const std::string pieces[] = {"com.", "app", "/", "\"", "\\", "\n", "\t",
                                       "\xC3\xA9", "\xE2\x8C\x98", "\xF0\x9F\x8E\x99", " ", "0"};
  std::string text;
  for (auto n = random() % 6; n > 0; --n) text += pieces[random() % std::size(pieces)];
  return text;
}

// Half the draws return a bound exactly, so both closed ends get exercised; the rest are uniform
// within the range.
double randomIn(std::mt19937& random, QuorvelConfig::ClosedRange range) {
  switch (random() % 4) {
    case 0: return range.lower;
    case 1: return range.upper;
    default: return std::uniform_real_distribution<double>(range.lower, range.upper)(random);
  }
}

// A fixed seed makes any failing record reproducible.
TEST(QuorvelConfig, RandomValidRecordsSurviveARoundTrip) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 300; ++round) {
    QuorvelConfig config;
    // Each choice type is picked with `% 2`, which matches the two cases each has.
    config.hotkey = Hotkey::allCases()[random() % 2];
    config.insertMode = QuorvelConfig::InsertMode::allCases()[random() % 2];
    config.microphone = QuorvelConfig::Microphone::allCases()[random() % 2];
    config.minHoldSeconds = randomIn(random, QuorvelConfig::minHoldRange);
    config.tailSeconds = randomIn(random, QuorvelConfig::tailRange);
    config.maxSeconds = randomIn(random, QuorvelConfig::maxSecondsRange);
    config.keepLastTranscriptMinutes = randomIn(random, QuorvelConfig::keepTranscriptRange);
    config.doubleTapSeconds = randomIn(random, QuorvelConfig::doubleTapRange);
    config.handsFreeMaxSeconds = randomIn(random, QuorvelConfig::handsFreeMaxSecondsRange);
    config.liveTextAfterSeconds = randomIn(random, QuorvelConfig::liveTextAfterRange);
    for (bool* flag : {&config.autoSpace, &config.sounds, &config.hud, &config.lowLatencyMic,
                       &config.smartSpacing, &config.handsFree, &config.handsFreeSingleTap,
                       &config.liveText}) {
      *flag = random() % 2 == 0;
    }
    for (auto n = random() % 4; n > 0; --n) config.pasteModeApps.push_back(randomText(random));

    const std::string text = serialized(config);
    const QuorvelConfig::Parsed parsed = QuorvelConfig::parse(text);
    EXPECT_EQ(parsed.config, config) << text;
    EXPECT_THAT(parsed.warnings, IsEmpty()) << text;
    EXPECT_TRUE(parsed.isObject);
    // Writing the parsed record with its own raw map must give the same bytes. The raw entries for
    // known keys are replaced by the record's equal values.
    EXPECT_EQ(serialized(parsed.config, parsed.raw), text);
    // Text ends in exactly one line feed, never a blank last line.
    ASSERT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
  }
}

}  // namespace
}  // namespace quorvel
