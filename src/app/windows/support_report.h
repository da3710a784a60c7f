#pragma once

#include <optional>
#include <string>

#include <QString>

#include "app/audio/microphone_selection.h"

namespace quorvel {

class AppModel;

// The plain-English report a user pastes into a support request: versions, permissions, the
// microphone choice, the login item, the engine state and the model set it runs. It never holds dictated text, the
// microphone's name or the path of the user's home folder.
class SupportReport {
 public:
  SupportReport() = delete;

  // Seven lines, or eight with the app's last error, joined by line feeds without a final one.
  // `loginItem` is the login item's one-line status.
  static QString build(const AppModel& model, const std::optional<MicrophoneSelection>& microphone,
                       const QString& loginItem);
  // "microphone device: <built-in|external|none> (setting: <builtIn|system|unknown>[, fallback: <case>])".
  static std::string microphoneLine(const std::optional<MicrophoneSelection>& microphone);
  // The terminal command that follows the app's log in the journal; shown and copied, never run.
  static const std::string& logCommand();
  // The log command for `subsystem`; an identifier with other characters than letters, digits,
  // dots and dashes is replaced by the local one, so that nothing reaches the shell.
  static std::string logCommandFor(const std::string& subsystem);
};

}  // namespace quorvel
