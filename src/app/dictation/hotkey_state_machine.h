#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "shared/hotkey.h"

namespace quorvel {

struct QuorvelConfig;

// Turns the modifier-key events of the hotkey into recording actions: start on a press, a
// release tail that a new press resumes, cancellation of taps that are too short, hands-free
// latching by a double tap (or one tap in single-tap mode), and the maximum length.
//
// A plain value without a clock: every operation is given the time (seconds of uptime, the time
// base of key events). The owner carries out the returned action, arms one timer at
// `nextDeadline()` after every call and calls `tick` when it fires. GUI thread only.
class HotkeyStateMachine {
 public:
  struct Settings {
    Hotkey hotkey = Hotkey::rightCommand;
    double minHold = 0.25;            // a shorter hold is a tap
    double tail = 0.3;                // recording goes on this long after the release
    double maxLength = 300;           // of a push-to-talk recording, from the first press
    bool handsFree = false;           // taps may latch a hands-free recording
    double doubleTap = 0.35;          // from a tap's release, for the second press
    double handsFreeMaxLength = 1200;  // of a hands-free recording
    bool singleTap = false;           // with handsFree, one tap latches at once

    // The settings record's values (whose defaults differ: hands-free on).
    static Settings from(const QuorvelConfig& config);
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Holding {
    double start;  // the press that began the recording
    friend bool operator==(const Holding&, const Holding&) = default;
  };
  struct Tail {
    double start;
    double released;
    friend bool operator==(const Tail&, const Tail&) = default;
  };
  struct Armed {
    double start;
    double released;  // of the short tap
    friend bool operator==(const Armed&, const Armed&) = default;
  };
  struct Latched {
    double start;
    std::optional<double> pressed;  // the latching press while it is still held
    friend bool operator==(const Latched&, const Latched&) = default;
  };
  using Phase = std::variant<Idle, Holding, Tail, Armed, Latched>;

  class CancelReason {
   public:
    enum Value : std::uint8_t { shortHold, otherModifier };
    constexpr CancelReason(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    static constexpr std::array<CancelReason, 2> allCases() { return {shortHold, otherModifier}; }
    static std::optional<CancelReason> fromRawValue(std::string_view raw);
    std::string_view rawValue() const { return value_ == shortHold ? "shortHold" : "otherModifier"; }
    friend constexpr bool operator==(CancelReason, CancelReason) = default;

   private:
    Value value_;
  };

  class FinishReason {
   public:
    enum Value : std::uint8_t { released, maxLength };
    constexpr FinishReason(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    static constexpr std::array<FinishReason, 2> allCases() { return {released, maxLength}; }
    static std::optional<FinishReason> fromRawValue(std::string_view raw);
    std::string_view rawValue() const { return value_ == released ? "released" : "maxLength"; }
    friend constexpr bool operator==(FinishReason, FinishReason) = default;

   private:
    Value value_;
  };

  struct CancelCapture {
    CancelReason reason;
    friend bool operator==(const CancelCapture&, const CancelCapture&) = default;
  };
  struct FinishCapture {
    FinishReason reason;
    friend bool operator==(const FinishCapture&, const FinishCapture&) = default;
  };
  struct StartCapture {
    friend bool operator==(const StartCapture&, const StartCapture&) = default;
  };
  struct ResumeCapture {
    friend bool operator==(const ResumeCapture&, const ResumeCapture&) = default;
  };
  struct LatchCapture {
    friend bool operator==(const LatchCapture&, const LatchCapture&) = default;
  };
  struct RestartCapture {
    friend bool operator==(const RestartCapture&, const RestartCapture&) = default;
  };
  using Action = std::variant<CancelCapture, FinishCapture, StartCapture, ResumeCapture,
                              LatchCapture, RestartCapture>;

  // How long the latching press must be held to turn hands-free back into push-to-talk.
  static constexpr double latchingHoldSeconds = 1.0;

  HotkeyStateMachine();
  explicit HotkeyStateMachine(Settings settings) : settings_(settings) {}

  // One modifier-flags event: the flag word after the change, the key that changed, its time.
  std::optional<Action> handleFlags(std::uint64_t flags, std::uint16_t keyCode, double at);
  // The deadline timer fired (or the owner asks): an action when a deadline has passed, and
  // then the phase is idle. A tick up to a microsecond early counts.
  std::optional<Action> tick(double at);
  // When `tick` will next return an action; none in idle.
  std::optional<double> nextDeadline() const;
  // After the owner replaced the settings.
  std::optional<Action> settingsChanged();
  // Idle, with `lastFlags` as given; `enabled` stays.
  void reset(std::uint64_t flags);

  const Settings& settings() const { return settings_; }
  void setSettings(const Settings& settings) { settings_ = settings; }
  bool enabled() const { return enabled_; }
  // False while dictation is paused; a hands-free recording can still be ended.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const Phase& phase() const { return phase_; }
  std::uint64_t lastFlags() const { return lastFlags_; }
  // True while a hands-free recording is being ended or resumed through tail and holding.
  bool fromLatched() const { return fromLatched_; }

  bool isHolding() const { return std::holds_alternative<Holding>(phase_); }
  bool isLatched() const { return std::holds_alternative<Latched>(phase_); }
  bool isLatchedKeyUp() const;
  // Whether this event presses the hotkey with no other modifier held: what starts a
  // recording in idle while dictation is not paused.
  bool pressesHotkeyAlone(std::uint64_t flags, std::uint16_t keyCode) const;

 private:
  // The longest a recording may last once it was hands-free.
  double limit() const;

  Settings settings_;
  Phase phase_ = Idle{};
  std::uint64_t lastFlags_ = 0;
  bool enabled_ = true;
  bool fromLatched_ = false;
};

}  // namespace quorvel
