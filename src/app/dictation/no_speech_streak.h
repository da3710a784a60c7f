#pragma once

#include <optional>

#include "app/dictation/microphone_view.h"

namespace quorvel {

// Counts empty dictations in a row on one microphone: at three the HUD warns and, once per
// streak, a notification goes out. A gap of more than ten minutes, another microphone or a
// dictation with text starts over. Times are wall-clock seconds. A plain value.
struct NoSpeechStreak {
  struct Action {
    bool warn = false;      // show the warning in the HUD
    bool notify = false;    // post the notification now
    bool withdraw = false;  // remove the one posted for an earlier streak
    friend bool operator==(const Action&, const Action&) = default;
  };

  // An empty dictation held `seconds`.
  Action empty(double seconds, double now, const MicrophoneKey& microphone);
  Action microphoneChanged(const MicrophoneKey& key);
  // A dictation gave text; the microphone stays.
  void clear();

  int count = 0;
  bool notified = false;
  std::optional<double> lastAttempt;
  std::optional<MicrophoneKey> microphone;

  friend bool operator==(const NoSpeechStreak&, const NoSpeechStreak&) = default;
};

}  // namespace quorvel
