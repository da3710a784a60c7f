/*
 * Maps the settings record to and from the choices the Recording tab shows. Each getter reads one
 * or two fields into a choice value, and each setter writes them back so that the getter returns
 * the same choice. Titles and details come back as untranslated keys for the caller to look up,
 * while the microphone note comes back already translated and filled.
 */
#include "app/windows/recording_choices.h"

#include <algorithm>
#include <cmath>

#include "app/support/localizer.h"

namespace quorvel {

RecordingChoices::HandsFreeStart RecordingChoices::handsFreeStart(const QuorvelConfig& config) {
  if (!config.handsFree) return HandsFreeStart::off;
  // HandsFreeSingleTap is read only while hands-free is on: handsFree true with handsFreeSingleTap
  // false gives doubleTap.
  return config.handsFreeSingleTap ? HandsFreeStart::singleTap : HandsFreeStart::doubleTap;
}

void RecordingChoices::setHandsFreeStart(QuorvelConfig& config, HandsFreeStart start) {
  config.handsFree = start != HandsFreeStart::off;
  if (start == HandsFreeStart::singleTap) config.handsFreeSingleTap = true;
  if (start == HandsFreeStart::doubleTap) config.handsFreeSingleTap = false;
}

const char* RecordingChoices::handsFreeTitle(HandsFreeStart start) {
  switch (start) {
    case HandsFreeStart::doubleTap: return "Double tap";
    case HandsFreeStart::singleTap: return "Single tap";
    case HandsFreeStart::off: return "Off (hands-free)";
  }
  // Reached only for a value outside the enum, which then gets the first choice's title.
  return "Double tap";
}

const char* RecordingChoices::handsFreeDetail(HandsFreeStart start) {
  switch (start) {
    case HandsFreeStart::doubleTap:
      return "Tap the key twice quickly and speak without holding it. One more tap finishes and types the text.";
    case HandsFreeStart::singleTap:
      return "Tap the key once and speak without holding it; one more tap finishes. Hold the key to dictate as "
             "usual. A quick shortcut with this key also starts a recording.";
    case HandsFreeStart::off: return "Only while you hold the key.";
  }
  return "";
}

int RecordingChoices::liveTextAfter(const QuorvelConfig& config) {
  if (!config.liveText) return onlyAtTheEnd;
  // The parser keeps the value within 0…600, so the conversion cannot overflow.
  return static_cast<int>(std::trunc(config.liveTextAfterSeconds));
}

void RecordingChoices::setLiveTextAfter(QuorvelConfig& config, int seconds) {
  if (seconds == onlyAtTheEnd) {
    config.liveText = false;
    return;
  }
  config.liveText = true;
  // The whole seconds are stored as a double, so reading them back truncates nothing.
  config.liveTextAfterSeconds = seconds;
}

std::optional<int> RecordingChoices::customLiveTextAfter(const QuorvelConfig& config) {
  const int after = liveTextAfter(config);
  // Example: 45 is none of 0, 30 or 60, so it is returned and the tab adds it as an extra choice;
  // 30, or live text off, returns none.
  if (after == onlyAtTheEnd || std::ranges::find(liveTextPresets, after) != liveTextPresets.end()) return std::nullopt;
  return after;
}

// Truncates toward zero: a maxSeconds of 150 gives 2, so a value between presets shows as the
// whole minute below it.
int RecordingChoices::minutes(const QuorvelConfig& config) { return static_cast<int>(std::trunc(config.maxSeconds / 60)); }

// Stores whole minutes only: 2 becomes 120.0 seconds.
void RecordingChoices::setMinutes(QuorvelConfig& config, int minutes) { config.maxSeconds = minutes * 60.0; }

std::vector<int> RecordingChoices::lengthOptions(const QuorvelConfig& config) {
  std::vector<int> options(lengthPresets.begin(), lengthPresets.end());
  const int current = minutes(config);
  // Example: a stored 150 s gives 2, already a preset, so the list stays six long; 1200 s gives
  // 20, which the sort places between 15 and 30.
  if (std::ranges::find(options, current) == options.end()) {
    options.push_back(current);
    std::ranges::sort(options);
  }
  return options;
}

// Example: 0.23 / 0.05 = 4.6 rounds to 5, so the result is 5 × 0.05, about 0.25.
double RecordingChoices::sliderValue(double position) { return std::round(position / 0.05) * 0.05; }

void RecordingChoices::restoreDefaults(QuorvelConfig& config) {
  // A default-constructed record supplies the values. Only the fields listed here are copied, so
  // other settings, such as the paste-mode apps, keep their values.
  const QuorvelConfig defaults;
  config.minHoldSeconds = defaults.minHoldSeconds;
  config.tailSeconds = defaults.tailSeconds;
  config.maxSeconds = defaults.maxSeconds;
  config.lowLatencyMic = defaults.lowLatencyMic;
  config.microphone = defaults.microphone;
  config.handsFree = defaults.handsFree;
  config.handsFreeSingleTap = defaults.handsFreeSingleTap;
  config.liveText = defaults.liveText;
  config.liveTextAfterSeconds = defaults.liveTextAfterSeconds;
}

QString RecordingChoices::microphoneNote(const std::optional<MicrophoneSelection>& selection) {
  // With nothing to record from, advice on which microphone to choose would mislead.
  if (selection && !selection->device) return Localizer::tr("No microphone found");
  // The fallback note needs both the built-in setting and a reported fallback. The device is
  // non-null here because the check above already returned for a missing one.
  if (selection && selection->setting == QuorvelConfig::Microphone::builtIn && selection->fallback) {
    const QString name = QString::fromStdString(selection->device->name);
    if (*selection->fallback == MicrophoneSelection::Fallback::lidClosed) {
      return Localizer::format(
          "The lid is closed, so the built-in microphone is off. Using the one set in macOS: %@", {name});
    }
    return Localizer::format("This Mac has no built-in microphone — using the one set in macOS: %@", {name});
  }
  // With no selection, the system setting, or no fallback, the general advice is shown.
  return Localizer::tr("The built-in one keeps headphones out of headset mode, so their sound stays good.");
}

const char* RecordingChoices::builtInTitle(const std::optional<MicrophoneSelection>& selection) {
  // With the lid closed there is one, only switched off.
  const bool none = selection && !selection->builtInAvailable && !selection->lidClosed &&
                    selection->fallback != MicrophoneSelection::Fallback::lidClosed;
  // "None found" appears only when a selection exists, the built-in microphone is unavailable, and
  // neither a closed lid nor a lid-closed fallback explains that; with no selection the plain
  // title is used.
  return none ? "The Mac's built-in microphone — none found" : "The Mac's built-in microphone";
}

}  // namespace quorvel
