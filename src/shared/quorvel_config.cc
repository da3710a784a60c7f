/*
 * Reads and writes the settings file. parse reads the bytes as a JSONValue object and keeps that
 * object as raw. A Checker then copies each recognized key into a default QuorvelConfig when the
 * value has the right kind and range. Otherwise it keeps the default and records a warning; absent
 * keys are skipped with no warning. serialized starts from a preserved object, overwrites every
 * known key with the config's value and prints the result. The same two key tables drive both
 * parsing and serializing, so a table entry is read and written alike.
 */
#include "shared/quorvel_config.h"

#include <fmt/format.h>

#include <cmath>

#include "shared/raw_value.h"

namespace quorvel {
namespace {

// A key's name, a pointer to its double member, the closed range it must fall in, and the unit
// used only in the warning text.
struct NumberKey {
  const char* key;
  double QuorvelConfig::*field;
  QuorvelConfig::ClosedRange range;
  const char* unit;
};

// In check order, which is also the order of the warnings.
constexpr NumberKey kNumberKeys[] = {
    {"minHoldSeconds", &QuorvelConfig::minHoldSeconds, QuorvelConfig::minHoldRange, "seconds"},
    {"tailSeconds", &QuorvelConfig::tailSeconds, QuorvelConfig::tailRange, "seconds"},
    {"maxSeconds", &QuorvelConfig::maxSeconds, QuorvelConfig::maxSecondsRange, "seconds"},
    {"keepLastTranscriptMinutes", &QuorvelConfig::keepLastTranscriptMinutes,
     QuorvelConfig::keepTranscriptRange, "minutes"},
    {"doubleTapSeconds", &QuorvelConfig::doubleTapSeconds, QuorvelConfig::doubleTapRange,
     "seconds"},
    {"handsFreeMaxSeconds", &QuorvelConfig::handsFreeMaxSeconds,
     QuorvelConfig::handsFreeMaxSecondsRange, "seconds"},
    {"liveTextAfterSeconds", &QuorvelConfig::liveTextAfterSeconds,
     QuorvelConfig::liveTextAfterRange, "seconds"},
};

struct BoolKey {
  const char* key;
  bool QuorvelConfig::*field;
};

constexpr BoolKey kBoolKeys[] = {
    {"handsFree", &QuorvelConfig::handsFree},
    {"handsFreeSingleTap", &QuorvelConfig::handsFreeSingleTap},
    {"liveText", &QuorvelConfig::liveText},
    {"autoSpace", &QuorvelConfig::autoSpace},
    {"sounds", &QuorvelConfig::sounds},
    {"hud", &QuorvelConfig::hud},
    {"lowLatencyMic", &QuorvelConfig::lowLatencyMic},
    {"smartSpacing", &QuorvelConfig::smartSpacing},
};

// 2^63 as a double. Staying below it keeps version's cast to int64 in range.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Reads the checked keys of one parse, collecting the warnings in check order.
class Checker {
 public:
  explicit Checker(const JSONValue::Object& raw) : raw_(raw) {}

  void checkVersion(QuorvelConfig& config) {
    const JSONValue* value = find("version");
    if (value == nullptr) return;
    const std::optional<double> number = value->numberValue();
    // The version must be an integral number from 1 up to, but not including, 2^63. For example,
    // 2.5, 0 or the string "2" each produce a warning and keep the default.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number ||
        std::fabs(*number) >= kTwoToThe63 || *number < 1) {
      warnings_.push_back(
          fmt::format("version: expected a positive integer; using {}", QuorvelConfig{}.version));
      return;
    }
    config.version = static_cast<std::int64_t>(*number);
    // A newer version is still stored; it only adds a warning.
    if (config.version > QuorvelConfig::currentVersion) {
      warnings_.push_back(fmt::format("version {} is newer than this Quorvel understands ({})",
                                      config.version, QuorvelConfig::currentVersion));
    }
  }

  // A string-backed enumeration: hotkey, insertMode, microphone.
  template <typename Enumeration>
  void checkCase(const char* key, Enumeration& field) {
    const JSONValue* value = find(key);
    if (value == nullptr) return;
    const std::string* raw = value->stringValue();
    // A non-string value and an unknown string both fall through to the warning. The field keeps
    // its current value, which is the default because parse starts from a fresh config.
    if (const auto found = raw ? caseWithRawValue<Enumeration>(*raw) : std::nullopt) {
      field = *found;
      return;
    }
    // The warning names the first two cases from allCases, then the value being kept.
    const auto cases = Enumeration::allCases();
    warnings_.push_back(fmt::format(R"({}: expected "{}" or "{}"; using "{}")", key,
                                    cases[0].rawValue(), cases[1].rawValue(),
                                    field.rawValue()));
  }

