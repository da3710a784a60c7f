/*
 * Builds the pill messages and the no-speech notification bodies the recording controller shows.
 * Each message pairs a glyph and a text with an optional detail and an optional duration. Messages
 * with no duration (the secure warning and the live-text stop) stay until something replaces them.
 * Texts are looked up through the localizer here, or through the copy objects passed in; `failure`
 * takes text already looked up.
 */
#include "app/dictation/recording_copy.h"

#include "app/dictation/microphone_copy.h"
#include "app/dictation/secure_input_copy.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

// Display seconds: 5 for general messages, 2 for the paused note, and 4 for failures and held
// keys.
constexpr double kMessageSeconds = 5;
constexpr double kPausedSeconds = 2;
constexpr double kFailureSeconds = 4;
constexpr double kHeldKeysSeconds = 4;
const QString kFailureSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString kLockSymbol = QStringLiteral("lock.fill");

// A looked-up text with no detail, shown for the general duration.
RecordingCopy::Message timed(const QString& symbol, const char* text) {
  return {symbol, Localizer::tr(text), std::nullopt, kMessageSeconds};
}

}  // namespace

RecordingCopy::Message RecordingCopy::paused() {
  return {QStringLiteral("hand.raised.fill"), Localizer::tr("Dictation paused"), std::nullopt, kPausedSeconds};
}

RecordingCopy::Message RecordingCopy::failure(const QString& text, const std::optional<QString>& detail) {
  // `text` is used as given; the caller has looked it up.
  return {kFailureSymbol, text, detail, kFailureSeconds};
}

RecordingCopy::Message RecordingCopy::secureWarning(const SecureInputCopy& copy,
                                                    const std::optional<SecureInputBlocker>& blocker) {
  // The title depends on the blocker, and the detail says the text goes to the menu. With no
  // duration, it stays while the recording lasts.
  return {kLockSymbol, copy.title(blocker), copy.localize(keepsText), std::nullopt};
}

RecordingCopy::Message RecordingCopy::secureNotTyped(const SecureInputCopy& copy,
                                                     const std::optional<SecureInputBlocker>& blocker) {
  return {kLockSymbol, copy.notTyped(blocker), std::nullopt, kMessageSeconds};
}

RecordingCopy::Message RecordingCopy::heldKeys() {
  return {QStringLiteral("keyboard"), Localizer::tr("Held keys got in the way — the text is in the Quorvel menu"),
          std::nullopt, kHeldKeysSeconds};
}

QString RecordingCopy::typedPart(qsizetype typed, qsizetype total) {
  // Both counts are passed as decimal strings: 40 typed of 120 fill the two places in order.
  return Localizer::format("%lld of %lld characters typed — Copy Rest of Transcript in the Quorvel menu",
                           {QString::number(typed), QString::number(total)});
}

RecordingCopy::Message RecordingCopy::notTyped() {
  return timed(kFailureSymbol, "Could not type the text — it is in the Quorvel menu");
}

RecordingCopy::Message RecordingCopy::textChanged() {
  return timed(kFailureSymbol,
               "The recognised text changed after it was typed — the rest of the text is in the Quorvel menu");
}

RecordingCopy::Message RecordingCopy::targetChanged() {
  return timed(QStringLiteral("macwindow"),
               "Another window or text field has the focus — the text is in the Quorvel menu");
}

RecordingCopy::Message RecordingCopy::focusMoved(bool otherApp) {
  // `otherApp` chooses between the window text and the field text.
  return timed(QStringLiteral("macwindow"),
               otherApp ? "Another window is in front — the rest of the text is in the Quorvel menu"
                        : "Another text field has the focus — the rest of the text is in the Quorvel menu");
}

RecordingCopy::Message RecordingCopy::liveTextStopped(bool otherApp) {
  // The heading and the detail are both looked up here. With no duration, it stays until the
  // recording ends.
  return {QStringLiteral("macwindow"),
          Localizer::tr(otherApp ? "Another window is in front — live text stopped"
                                 : "Another text field has the focus — live text stopped"),
          Localizer::tr("Still recording — the rest goes to the Quorvel menu unless the field has the focus again at "
                        "the end"),
          std::nullopt};
}

RecordingCopy::Message RecordingCopy::noSpeech(const NoSpeechNotice& notice, const MicrophoneCopy& copy) {
  const QString title = copy.title(notice);
  // Sound without speech gets the waveform glyph and no detail. Silence gets the crossed-out
  // microphone and a hint: the built-in microphone when suggested, otherwise the system settings.
  if (notice.kind == NoSpeechNotice::soundWithoutSpeech) {
    return {QStringLiteral("waveform"), title, std::nullopt, kMessageSeconds};
  }
  const char* detail = notice.suggestBuiltIn ? "Switch to the built-in microphone: Settings → Recording"
                                             : "Check the microphone in the macOS settings";
  return {QStringLiteral("mic.slash.fill"), title, copy.localize(detail), kMessageSeconds};
}

QString RecordingCopy::notificationBody(const NoSpeechNotice& notice, const MicrophoneCopy& copy) {
  // Three texts: sound without speech, silence with the built-in microphone suggested, and silence
  // otherwise.
  if (notice.kind == NoSpeechNotice::soundWithoutSpeech) {
    return copy.localize(
        "Three dictations in a row had no speech. Speak closer to the microphone or louder, and check that the "
        "right microphone is chosen: Quorvel Settings → Recording.");
  }
  if (notice.suggestBuiltIn) {
    return copy.localize(
        "Three dictations in a row had no sound. Switch to the built-in microphone: Quorvel Settings → Recording. "
        "Or choose another input: System Settings → Sound → Input.");
  }
  return copy.localize(
      "Three dictations in a row had no sound. Check the input: System Settings → Sound → Input — the level should "
      "move while you speak.");
}

}  // namespace quorvel
