#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "app/audio/microphone_selection.h"
#include "shared/quorvel_config.h"

namespace quorvel {

// What the Recording tab shows and writes, as plain functions of the settings record: the
// hands-free start, the live-text delay, the maximum length in minutes, the slider step and
// the microphone note.
struct RecordingChoices {
  RecordingChoices() = delete;

  // The record stores the choice as `handsFree` and `handsFreeSingleTap`.
  enum class HandsFreeStart { doubleTap, singleTap, off };
  static constexpr std::array<HandsFreeStart, 3> allHandsFreeStarts() {
    return {HandsFreeStart::doubleTap, HandsFreeStart::singleTap, HandsFreeStart::off};
  }
  static HandsFreeStart handsFreeStart(const QuorvelConfig& config);
  // Choosing off keeps `handsFreeSingleTap`, so choosing single tap again restores it.
  static void setHandsFreeStart(QuorvelConfig& config, HandsFreeStart start);
  static const char* handsFreeTitle(HandsFreeStart start);
  static const char* handsFreeDetail(HandsFreeStart start);

  // Seconds before live text starts, or this for "Only at the end".
  static constexpr int onlyAtTheEnd = -1;
  static constexpr std::array<int, 3> liveTextPresets{0, 30, 60};
  static int liveTextAfter(const QuorvelConfig& config);
  // "Only at the end" keeps the stored delay.
  static void setLiveTextAfter(QuorvelConfig& config, int seconds);
  // The delay when it is none of the presets (and live text is on).
  static std::optional<int> customLiveTextAfter(const QuorvelConfig& config);

  static constexpr std::array<int, 6> lengthPresets{1, 2, 5, 10, 15, 30};
  static int minutes(const QuorvelConfig& config);
  static void setMinutes(QuorvelConfig& config, int minutes);
  // The presets, with the current value among them, ascending.
  static std::vector<int> lengthOptions(const QuorvelConfig& config);

  // Where a slider the user moved to `position` stores its value: the nearest multiple of 0.05
  // (halves away from zero), computed as the multiple times 0.05 in double precision.
  static double sliderValue(double position);

  // Back to the defaults of every key the Recording tab edits; the rest stays.
  static void restoreDefaults(QuorvelConfig& config);

  // Row 1's explanation, looked up and filled, to show verbatim.
  static QString microphoneNote(const std::optional<MicrophoneSelection>& selection);
  // The picker's title for the built-in choice (a key): it says so when the computer has none.
  static const char* builtInTitle(const std::optional<MicrophoneSelection>& selection);
};

}  // namespace quorvel