  void checkNumber(const NumberKey& spec, QuorvelConfig& config) {
    const JSONValue* value = find(spec.key);
    if (value == nullptr) return;
    const std::optional<double> number = value->numberValue();
    // A non-number, or a number outside the closed range, leaves the default in place.
    if (number && spec.range.contains(*number)) {
      config.*spec.field = *number;
      return;
    }
    warnings_.push_back(fmt::format("{}: expected {}\u2026{} {}; using {}", spec.key,
                                    JSONValue::formatNumber(spec.range.lower),
                                    JSONValue::formatNumber(spec.range.upper), spec.unit,
                                    JSONValue::formatNumber(config.*spec.field)));
  }

  void checkBool(const BoolKey& spec, QuorvelConfig& config) {
    const JSONValue* value = find(spec.key);
    if (value == nullptr) return;
    // Only a JSON true or false counts. 0 and 1 are numbers, so they produce a warning.
    if (const std::optional<bool> b = value->boolValue()) {
      config.*spec.field = *b;
      return;
    }
    warnings_.push_back(fmt::format("{}: expected true or false; using {}", spec.key,
                                    config.*spec.field ? "true" : "false"));
  }

  void checkPasteModeApps(QuorvelConfig& config) {
    const JSONValue* value = find("pasteModeApps");
    if (value == nullptr) return;
    const JSONValue::Array* array = value->arrayValue();
    // One non-string element rejects the whole list and the default stays. An empty array is
    // accepted and gives an empty list.
    if (auto strings = array ? stringsIfAll(*array) : std::nullopt) {
      config.pasteModeApps = std::move(*strings);
      return;
    }
    warnings_.push_back("pasteModeApps: expected a list of bundle ids; using []");
  }

  std::vector<std::string> take() && { return std::move(warnings_); }

 private:
  // The returned pointer points into raw_ and is valid as long as that object is.
  const JSONValue* find(const char* key) const {
    const auto it = raw_.find(key);
    return it == raw_.end() ? nullptr : &it->second;
  }

  // A reference to parsed.raw, which lives in parse's result for the whole lifetime of the
  // Checker.
  const JSONValue::Object& raw_;
  std::vector<std::string> warnings_;
};

}  // namespace

QuorvelConfig::Parsed QuorvelConfig::parse(std::string_view bytes) {
  Parsed parsed;
  Result<JSONValue> json = JSONValue::parse(bytes);
  // A text that fails to parse and valid JSON that is not an object are reported identically, with
  // raw left empty and isObject false.
  const JSONValue::Object* object = json.isOk() ? json->objectValue() : nullptr;
  if (object == nullptr) {
    parsed.warnings = {"config.json is not a JSON object; using the defaults"};
    parsed.isObject = false;
    return parsed;
  }
  // The Checker then refers to this copy, so the object it reads is the one returned in
  // parsed.raw.
  parsed.raw = *object;

  // Each check starts from the field's default, which its warning names.
  QuorvelConfig& config = parsed.config;
  Checker checker(parsed.raw);
  checker.checkVersion(config);
  checker.checkCase("hotkey", config.hotkey);
  // The order of these calls sets the order of the warnings.
  for (const NumberKey& spec : kNumberKeys) checker.checkNumber(spec, config);
  for (const BoolKey& spec : kBoolKeys) checker.checkBool(spec, config);
  checker.checkCase("insertMode", config.insertMode);
  checker.checkCase("microphone", config.microphone);
  checker.checkPasteModeApps(config);
  parsed.warnings = std::move(checker).take();
  return parsed;
}

Result<std::string> QuorvelConfig::serialized(const JSONValue::Object& preserving, JSONValue::Layout layout) const {
  JSONValue::Object file = preserving;
  // The version is stored as a double, because every JSONValue number is one. formatNumber writes
  // integral values below 1e15 without a decimal point.
  file.insert_or_assign("version", JSONValue(static_cast<double>(version)));
  file.insert_or_assign("hotkey", JSONValue(std::string(hotkey.rawValue())));
  file.insert_or_assign("microphone", JSONValue(std::string(microphone.rawValue())));
  file.insert_or_assign("insertMode", JSONValue(std::string(insertMode.rawValue())));
  for (const NumberKey& spec : kNumberKeys) {
    file.insert_or_assign(spec.key, JSONValue(this->*spec.field));
  }
  for (const BoolKey& spec : kBoolKeys) {
    file.insert_or_assign(spec.key, JSONValue(this->*spec.field));
  }
  JSONValue::Array apps;
  apps.reserve(pasteModeApps.size());
  for (const std::string& app : pasteModeApps) apps.emplace_back(app);
  file.insert_or_assign("pasteModeApps", JSONValue(std::move(apps)));

  // printed fails on, for example, an app id in pasteModeApps that is not UTF-8, and that error is
  // returned. The final line feed is added here because printed writes none.
  QUORVEL_ASSIGN_OR_RETURN(std::string text, JSONValue(std::move(file)).printed(layout));
  text += '\n';
  return text;
}

}  // namespace quorvel
