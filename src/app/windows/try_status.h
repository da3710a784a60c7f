#pragma once

#include <QString>

#include "app/state/app_model.h"
#include "shared/hotkey.h"

namespace quorvel {

// The line under the try-it box: what to do next, the dictation while it records and is
// recognised, and success once the box holds text. Plain values: decided from the page's facts.
struct TryStatus {
  enum class Kind {
    notReady,     // "Allow access above first."
    listening,    // recording
    recognising,  // transcribing
    works,        // idle, paused or error with non-blank text: the success line
    instruction,  // idle, paused or error with a blank box: how to dictate
  };

  TryStatus() = delete;

  // In this order: not ready beats everything, then recording, then transcribing; otherwise
  // the box's text, trimmed of white space and line breaks at both ends, decides.
  static Kind decide(bool ready, AppModel::Dictation::Kind dictation, const QString& text);
  // The line's text in the user's language; the instruction names `hotkey`.
  static QString text(Kind kind, Hotkey hotkey);
};

}  // namespace quorvel
