#pragma once

#include <QString>

#include <string>

namespace quorvel {

// Why the microphone could not record: no device to open, or a failed step at the sound
// server with its error code.
struct AudioError {
  static constexpr const char* kDomain = "local.brenik.quorvel.audio";
  static constexpr const char* kServerDomain = "PulseAudio";

  std::string domain;
  int code = 0;
  std::string step;  // the server call that failed; empty for the no-microphone error

  // domain kDomain, code 1.
  static AudioError noMicrophone();
  // domain kServerDomain, the server's error code.
  static AudioError server(std::string step, int code);

  // For the user: "No microphone is available." or "The microphone could not be opened
  // (<step>: <code>)." through the text tables.
  QString localizedDescription() const;
  // The same in English, for the log.
  std::string description() const;

  friend bool operator==(const AudioError&, const AudioError&) = default;
};

}  // namespace quorvel
