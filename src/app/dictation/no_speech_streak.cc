/*
 * Keeps the per-microphone count of empty dictations; `empty` and `microphoneChanged` reset the
 * streak on a long gap or a new microphone and report whether the earlier notification must go.
 */
#include "app/dictation/no_speech_streak.h"

namespace quorvel {
namespace {

constexpr double kStreakGap = 600;
constexpr int kWarnAt = 3;

}  // namespace

void NoSpeechStreak::clear() {
  count = 0;
  notified = false;
  lastAttempt.reset();
}

NoSpeechStreak::Action NoSpeechStreak::empty(double seconds, double now, const MicrophoneKey& key) {
  if (!(seconds >= 1)) return {};
  Action action;
  // A streak that ends takes its notification with it: nothing else would remove it.
  if (lastAttempt && now - *lastAttempt > kStreakGap) {
    action.withdraw = notified;
    clear();
  }
  if (!microphone || *microphone != key) {
    action.withdraw = action.withdraw || notified;
    clear();
    microphone = key;
  }
  ++count;
  lastAttempt = now;
  // The third empty dictation in a row warns and notifies; the fourth and later only warn, since
  // `notified` stays set.
  if (count < kWarnAt) return action;
  action.warn = true;
  if (!notified) {
    notified = true;
    action.notify = true;
  }
  return action;
}

NoSpeechStreak::Action NoSpeechStreak::microphoneChanged(const MicrophoneKey& key) {
  if (microphone && *microphone == key) return {};
  // The first key ever seen also lands here; `notified` is false then, so nothing is withdrawn.
  Action action{.withdraw = notified};
  clear();
  microphone = key;
  return action;
}

}  // namespace quorvel
