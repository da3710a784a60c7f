/*
 * Tracks a held-keycode bitmap restricted to modifier keys, plus the Caps Lock state. seed sets
 * that state from a snapshot. keyEvent updates it per event and returns the new flag word only
 * when the word changed. expectInjected queues events that a matching XTest event later consumes
 * instead of updating state.
 */
#include "platform/x11/modifier_translator.h"

namespace quorvel {

void ModifierTranslator::seed(const HeldKeycodes& held, bool capsLocked) {
  held_ = {};
  // Only the bits of the nine modifier keycodes are copied. All others start cleared.
  for (const ModifierKey& k : modifierKeys())
    held_[k.xKeycode / 8] |= held[k.xKeycode / 8] & (1u << (k.xKeycode % 8));
  capsLocked_ = capsLocked;
}

void ModifierTranslator::expectInjected(std::uint8_t xKeycode, bool press, double now) {
  if (!modifierKeyFor(xKeycode)) return;
  expected_.push_back({xKeycode, press, now});
}

std::optional<FlagsChange> ModifierTranslator::keyEvent(std::uint8_t xKeycode, bool press, bool fromXTest,
                                                        double now) {
  const std::optional<ModifierKey> key = modifierKeyFor(xKeycode);
  if (!key) return std::nullopt;
  while (!expected_.empty() && now - expected_.front().at > expectationSeconds) expected_.pop_front();
  // Only the front of the queue is compared, so announcements must be consumed in the order they
  // were made. A non-XTest event never consumes one.
  if (fromXTest && !expected_.empty() && expected_.front().xKeycode == xKeycode &&
      expected_.front().press == press) {
    expected_.pop_front();
    return std::nullopt;
  }
  const std::uint64_t before = flags();
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (xKeycode % 8));
  const bool wasHeld = held_[xKeycode / 8] & bit;
  if (press) held_[xKeycode / 8] |= bit; else held_[xKeycode / 8] &= static_cast<std::uint8_t>(~bit);
  // Caps Lock toggles on its press, as the lock LED does.
  if (key->deviceBit == 0 && press && !wasHeld) capsLocked_ = !capsLocked_;
  const std::uint64_t after = flags();
  // For example, releasing Caps Lock clears its held bit, but flags ignore that bit, so nothing is
  // returned.
  if (after == before) return std::nullopt;
  return FlagsChange{after, key->keyCode, now};
}

}  // namespace quorvel
