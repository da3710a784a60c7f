/*
 * Chooses an input device from a list for a setting, with no side effects. builtInCandidates keeps
 * the computer's own inputs, dropping the internal microphone when the lid is closed, and orders
 * them; select takes the first candidate, or the system default when the setting asks for it or no
 * candidate is left, and records why.
 */
#include "app/audio/microphone_choice.h"

#include <algorithm>
#include <vector>

namespace quorvel {

std::string_view MicrophoneSelection::caseName(Fallback fallback) {
  return fallback == Fallback::noBuiltIn ? "noBuiltIn" : "lidClosed";
}

namespace {

// Example: an internal microphone with id 7 and a built-in line input with id 3 set as default
// give 7 then 3; with the lid closed only 3 remains. The id tiebreak makes the order the same for
// any input order.
std::vector<AudioInputDevice> builtInCandidates(std::span<const AudioInputDevice> inputs,
                                                std::optional<std::uint32_t> systemDefault, bool lidClosed) {
  std::vector<AudioInputDevice> candidates;
  for (const AudioInputDevice& d : inputs) {
    if (d.isBuiltIn && !(lidClosed && d.isInternalMicrophone)) candidates.push_back(d);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const AudioInputDevice& a, const AudioInputDevice& b) {
    if (a.isInternalMicrophone != b.isInternalMicrophone) return a.isInternalMicrophone;
    if (systemDefault) {
      const bool aDefault = a.id == *systemDefault;
      const bool bDefault = b.id == *systemDefault;
      if (aDefault != bDefault) return aDefault;
    }
    return a.id < b.id;
  });
  return candidates;
}

}  // namespace

MicrophoneSelection MicrophoneChoice::select(QuorvelConfig::Microphone setting,
                                             std::span<const AudioInputDevice> inputs,
                                             std::optional<std::uint32_t> systemDefault, bool lidClosed) {
  const std::vector<AudioInputDevice> candidates = builtInCandidates(inputs, systemDefault, lidClosed);
  std::optional<AudioInputDevice> systemDevice;
  if (systemDefault) {
    const auto found = std::find_if(inputs.begin(), inputs.end(),
                                    [&](const AudioInputDevice& d) { return d.id == *systemDefault; });
    if (found != inputs.end()) systemDevice = *found;
  }
  MicrophoneSelection selection;
  selection.setting = setting;
  selection.lidClosed = lidClosed;
  selection.builtInAvailable = !candidates.empty();
  // The system setting never records a fallback, and finds no device when the default is missing
  // from the list.
  if (setting == QuorvelConfig::Microphone::system) {
    selection.device = systemDevice;
  } else if (!candidates.empty()) {
    selection.device = candidates.front();
  } else {
    selection.device = systemDevice;
    // lidClosed only when the lid shut an internal microphone that exists; otherwise noBuiltIn.
    const bool internalShut = lidClosed && std::any_of(inputs.begin(), inputs.end(), [](const AudioInputDevice& d) {
                                return d.isBuiltIn && d.isInternalMicrophone;
                              });
    selection.fallback = internalShut ? MicrophoneSelection::Fallback::lidClosed
                                      : MicrophoneSelection::Fallback::noBuiltIn;
  }
  return selection;
}

}  // namespace quorvel
