/*
 * Tests ConfigChange, which records how one QuorvelConfig differs from another and applies that
 * difference to a third. Each row checks two things: applied to the starting settings, the change
 * rebuilds the target exactly; applied over someone else's edit, it sets only what it changed and
 * keeps the rest of that edit. For pasteModeApps, an added or removed app merges item by item,
 * while a list that only gains a duplicate is set whole.
 */
#include "app/state/config_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Apps = std::vector<std::string>;

struct ChangeRow {
  const char* name;
  std::function<void(QuorvelConfig&)> change;
  std::function<void(QuorvelConfig&)> meanwhile;  // someone else's edit before the change is made again
  std::function<void(QuorvelConfig&)> expected;   // from the edited settings
};

TEST(ConfigChangeTest, MadeAgainOverAnotherEditSetsOnlyWhatItChanged) {
  const ChangeRow rows[] = {
      {"a field over another field's edit", [](QuorvelConfig& c) { c.hotkey = Hotkey::rightOption; },
       [](QuorvelConfig& c) { c.sounds = true; }, [](QuorvelConfig& c) { c.hotkey = Hotkey::rightOption; }},
      {"a field over an edit of the same field", [](QuorvelConfig& c) { c.tailSeconds = 0.5; },
       [](QuorvelConfig& c) { c.tailSeconds = 0.9; }, [](QuorvelConfig& c) { c.tailSeconds = 0.5; }},
      {"several fields", [](QuorvelConfig& c) { c.handsFree = false, c.liveTextAfterSeconds = 30; },
       [](QuorvelConfig& c) { c.hud = false; },
       [](QuorvelConfig& c) { c.handsFree = false, c.liveTextAfterSeconds = 30; }},
      {"an app added keeps one added by hand", [](QuorvelConfig& c) { c.pasteModeApps.push_back("org.b.B"); },
       [](QuorvelConfig& c) { c.pasteModeApps.push_back("org.c.C"); },
       [](QuorvelConfig& c) { c.pasteModeApps.push_back("org.b.B"); }},
      {"an app added that the edit added too", [](QuorvelConfig& c) { c.pasteModeApps.push_back("org.b.B"); },
       [](QuorvelConfig& c) { c.pasteModeApps.push_back("org.b.B"); }, [](QuorvelConfig&) {}},
      {"an app removed takes every copy", [](QuorvelConfig& c) { c.pasteModeApps.clear(); },
       [](QuorvelConfig& c) { c.pasteModeApps = {"org.c.C", "org.a.A", "org.a.A"}; },
       [](QuorvelConfig& c) { c.pasteModeApps = {"org.c.C"}; }},
      {"a reordered list is set whole", [](QuorvelConfig& c) { c.pasteModeApps = {"org.a.A", "org.a.A"}; },
       [](QuorvelConfig& c) { c.pasteModeApps = {"org.c.C"}; },
       [](QuorvelConfig& c) { c.pasteModeApps = {"org.a.A", "org.a.A"}; }},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.name);
    QuorvelConfig before;
    // The starting list holds one app, so the remove row and the duplicate row have something to
    // work on.
    before.pasteModeApps = {"org.a.A"};
    QuorvelConfig after = before;
    row.change(after);
    const ConfigChange change = ConfigChange::between(before, after);

    QuorvelConfig again = before;
    change.applyTo(again);
    EXPECT_EQ(again, after);

    QuorvelConfig edited = before;
    row.meanwhile(edited);
    QuorvelConfig expected = edited;
    row.expected(expected);
    change.applyTo(edited);
    EXPECT_EQ(edited, expected);
  }
}

TEST(ConfigChangeTest, EveryFieldIsCarried) {
  QuorvelConfig other;
  other.version = 2;
  other.hotkey = Hotkey::rightOption;
  other.minHoldSeconds = 0.5;
  other.tailSeconds = 0.1;
  other.maxSeconds = 90;
  other.autoSpace = false;
  other.sounds = true;
  other.hud = false;
  other.lowLatencyMic = true;
  other.microphone = QuorvelConfig::Microphone::system;
  other.insertMode = QuorvelConfig::InsertMode::paste;
  other.pasteModeApps = {"org.a.A"};
  other.keepLastTranscriptMinutes = 9;
  other.smartSpacing = true;
  other.handsFree = false;
  other.handsFreeSingleTap = true;
  other.doubleTapSeconds = 0.5;
  other.handsFreeMaxSeconds = 100;
  other.liveText = false;
  other.liveTextAfterSeconds = 7;
  // Guards that the settings above really differ from the defaults, so the round trip below can
  // show that each field is carried.
  ASSERT_NE(other.serialized({}).value(), QuorvelConfig().serialized({}).value());

  QuorvelConfig made;
  ConfigChange::between(QuorvelConfig(), other).applyTo(made);
  EXPECT_EQ(made, other);
  // toAll makes a change that sets every field to the given settings, which puts back all the
  // defaults.
  ConfigChange::toAll(QuorvelConfig()).applyTo(made);
  EXPECT_EQ(made, QuorvelConfig());
}

}  // namespace
}  // namespace quorvel
