#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "shared/hotkey.h"
#include "shared/json_value.h"
#include "shared/raw_value.h"

namespace quorvel {

// The user's settings, as held in config.json. Durations are seconds except
// keepLastTranscriptMinutes. A record read from the file holds values inside the ranges below.
struct QuorvelConfig {
  // How text reaches the front app.
  class InsertMode {
   public:
    enum Value : std::uint8_t { type, paste };
    constexpr InsertMode(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    static constexpr std::array<InsertMode, 2> allCases();
    static std::optional<InsertMode> fromRawValue(std::string_view raw);
    constexpr Value value() const { return value_; }
    std::string_view rawValue() const { return value_ == type ? "type" : "paste"; }
    friend constexpr bool operator==(InsertMode, InsertMode) = default;

   private:
    Value value_;
  };

  // Which input device records.
  class Microphone {
   public:
    enum Value : std::uint8_t { builtIn, system };
    constexpr Microphone(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    static constexpr std::array<Microphone, 2> allCases();
    static std::optional<Microphone> fromRawValue(std::string_view raw);
    constexpr Value value() const { return value_; }
    std::string_view rawValue() const { return value_ == builtIn ? "builtIn" : "system"; }
    friend constexpr bool operator==(Microphone, Microphone) = default;

   private:
    Value value_;
  };

  // Both ends included.
  struct ClosedRange {
    double lower;
    double upper;
    constexpr bool contains(double value) const { return lower <= value && value <= upper; }
  };

  struct Parsed;

  // The highest file version this build understands.
  static constexpr std::int64_t currentVersion = 1;
  static constexpr ClosedRange minHoldRange{0.1, 1};
  static constexpr ClosedRange tailRange{0, 1};
  static constexpr ClosedRange maxSecondsRange{60, 1800};
  static constexpr ClosedRange keepTranscriptRange{0, 60};
  static constexpr ClosedRange doubleTapRange{0.2, 0.6};
  static constexpr ClosedRange handsFreeMaxSecondsRange{60, 1800};
  static constexpr ClosedRange liveTextAfterRange{0, 600};

  std::int64_t version = 1;
  Hotkey hotkey = Hotkey::rightCommand;
  double minHoldSeconds = 0.25;  // shortest hold that counts as a dictation
  double tailSeconds = 0.3;      // release tail before a held recording finishes
  double maxSeconds = 300;       // cap on a held recording
  bool autoSpace = true;
  bool sounds = false;
  bool hud = true;
  bool lowLatencyMic = false;
  Microphone microphone = Microphone::builtIn;
  InsertMode insertMode = InsertMode::type;
  std::vector<std::string> pasteModeApps;  // bundle ids that always get the paste path
  double keepLastTranscriptMinutes = 5;
  bool smartSpacing = false;  // carried and written back only
  bool handsFree = true;
  bool handsFreeSingleTap = false;
  double doubleTapSeconds = 0.35;
  double handsFreeMaxSeconds = 1200;
  bool liveText = true;
  double liveTextAfterSeconds = 0;

  // Lenient: never fails. Unusable values keep their defaults, each with one warning.
  static Parsed parse(std::string_view bytes);

  // The file's bytes: `preserving` (normally the raw map of the last parse) with the twenty
  // known keys set from this record, printed in `layout` with sorted keys and one final line
  // feed. Fails, so that no file is written, when a value has no JSON form (a number that is not
  // finite, a string that is not UTF-8).
  Result<std::string> serialized(const JSONValue::Object& preserving,
                                 JSONValue::Layout layout = JSONValue::Layout::pretty) const;

  friend bool operator==(const QuorvelConfig&, const QuorvelConfig&) = default;
};

struct QuorvelConfig::Parsed {
  QuorvelConfig config;
  std::vector<std::string> warnings;  // in check order
  JSONValue::Object raw;              // the file's top-level object as read; empty if none
  bool isObject = true;
};

constexpr std::array<QuorvelConfig::InsertMode, 2> QuorvelConfig::InsertMode::allCases() {
  return {type, paste};
}

constexpr std::array<QuorvelConfig::Microphone, 2> QuorvelConfig::Microphone::allCases() {
  return {builtIn, system};
}

inline std::optional<QuorvelConfig::InsertMode> QuorvelConfig::InsertMode::fromRawValue(
    std::string_view raw) {
  return caseWithRawValue<InsertMode>(raw);
}

inline std::optional<QuorvelConfig::Microphone> QuorvelConfig::Microphone::fromRawValue(
    std::string_view raw) {
  return caseWithRawValue<Microphone>(raw);
}

}  // namespace quorvel
