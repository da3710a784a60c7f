#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/state/accessibility_probe.h"

namespace quorvel {

// The two permissions dictation needs, as the desktop grants them: typing into other apps
// (on X11: a display with XTEST and XInput 2.1) and recording the microphone (a sound server
// that lets us record). Reads are cheap and never block on the system. GUI thread only.
class Permissions {
 public:
  // `unknown`: no answer at all (no sound server, or one without an input), not a refusal.
  enum class Microphone { authorized, denied, restricted, notDetermined, unknown };
  // What the user is told about `unknown` (a key).
  static constexpr const char* noSoundServerText = "No sound server or microphone found";
  static std::string_view rawValue(Microphone value);
  // Only one of the five raw values, exactly.
  static std::optional<Microphone> microphoneFromRawValue(std::string_view raw);

  virtual ~Permissions() = default;

  // Typing into other apps, or why it cannot work.
  virtual AccessibilityProbe::Trust accessibilityTrust() = 0;
  bool accessibilityGranted() { return accessibilityTrust() == AccessibilityProbe::Trust::trusted; }
  virtual Microphone microphone() = 0;
  // Called on the GUI thread when an answer read later may differ (a probe finished).
  virtual void setOnChange(std::function<void()> handler) = 0;
  // Asks for microphone access; `answered` runs on the GUI thread once the answer is in.
  virtual void requestMicrophoneAccess(std::function<void()> answered) = 0;
  // Opens the desktop's settings for "Privacy_Microphone" or "Privacy_Accessibility" from a
  // fixed table; any other anchor, or one the desktop has nothing for, opens nothing.
  virtual void openPrivacyPane(std::string_view anchor) = 0;
};

}  // namespace quorvel
