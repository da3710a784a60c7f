#pragma once

#include <QString>
#include <functional>

#include "app/dictation/no_speech_notice.h"

namespace quorvel {

// The titles of the no-speech warnings. Every text is looked up as its English key first, then
// filled with the device's name.
struct MicrophoneCopy {
  // The HUD text.
  QString title(const NoSpeechNotice& notice) const;
  QString notificationTitle(const NoSpeechNotice& notice) const;

  // A device name as the texts show it: over 32 characters, the first 31 trimmed and "…".
  static QString shortName(const QString& name);

  std::function<QString(const char*)> localize;  // default: the app's tables
  MicrophoneCopy();
  explicit MicrophoneCopy(std::function<QString(const char*)> lookup) : localize(std::move(lookup)) {}
};

}  // namespace quorvel
