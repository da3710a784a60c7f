#pragma once

#include <QString>
#include <optional>

#include "app/dictation/no_speech_notice.h"
#include "app/dictation/secure_input_blocker.h"

namespace quorvel {

struct MicrophoneCopy;
struct SecureInputCopy;

// What the recording controller tells the user on the pill and in the microphone notification.
// The failure reports are English keys: logged as they are, shown looked up.
struct RecordingCopy {
  // One pill message: its glyph, text, optional detail and how long it shows (none: it stays).
  struct Message {
    QString symbol;
    QString text;
    std::optional<QString> detail;
    std::optional<double> seconds;
  };

  static constexpr const char* keepsText = "I'll keep the text in the Quorvel menu";
  static constexpr const char* microphoneUnavailable = "The microphone is unavailable — check the connection";
  static constexpr const char* notRecognised = "Could not recognise — try again";
  static constexpr const char* engineUnavailable = "The speech engine is unavailable — nothing was recognised";
  static constexpr const char* restNotRecognised =
      "Could not recognise the rest — the beginning is typed and in the Quorvel menu";
  static constexpr const char* accessibilityNeeded = "Accessibility access needed";
  static constexpr const char* microphoneNeeded = "Microphone access needed";

  // A press while dictation is paused.
  static Message paused();
  // A failure report: `text` already looked up.
  static Message failure(const QString& text, const std::optional<QString>& detail);
  // Secure input during a capture: the text will go to the menu.
  static Message secureWarning(const SecureInputCopy& copy, const std::optional<SecureInputBlocker>& blocker);
  // Secure input refused the text.
  static Message secureNotTyped(const SecureInputCopy& copy, const std::optional<SecureInputBlocker>& blocker);
  static Message heldKeys();
  // The detail of a message about a run cut part-way: how many of the transcript's characters
  // were typed, and where the rest is.
  static QString typedPart(qsizetype typed, qsizetype total);
  static Message notTyped();
  // Live text: the finished transcript does not go on from what was typed.
  static Message textChanged();
  // The app or field the text was dictated into is no longer in front: nothing was typed.
  static Message targetChanged();
  // The focus left the app (`otherApp`) or the field part-way (live text: by the end).
  static Message focusMoved(bool otherApp);
  // Live text stopped as the focus left the app or the field; the recording goes on.
  static Message liveTextStopped(bool otherApp);
  // The no-speech warning, and the notification's body, for `notice`.
  static Message noSpeech(const NoSpeechNotice& notice, const MicrophoneCopy& copy);
  static QString notificationBody(const NoSpeechNotice& notice, const MicrophoneCopy& copy);
};

}  // namespace quorvel
