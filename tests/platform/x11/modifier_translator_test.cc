/*
 * Checks ModifierTranslator, which turns raw X key presses and releases into a flag word, a key
 * code and a time, or into nothing. A table of keystroke sequences runs through the translator,
 * and separate tests cover announced injected events, announcements that expire, and seeding from
 * keys already held. Each test or case builds its own translator, so no held key or toggle carries
 * over from one to the next.
 */
#include "platform/x11/modifier_translator.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvel {
namespace {

// One raw key event and what keyEvent must return for it. std::nullopt means no visible change, as
// for auto-repeat, a letter, a caps lock release or a swallowed injected key. fromXTest marks
// events that come from the XTest device.
struct Step {
  std::uint8_t xKeycode;
  bool press;
  bool fromXTest = false;
  std::optional<FlagsChange> expected;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Times are the step index, so each expectation names its own step's time.
std::optional<FlagsChange> at(std::uint64_t flags, std::uint16_t code, double t) { return FlagsChange{flags, code, t}; }

TEST(ModifierTranslator, TurnsRawKeysIntoFlagWordChanges) {
  const std::vector<Case> cases = {
      {"right Super down and up", {{134, true, false, at(0x100010, 54, 0)}, {134, false, false, at(0, 54, 1)}}},
      {"right Alt (AltGr) down and up", {{108, true, false, at(0x80040, 61, 0)}, {108, false, false, at(0, 61, 1)}}},
      {"both Supers", {{133, true, false, at(0x100008, 55, 0)}, {134, true, false, at(0x100018, 54, 1)},
                       {133, false, false, at(0x100010, 55, 2)}, {134, false, false, at(0, 54, 3)}}},
      {"auto-repeat of a held key is dropped",
       {{134, true, false, at(0x100010, 54, 0)}, {134, true, false, std::nullopt}, {134, true, false, std::nullopt}}},
      {"a letter is never seen", {{38, true, false, std::nullopt}, {38, false, false, std::nullopt}}},
      {"shift and control bits", {{50, true, false, at(0x20002, 56, 0)}, {62, true, false, at(0x20006, 60, 1)},
                                  {105, true, false, at(0x62006, 62, 2)}, {37, true, false, at(0x62007, 59, 3)}}},
      {"caps lock toggles on press only", {{66, true, false, at(0x10000, 57, 0)}, {66, false, false, std::nullopt},
                                           {66, true, false, at(0, 57, 2)}}},
      {"left Alt", {{64, true, false, at(0x80020, 58, 0)}}},
  };
  // A fresh translator for each case keeps held keys from leaking across cases. For example, in
  // "both Supers" the flags after two presses are 0x100018, and releasing 133 leaves 0x100010, the
  // same word as right Super held alone.
  for (const Case& c : cases) {
    ModifierTranslator translator;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // The step index is also the event time, which is why each at(..., i) carries its own step
      // number.
      EXPECT_EQ(translator.keyEvent(s.xKeycode, s.press, s.fromXTest, static_cast<double>(i)), s.expected)
          << c.name << ", step " << i;
    }
  }
}

TEST(ModifierTranslator, SwallowsOnlyAnnouncedEventsFromTheXTestDevice) {
  ModifierTranslator translator;
  // Both announcements are stamped 0.0. The physical events at 0.1 and 0.2 do not use them up, so
  // the XTest pair at 0.3 still matches them.
  translator.expectInjected(37, true, 0.0);
  translator.expectInjected(37, false, 0.0);
  // A physical Control press is the user's, announcement or not.
  EXPECT_EQ(translator.keyEvent(37, true, false, 0.1), at(0x40001, 59, 0.1));
  EXPECT_EQ(translator.keyEvent(37, false, false, 0.2), at(0, 59, 0.2));
  // Our own chord's Control, from the XTest device, is invisible.
  EXPECT_EQ(translator.keyEvent(37, true, true, 0.3), std::nullopt);
  // Each announcement is used once: the press takes the first and the release takes the second, so
  // nothing is left for the XTest press at 0.4.
  EXPECT_EQ(translator.keyEvent(37, false, true, 0.3), std::nullopt);
  // Nothing announced any more: another XTest client's Control counts.
  EXPECT_EQ(translator.keyEvent(37, true, true, 0.4), at(0x40001, 59, 0.4));
}

TEST(ModifierTranslator, StaleAnnouncementsNoLongerMatch) {
  ModifierTranslator translator;
  translator.expectInjected(37, true, 0.0);
  // An XTest press 1.5 s after its announcement counts as the user's, so an announcement stops
  // matching at some point within that gap.
  EXPECT_EQ(translator.keyEvent(37, true, true, 1.5), at(0x40001, 59, 1.5));
}

TEST(ModifierTranslator, SeedsHeldKeysButNeverStoresOthers) {
  HeldKeycodes held{};
  // One bit per keycode: byte kc / 8, bit kc % 8. For 134 that is byte 16, bit 6.
  held[134 / 8] |= 1u << (134 % 8);
  held[38 / 8] |= 1u << (38 % 8);  // a letter held at start is not remembered
  ModifierTranslator translator;
  translator.seed(held, true);
  // 0x110010 is right Super's 0x100010 plus 0x10000, the bit the caps lock case turns on. Passing
  // true to seed sets that bit.
  EXPECT_EQ(translator.flags(), 0x110010u);
  // Releasing 134 reports a change and leaves 0x10000, so the seed remembered 134 as held. The
  // held letter 38 left no trace.
  EXPECT_EQ(translator.keyEvent(134, false, false, 1.0), at(0x10000, 54, 1.0));
}

}  // namespace
}  // namespace quorvel
