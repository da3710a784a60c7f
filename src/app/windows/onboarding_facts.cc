/*
 * Takes one reading of the model's permission and conflict values and of the hotkey and hands-free
 * settings, then answers every question the onboarding page asks from that copy alone. The page's
 * texts, buttons and banner within one refresh therefore all agree with one another, even if the
 * model changes in the middle.
 */
#include "app/windows/onboarding_facts.h"

#include "app/state/app_model.h"
#include "shared/quorvel_config.h"

namespace quorvel {

OnboardingFacts OnboardingFacts::of(const AppModel& model, const QuorvelConfig& config) {
  return {.microphone = model.microphone().get(),
          .accessibilityGranted = model.accessibilityGranted().get(),
          .conflictingApp = model.conflictingApp().get(),
          .hotkey = config.hotkey,
          .handsFree = config.handsFree,
          .handsFreeSingleTap = config.handsFreeSingleTap};
}

bool OnboardingFacts::ready() const { return microphoneGranted() && accessibilityGranted; }

OnboardingFacts::MicrophoneAction OnboardingFacts::microphoneAction() const {
  switch (microphone) {
    // A user who was never asked can be asked; with no sound server there is nothing to grant, so
    // the only useful step is to look again.
    case Permissions::Microphone::notDetermined: return MicrophoneAction::allow;
    case Permissions::Microphone::unknown: return MicrophoneAction::checkAgain;
    // Every other state falls here, authorized among them.
    default: return MicrophoneAction::openSettings;
  }
}

// A conflicting app is not enough on its own: once the hotkey is anything but rightCommand (after
// switching to rightOption, say), the banner goes away.
bool OnboardingFacts::showsConflict() const { return conflictingApp.has_value() && hotkey == Hotkey::rightCommand; }

const char* OnboardingFacts::footerCaption() const {
  return ready() ? nullptr : "Allow the microphone and Accessibility to continue.";
}

const char* OnboardingFacts::handsFreeHint() const {
  // With hands-free off there is no hint; otherwise the single-tap setting picks between the
  // one-tap and two-tap wording.
  if (!handsFree) return nullptr;
  return handsFreeSingleTap ? "For a long text, tap the key once and speak without holding it; one more tap finishes."
                            : "For a long text, tap the key twice and speak without holding it; one more tap finishes.";
}

const char* OnboardingFacts::microphoneDetail() const {
  // Only the unknown state swaps in the no-sound-server text; every other state keeps the
  // recording note.
  return microphone == Permissions::Microphone::unknown ? Permissions::noSoundServerText : "Listens only while recording.";
}

const char* OnboardingFacts::accessibilityDetail() const {
  return accessibilityGranted
             ? "To type the dictated text in other apps."
             : "To type the dictated text in other apps. macOS calls it “controlling the computer” — Quorvel only types "
               "your text. System Settings will open: switch Quorvel on in the list and come back.";
}

}  // namespace quorvel
