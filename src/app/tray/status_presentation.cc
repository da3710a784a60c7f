#include "app/tray/status_presentation.h"

#include "app/design/hotkey_names.h"
#include "app/support/localizer.h"

namespace quorvel {

StatusFacts StatusFacts::of(const AppModel& model, Hotkey hotkey) {
  return {model.dictation().get(), model.engineStatus().get(), model.accessibilityGranted().get(),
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
  if (facts.engineStatus.kind() == AppModel::EngineStatus::Kind::failed || !facts.accessibilityGranted ||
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
  if (facts.microphone == Permissions::Microphone::unknown) return Localizer::tr(Permissions::noSoundServerText);
  if (facts.microphone != Permissions::Microphone::authorized) return Localizer::tr("Microphone access needed");
  if (!facts.accessibilityGranted) return Localizer::tr("Accessibility access needed");
  switch (facts.engineStatus.kind()) {
    case AppModel::EngineStatus::Kind::starting: return Localizer::tr("Starting the speech engine…");
    case AppModel::EngineStatus::Kind::ready:
      return Localizer::format("Ready to dictate — hold %@", {HotkeyNames::localizedObject(facts.hotkey)});
    case AppModel::EngineStatus::Kind::failed: break;
  }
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
    case IconState::idle: return QStringLiteral("Quorvel");
    case IconState::recording: return Localizer::tr("Quorvel — recording");
    case IconState::processing: return Localizer::tr("Quorvel — transcribing");
    case IconState::error: return Localizer::tr("Quorvel — needs attention");
    case IconState::paused: break;
  }
  return Localizer::tr("Quorvel — paused");
}

}  // namespace quorvel
