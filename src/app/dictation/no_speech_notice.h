#pragma once

#include <optional>
#include <string>

#include "app/dictation/microphone_view.h"

namespace quorvel {

// Why a dictation of at least a second gave no text: the microphone sent silence, or sound in
// which nothing was recognised.
struct NoSpeechNotice {
  enum Kind { silence, soundWithoutSpeech };
  Kind kind;
  std::optional<std::string> name = std::nullopt;  // silence: the device used, when known (UTF-8)
  bool suggestBuiltIn = false;      // silence: switching to the built-in microphone may help

  // `seconds` the key was held, the capture's peak in dBFS (-120 when silent), the microphone
  // the capture used. None for a short tap.
  static std::optional<NoSpeechNotice> choose(double seconds, double peakDBFS,
                                              const std::optional<MicrophoneView>& microphone);
  friend bool operator==(const NoSpeechNotice&, const NoSpeechNotice&) = default;
};

}  // namespace quorvel
