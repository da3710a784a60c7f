#pragma once

#include <QString>
#include <optional>

#include "app/dictation/hotkey_state_machine.h"

namespace quorvel {

// How one dictation ended, handed to the recording controller's `onFinished` hook. `text` is the
// text concerned (for `failed`, a short reason); `reason` is set only for `cancelled`.
struct RecordingOutcome {
  enum class Kind { typed, pasted, cancelled, secureInput, targetMismatch, modifiersHeld, failed, noSpeech };

  Kind kind;
  QString text;
  std::optional<HotkeyStateMachine::CancelReason> reason;

  static RecordingOutcome typed(QString text) { return {Kind::typed, std::move(text), {}}; }
  static RecordingOutcome pasted(QString text) { return {Kind::pasted, std::move(text), {}}; }
  static RecordingOutcome cancelled(HotkeyStateMachine::CancelReason why) { return {Kind::cancelled, {}, why}; }
  static RecordingOutcome secureInput(QString text) { return {Kind::secureInput, std::move(text), {}}; }
  static RecordingOutcome targetMismatch(QString text) { return {Kind::targetMismatch, std::move(text), {}}; }
  static RecordingOutcome modifiersHeld(QString text) { return {Kind::modifiersHeld, std::move(text), {}}; }
  static RecordingOutcome failed(QString why) { return {Kind::failed, std::move(why), {}}; }
  static RecordingOutcome noSpeech() { return {Kind::noSpeech, {}, {}}; }

  friend bool operator==(const RecordingOutcome&, const RecordingOutcome&) = default;
};

}  // namespace quorvel
