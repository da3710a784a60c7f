/*
 * Chooses a no-speech notice from hold time and peak level: short holds give none, a peak at or
 * above -60 dBFS gives sound without speech, and anything quieter gives silence.
 */
#include "app/dictation/no_speech_notice.h"

namespace quorvel {

std::optional<NoSpeechNotice> NoSpeechNotice::choose(double seconds, double peakDBFS,
                                                     const std::optional<MicrophoneView>& microphone) {
  if (!(seconds >= 1)) return std::nullopt;
  if (!(peakDBFS < -60)) return NoSpeechNotice{soundWithoutSpeech};
  if (!microphone || !microphone->device) return NoSpeechNotice{silence};
  // The built-in is suggested only when the system setting picked another device.
  const bool suggest = microphone->setting == QuorvelConfig::Microphone::system &&
                       microphone->builtInAvailable && !microphone->device->isBuiltIn;
  return NoSpeechNotice{silence, microphone->device->name, suggest};
}

}  // namespace quorvel
