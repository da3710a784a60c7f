/*
 * Picks the status line's kind from readiness, the dictation state and the box's text, and gives
 * each kind its localised line.
 */
#include "app/windows/try_status.h"

#include "app/design/hotkey_names.h"
#include "app/support/localizer.h"

namespace quorvel {

TryStatus::Kind TryStatus::decide(bool ready, AppModel::Dictation::Kind dictation, const QString& text) {
  if (!ready) return Kind::notReady;
  switch (dictation) {
    case AppModel::Dictation::Kind::recording: return Kind::listening;
    case AppModel::Dictation::Kind::transcribing: return Kind::recognising;
    case AppModel::Dictation::Kind::idle:
    case AppModel::Dictation::Kind::paused:
    // Idle, paused and error fall through to the text check.
    case AppModel::Dictation::Kind::error: break;
  }
  // A box holding only spaces and line breaks counts as blank and gives the instruction.
  return text.trimmed().isEmpty() ? Kind::instruction : Kind::works;
}

QString TryStatus::text(Kind kind, Hotkey hotkey) {
  switch (kind) {
    case Kind::notReady: return Localizer::tr("Allow access above first.");
    case Kind::listening: return Localizer::tr("Listening… release when you are done.");
    case Kind::recognising: return Localizer::tr("Recognising…");
    case Kind::works: return Localizer::tr("It works. The same in any app.");
    case Kind::instruction:
      return Localizer::format("Click into the box, hold %@ and say something.", {HotkeyNames::localizedObject(hotkey)});
  }
  // Only a value outside the listed kinds gets here, and it gives an empty line.
  return {};
}

}  // namespace quorvel
