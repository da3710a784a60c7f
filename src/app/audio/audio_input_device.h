#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// One input device the system offers (a PulseAudio source that is no monitor).
struct AudioInputDevice {
  std::uint32_t id = 0;      // the server's source index; a replugged device gets a new one
  std::string name;          // description, or "Audio device <id>" when it has none
  bool isBuiltIn = false;    // part of the computer, as the server says (not by its bus)
  bool isInternalMicrophone = false;  // the computer's own microphone
  std::string source;        // the server's source name, to connect the stream

  friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

}  // namespace quorvel
