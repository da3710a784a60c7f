/*
 * Checks the pure helpers behind the recording settings page against plain QuorvelConfig values,
 * with no widgets involved. RecordingChoices maps config fields to the page's menu choices and
 * back: live-text delay, hands-free start, recording length, slider steps, and microphone notes
 * and titles. PasteModeApps edits the paste-mode app list, and seconds formats numbers with the
 * default QLocale. Each test builds its own config, so no test depends on another's state; only
 * the locale test changes process-wide state, and it puts it back.
 */
#include "app/windows/recording_choices.h"

#include <gtest/gtest.h>

#include "app/support/localizer.h"
#include "app/windows/paste_mode_apps.h"
#include "app/windows/seconds_format.h"

#include <QLocale>

namespace quorvel {
namespace {

using Start = RecordingChoices::HandsFreeStart;

// Builds a default config with only the two live-text fields set, so the delay tests vary just
// those.
QuorvelConfig withLive(bool on, double after) {
  QuorvelConfig config;
  config.liveText = on;
  config.liveTextAfterSeconds = after;
  return config;
}

TEST(RecordingChoicesTest, LiveTextDelayReadsAndWrites) {
  // While live text is off, the stored delay is ignored and the choice reads as onlyAtTheEnd; the
  // 45 stays in the config but does not count as a custom value.
  EXPECT_EQ(RecordingChoices::liveTextAfter(withLive(false, 45)), RecordingChoices::onlyAtTheEnd);
  EXPECT_EQ(RecordingChoices::customLiveTextAfter(withLive(false, 45)), std::nullopt);
  // The delay is cut to whole seconds, so 45.9 reads as 45; 45 is not one of the page's preset
  // delays, so it is also reported as custom, while 30 is a preset and is not.
  EXPECT_EQ(RecordingChoices::liveTextAfter(withLive(true, 45.9)), 45);
  EXPECT_EQ(RecordingChoices::customLiveTextAfter(withLive(true, 45.9)), 45);
  EXPECT_EQ(RecordingChoices::customLiveTextAfter(withLive(true, 30)), std::nullopt);

  QuorvelConfig config = withLive(true, 45);
  // Choosing onlyAtTheEnd only clears the switch and leaves the seconds alone, so the 45 is still
  // there if live text is turned back on; choosing 0 sets both fields.
  RecordingChoices::setLiveTextAfter(config, RecordingChoices::onlyAtTheEnd);
  EXPECT_FALSE(config.liveText);
  EXPECT_EQ(config.liveTextAfterSeconds, 45);
  RecordingChoices::setLiveTextAfter(config, 0);
  EXPECT_TRUE(config.liveText);
  EXPECT_EQ(config.liveTextAfterSeconds, 0);
}

TEST(RecordingChoicesTest, HandsFreeOffKeepsTheSingleTapChoice) {
  QuorvelConfig config;
  config.handsFree = false;
  config.handsFreeSingleTap = true;
  // With hands-free off, the start reads as off whatever handsFreeSingleTap holds; setting off
  // clears only handsFree, so the tap choice survives and comes back, while doubleTap writes false
  // to it.
  EXPECT_EQ(RecordingChoices::handsFreeStart(config), Start::off);
  RecordingChoices::setHandsFreeStart(config, Start::singleTap);
  EXPECT_TRUE(config.handsFree);
  EXPECT_TRUE(config.handsFreeSingleTap);
  RecordingChoices::setHandsFreeStart(config, Start::off);
  EXPECT_FALSE(config.handsFree);
  EXPECT_TRUE(config.handsFreeSingleTap);
  RecordingChoices::setHandsFreeStart(config, Start::doubleTap);
  EXPECT_TRUE(config.handsFree);
  EXPECT_FALSE(config.handsFreeSingleTap);
}

TEST(RecordingChoicesTest, LengthOptionsHoldTheCurrentValue) {
  QuorvelConfig config;
  // 420 s is 7 minutes, which is not in the usual list {1, 2, 5, 10, 15, 30}, so it is inserted in
  // order and the menu can show the current value.
  config.maxSeconds = 420;
  EXPECT_EQ(RecordingChoices::lengthOptions(config), (std::vector<int>{1, 2, 5, 7, 10, 15, 30}));
  // 90 s reads as 1 minute, rounding down; 1 is already listed, so no extra entry appears, and
  // setting 1 minute stores 60 s, dropping the extra half minute.
  config.maxSeconds = 90;
  EXPECT_EQ(RecordingChoices::minutes(config), 1);
  EXPECT_EQ(RecordingChoices::lengthOptions(config), (std::vector<int>{1, 2, 5, 10, 15, 30}));
  RecordingChoices::setMinutes(config, 1);
  EXPECT_EQ(config.maxSeconds, 60);
}

TEST(RecordingChoicesTest, SliderStoresTheNearestStepComputedInDoublePrecision) {
  // Values snap to 0.05 steps, and the result is the step count times 0.05 in double: 0.32 is 6.4
  // steps, giving 6 * 0.05, which is 0.30000000000000004 rather than the literal 0.3.
  EXPECT_EQ(RecordingChoices::sliderValue(0.32), 6 * 0.05);
  EXPECT_NE(RecordingChoices::sliderValue(0.32), 0.3);
  EXPECT_EQ(RecordingChoices::sliderValue(0.325), 7 * 0.05);  // halves away from zero
  EXPECT_EQ(RecordingChoices::sliderValue(0), 0);
}

TEST(RecordingChoicesTest, RestoreDefaultsTouchesOnlyTheTabsKeys) {
  QuorvelConfig config;
  config.tailSeconds = 0.8;
  config.handsFree = false;
  config.microphone = QuorvelConfig::Microphone::system;
  config.doubleTapSeconds = 0.5;
  config.hotkey = Hotkey::rightOption;
  config.sounds = true;
  // Only the tab's own fields (tail, hands-free and microphone) go back to defaults; double-tap
  // time, hotkey and sounds keep their values, so expected starts from defaults and copies those
  // three.
  RecordingChoices::restoreDefaults(config);
  QuorvelConfig expected;
  expected.doubleTapSeconds = 0.5;
  expected.hotkey = Hotkey::rightOption;
  expected.sounds = true;
  EXPECT_EQ(config, expected);
}

struct NoteRow {
  const char* name;
  std::optional<MicrophoneSelection> selection;
  const char* expected;
};

// Builds a selection whose optional device name holds markup and format placeholders, so the notes
// below show whether the name is inserted verbatim.
MicrophoneSelection selection(QuorvelConfig::Microphone setting, std::optional<MicrophoneSelection::Fallback> fallback,
                              bool device) {
  MicrophoneSelection s;
  s.setting = setting;
  s.fallback = fallback;
  if (device) s.device = AudioInputDevice{3, "Desk <b>mic</b> %@ 50%1", false, false, "desk"};
  return s;
}

TEST(RecordingChoicesTest, MicrophoneNote) {
  using F = MicrophoneSelection::Fallback;
  const auto builtIn = QuorvelConfig::Microphone::builtIn;
  // Rows expecting a device name show it unchanged, tags and percent signs included; a present
  // selection with no device gives "No microphone found"; no selection, or no fallback with a
  // device, gives the headset hint.
  const NoteRow rows[] = {
      {"no selection yet", std::nullopt,
       "The built-in one keeps headphones out of headset mode, so their sound stays good."},
      {"lid closed", selection(builtIn, F::lidClosed, true),
       "The lid is closed, so the built-in microphone is off. Using the one set in the system: Desk <b>mic</b> %@ "
       "50%1"},
      {"no built-in", selection(builtIn, F::noBuiltIn, true),
       "This computer has no built-in microphone — using the one set in the system: Desk <b>mic</b> %@ 50%1"},
      {"no device at all", selection(builtIn, F::noBuiltIn, false), "No microphone found"},
      {"system setting", selection(QuorvelConfig::Microphone::system, std::nullopt, true),
       "The built-in one keeps headphones out of headset mode, so their sound stays good."},
      {"system setting, nothing to record from", selection(QuorvelConfig::Microphone::system, std::nullopt, false),
       "No microphone found"},
  };
  for (const NoteRow& row : rows) {
    EXPECT_EQ(RecordingChoices::microphoneNote(row.selection).toStdString(), row.expected) << row.name;
  }
}

TEST(RecordingChoicesTest, TheBuiltInChoiceSaysWhenThereIsNone) {
  using F = MicrophoneSelection::Fallback;
  const auto builtIn = QuorvelConfig::Microphone::builtIn;
  const auto system = QuorvelConfig::Microphone::system;
  // Copies the selection and sets the two flags that builtInTitle weighs next to the fallback.
  auto with = [](MicrophoneSelection s, bool available, bool lidClosed) {
    s.builtInAvailable = available;
    s.lidClosed = lidClosed;
    return s;
  };
  // The title adds "none found" only when the built-in microphone is not available, the lid is not
  // reported closed and the fallback is not lidClosed; a closed lid means one exists but is
  // switched off.
  const struct {
    const char* name;
    std::optional<MicrophoneSelection> selection;
    const char* title;
  } rows[] = {
      {"not known yet", std::nullopt, "The built-in microphone"},
      {"there is one", with(selection(builtIn, std::nullopt, true), true, false), "The built-in microphone"},
      {"lid closed: one, switched off", with(selection(builtIn, F::lidClosed, true), false, true), "The built-in microphone"},
      {"the lid's fallback alone says so", with(selection(builtIn, F::lidClosed, true), false, false),
       "The built-in microphone"},
      {"none, another in use", with(selection(builtIn, F::noBuiltIn, true), false, false),
       "The built-in microphone — none found"},
      {"none at all", with(selection(builtIn, F::noBuiltIn, false), false, false), "The built-in microphone — none found"},
      {"none, system setting", with(selection(system, std::nullopt, true), false, false),
       "The built-in microphone — none found"},
  };
  for (const auto& row : rows) {
    // builtInTitle returns untranslated source text, so it goes through Localizer::tr before being
    // compared with the shown English.
    EXPECT_EQ(Localizer::tr(RecordingChoices::builtInTitle(row.selection)).toStdString(), row.title) << row.name;
  }
}

TEST(PasteModeAppsTest, AddsOnceAndRemovesEveryCopy) {
  QuorvelConfig config;
  // add keeps one copy of each id and drops the empty string and the path-like entry; on the
  // second call it appends only ids not yet present, keeping insertion order.
  PasteModeApps::add(config, {"org.a.A", "org.a.A", "../etc/passwd", ""});
  EXPECT_EQ(config.pasteModeApps, (std::vector<std::string>{"org.a.A"}));
  PasteModeApps::add(config, {"org.a.A", "org.b.B"});
  EXPECT_EQ(config.pasteModeApps, (std::vector<std::string>{"org.a.A", "org.b.B"}));
  // The list is set directly with a duplicate because add never creates one; remove must still
  // drop every copy.
  config.pasteModeApps = {"org.a.A", "org.b.B", "org.a.A"};
  PasteModeApps::remove(config, "org.a.A");
  EXPECT_EQ(config.pasteModeApps, (std::vector<std::string>{"org.b.B"}));
}

struct SecondsRow {
  QLocale::Language language;
  double value;
  int digits;
  const char* expected;
};

TEST(SecondsFormatTest, FollowsTheLocale) {
  const SecondsRow rows[] = {
      {QLocale::English, 0.35, 2, "0.35"}, {QLocale::German, 0.35, 2, "0,35"},
      {QLocale::English, 2, 1, "2.0"},     {QLocale::English, 1234.5, 1, "1,234.5"},
      {QLocale::German, 1234.5, 1, "1.234,5"},
  };
  // setDefault is process-wide, so the prior default is kept here and restored at the end for
  // later tests.
  const QLocale before;
  for (const SecondsRow& row : rows) {
    QLocale::setDefault(QLocale(row.language, QLocale::AnyTerritory));
    // The two digit arguments give the fewest and most fraction digits; with both equal, 2 shows
    // as "2.0", and group and decimal separators follow the locale, as in "1.234,5".
    EXPECT_EQ(seconds(row.value, row.digits, row.digits).toStdString(), row.expected) << row.value;
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // With a range, trailing zeros are dropped down to the minimum: 2.5 with 1 to 3 digits stays
  // "2.5", and 2 with 0 to 2 digits shows no fraction.
  EXPECT_EQ(seconds(2.5, 1, 3).toStdString(), "2.5");
  EXPECT_EQ(seconds(2, 0, 2).toStdString(), "2");
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace quorvel
