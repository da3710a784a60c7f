/*
 * Derives the status item's glyph, the text of its tooltip and menu header, the header dot's
 * palette role and the glyph's accessible name, all from one StatusFacts snapshot. iconState and
 * statusLine both look at the dictation state first and consult the app's readiness only when it
 * is idle. So recording, transcribing, paused or a dictation error always wins over a missing
 * permission or an engine problem.
 */
#include "app/tray/status_presentation.h"

#include "app/design/hotkey_names.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

// Where there is no X11 session at all, the generic line; otherwise what stands in the way.
QString accessibilityLine(AccessibilityProbe::Trust trust) {
  switch (trust) {
    case AccessibilityProbe::Trust::missingExtensions:
      return Localizer::tr("Dictation unavailable — the X server lacks XTEST or XInput 2.1");
    case AccessibilityProbe::Trust::connectionLost:
      return Localizer::tr("Dictation unavailable — the connection to the X server was lost");
    case AccessibilityProbe::Trust::hotkeyRefused:
      return Localizer::tr("Dictation unavailable — the X server refused the hotkey");
    case AccessibilityProbe::Trust::noDisplay:
    // noDisplay and trusted both fall through to the generic line; statusLine calls this only when
    // trust is not trusted.
    case AccessibilityProbe::Trust::trusted: break;
  }
  return Localizer::tr("Accessibility access needed");
}

}  // namespace

StatusFacts StatusFacts::of(const AppModel& model, Hotkey hotkey) {
  return {model.dictation().get(), model.engineStatus().get(), model.accessibilityTrust().get(),
          model.microphone().get(), hotkey};
}

IconState StatusPresentation::iconState(const StatusFacts& facts) {
  using Kind = AppModel::Dictation::Kind;
  switch (facts.dictation.kind()) {
    case Kind::recording: return IconState::recording;
    case Kind::transcribing: return IconState::processing;
    case Kind::paused: return IconState::paused;
    case Kind::error: return IconState::error;
    case Kind::idle: break;
  }
  // With dictation idle, any one of a failed engine, missing accessibility or a microphone that is
  // not authorized shows the error glyph; an unknown microphone counts too, since it is not
  // authorized.
  if (facts.engineStatus.kind() == AppModel::EngineStatus::Kind::failed || !facts.accessibilityGranted() ||
      facts.microphone != Permissions::Microphone::authorized) {
    return IconState::error;
  }
  return IconState::idle;
}

QString StatusPresentation::statusLine(const StatusFacts& facts) {
  using Kind = AppModel::Dictation::Kind;
  switch (facts.dictation.kind()) {
    case Kind::error: return QString::fromStdString(facts.dictation.message());
    case Kind::recording: return Localizer::tr("Recording…");
    case Kind::transcribing: return Localizer::tr("Transcribing…");
    case Kind::paused: return Localizer::tr("Dictation paused");
    case Kind::idle: break;
  }
  // Checked in this order: sound server, microphone, accessibility, engine. For example, with the
  // microphone denied and the engine starting, the line reads "Microphone access needed".
  if (facts.microphone == Permissions::Microphone::unknown) return Localizer::tr(Permissions::noSoundServerText);
  if (facts.microphone != Permissions::Microphone::authorized) return Localizer::tr("Microphone access needed");
  if (!facts.accessibilityGranted()) return accessibilityLine(facts.accessibility);
  switch (facts.engineStatus.kind()) {
    case AppModel::EngineStatus::Kind::starting: return Localizer::tr("Starting the speech engine…");
    case AppModel::EngineStatus::Kind::ready:
      return Localizer::format("Ready to dictate — hold %@", {HotkeyNames::localizedObject(facts.hotkey)});
    case AppModel::EngineStatus::Kind::failed: break;
  }
  // Reached only for a failed engine, whose own message becomes the line.
  return QString::fromStdString(facts.engineStatus.message());
}

DotRole StatusPresentation::dot(IconState state) {
  switch (state) {
    case IconState::idle: return DotRole::success;
    case IconState::recording: return DotRole::record;
    case IconState::error: return DotRole::warning;
    case IconState::processing:
    case IconState::paused: break;
  }
  return DotRole::text3;
}

QString StatusPresentation::description(IconState state) {
  switch (state) {
    // The idle name is the bare app name and is not looked up for translation.
    case IconState::idle: return QStringLiteral("Quorvel");
    case IconState::recording: return Localizer::tr("Quorvel — recording");
    case IconState::processing: return Localizer::tr("Quorvel — transcribing");
    case IconState::error: return Localizer::tr("Quorvel — needs attention");
    case IconState::paused: break;
  }
  return Localizer::tr("Quorvel — paused");
}

}  // namespace quorvel
