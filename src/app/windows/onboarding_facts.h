#pragma once

#include <optional>
#include <string>

#include "app/state/permissions.h"
#include "shared/hotkey.h"

namespace quorvel {

class AppModel;
struct QuorvelConfig;

// What the onboarding page shows, read from the model and the settings at one moment, and the
// page's decisions drawn from it. Plain values: no widgets, no clock.
struct OnboardingFacts {
  Permissions::Microphone microphone = Permissions::Microphone::unknown;
  bool accessibilityGranted = false;
  // The display name of a running dictation app that listens to the same key.
  std::optional<std::string> conflictingApp;
  Hotkey hotkey = Hotkey::rightCommand;
  bool handsFree = true;
  bool handsFreeSingleTap = false;

  static OnboardingFacts of(const AppModel& model, const QuorvelConfig& config);

  // What the microphone row offers while access is missing: with no sound server there is
  // nothing to allow, only to look again.
  enum class MicrophoneAction { allow, openSettings, checkAgain };

  // Both permissions granted: "Done" works, the try-it box takes input.
  bool ready() const;
  bool microphoneGranted() const { return microphone == Permissions::Microphone::authorized; }
  // "Allow" only while the user was never asked.
  MicrophoneAction microphoneAction() const;
  // The banner that offers the other key: a conflicting app and the right Super key.
  bool showsConflict() const;

  // Text keys, none (nullptr) when the page shows nothing there.
  const char* footerCaption() const;
  const char* handsFreeHint() const;
  const char* microphoneDetail() const;
  const char* accessibilityDetail() const;
};

}  // namespace quorvel
