/*
 * Records a settings change as the target values and one bit per scalar field that differs, and
 * replays it onto other settings. between compares each field in kFields and splits the paste-mode
 * app lists into added and removed entries. applyTo copies only the flagged fields and edits the
 * app list by those entries, unless the change sets the whole list.
 */
#include "app/state/config_change.h"

#include <algorithm>
#include <tuple>

namespace quorvel {
namespace {

// A field's position in this tuple is its bit in set_, so adding a field also needs kScalarFields
// raised, which between's static_assert checks.
constexpr auto kFields = std::tuple(
    &QuorvelConfig::version, &QuorvelConfig::hotkey, &QuorvelConfig::minHoldSeconds, &QuorvelConfig::tailSeconds,
    &QuorvelConfig::maxSeconds, &QuorvelConfig::autoSpace, &QuorvelConfig::sounds, &QuorvelConfig::hud,
    &QuorvelConfig::lowLatencyMic, &QuorvelConfig::microphone, &QuorvelConfig::insertMode,
    &QuorvelConfig::keepLastTranscriptMinutes, &QuorvelConfig::smartSpacing, &QuorvelConfig::handsFree,
    &QuorvelConfig::handsFreeSingleTap, &QuorvelConfig::doubleTapSeconds, &QuorvelConfig::handsFreeMaxSeconds,
    &QuorvelConfig::liveText, &QuorvelConfig::liveTextAfterSeconds);

// Calls `visit(index, field)` for each field of kFields, in order.
template <typename Visit>
void forEachField(Visit&& visit) {
  std::apply(
      [&](auto... fields) {
        // The comma fold runs left to right, so index matches each field's position in kFields.
        std::size_t index = 0;
        (visit(index++, fields), ...);
      },
      kFields);
}

bool holds(const std::vector<std::string>& list, const std::string& entry) {
  return std::ranges::find(list, entry) != list.end();
}

// The entries of `from` that `other` lacks, each once, in `from`'s order.
std::vector<std::string> missingFrom(const std::vector<std::string>& from, const std::vector<std::string>& other) {
  std::vector<std::string> missing;
  for (const std::string& entry : from) {
    // Duplicates collapse: from {a, a, b} against {b} gives {a}.
    if (!holds(other, entry) && !holds(missing, entry)) missing.push_back(entry);
  }
  return missing;
}

}  // namespace

ConfigChange ConfigChange::between(const QuorvelConfig& before, const QuorvelConfig& after) {
  static_assert(std::tuple_size_v<decltype(kFields)> == kScalarFields);
  ConfigChange change;
  change.values_ = after;
  forEachField([&](std::size_t index, auto field) { change.set_[index] = !(before.*field == after.*field); });
  change.addedApps_ = missingFrom(after.pasteModeApps, before.pasteModeApps);
  change.removedApps_ = missingFrom(before.pasteModeApps, after.pasteModeApps);
  // Replays the entry diff on before to test it. For before {a, b} and after {b, a} nothing is
  // added or removed, so the probe stays {a, b} and the whole list is set instead.
  QuorvelConfig probe = before;
  change.applyTo(probe);
  change.wholeAppList_ = probe.pasteModeApps != after.pasteModeApps;
  return change;
}

ConfigChange ConfigChange::toAll(const QuorvelConfig& config) {
  ConfigChange change;
  change.values_ = config;
  change.set_.set();
  change.wholeAppList_ = true;
  return change;
}

void ConfigChange::applyTo(QuorvelConfig& config) const {
  forEachField([&](std::size_t index, auto field) {
    if (set_[index]) config.*field = values_.*field;
  });
  if (wholeAppList_) {
    config.pasteModeApps = values_.pasteModeApps;
    return;
  }
  // Drops every copy of a removed entry, then appends the added entries that are not already
  // present, keeping an app added by hand meanwhile.
  std::erase_if(config.pasteModeApps, [&](const std::string& entry) { return holds(removedApps_, entry); });
  for (const std::string& entry : addedApps_) {
    if (!holds(config.pasteModeApps, entry)) config.pasteModeApps.push_back(entry);
  }
}

}  // namespace quorvel
