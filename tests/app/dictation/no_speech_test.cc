/*
 * Tests how an empty dictation is reported. NoSpeechNotice::choose picks a notice from the hold's
 * length, its peak level and the microphone in use. NoSpeechStreak counts empty dictations per
 * microphone to decide when to warn, notify and withdraw, and MicrophoneCopy turns a notice into
 * titles with long device names shortened. The view helper and the two devices feed all three.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/dictation/microphone_copy.h"
#include "app/dictation/no_speech_notice.h"
#include "app/dictation/no_speech_streak.h"
#include "support/qt/utf8.h"

namespace quorvel {
namespace {

using Mic = QuorvelConfig::Microphone;

using test::u;

// Builds a MicrophoneView from the setting, whether a built-in microphone is available, and the
// device in use, which may be absent.
MicrophoneView view(Mic setting, bool available, std::optional<MicrophoneView::Device> device) {
  return MicrophoneView{std::move(device), setting, available};
}
// kUsb and kBuiltIn differ in their last field, false for the USB device and true for the built-in
// one, which the notice cases rely on.
const MicrophoneView::Device kUsb{7, "USB Mic", false};
const MicrophoneView::Device kBuiltIn{3, "Built-in Microphone", true};

TEST(NoSpeechNotice, ChoosesByHoldPeakAndMicrophone) {
  struct Case {
    const char* name;
    double seconds;
    double peak;
    std::optional<MicrophoneView> microphone;
    std::optional<NoSpeechNotice> expected;
  };
  // A 0.8 s hold gets no notice; at 2 s a peak of -60 or above means sound without speech, and
  // below it silence, naming the device when one exists. The last flag is true only for the system
  // setting with a built-in microphone available while a non-built-in device is in use.
  const Case cases[] = {
      {"short hold", 0.8, -120, view(Mic::system, true, kUsb), std::nullopt},
      {"sound", 2, -45, view(Mic::system, true, kUsb), NoSpeechNotice{NoSpeechNotice::soundWithoutSpeech}},
      {"exactly -60 is sound", 2, -60, std::nullopt, NoSpeechNotice{NoSpeechNotice::soundWithoutSpeech}},
      {"USB device, system setting", 2, -61, view(Mic::system, true, kUsb),
       NoSpeechNotice{NoSpeechNotice::silence, "USB Mic", true}},
      {"built-in device used", 2, -61, view(Mic::system, true, kBuiltIn),
       NoSpeechNotice{NoSpeechNotice::silence, "Built-in Microphone", false}},
      {"setting builtIn", 2, -61, view(Mic::builtIn, true, kUsb), NoSpeechNotice{NoSpeechNotice::silence, "USB Mic", false}},
      {"no built-in available", 2, -61, view(Mic::system, false, kUsb),
       NoSpeechNotice{NoSpeechNotice::silence, "USB Mic", false}},
      {"no device", 2, -120, view(Mic::system, true, std::nullopt), NoSpeechNotice{NoSpeechNotice::silence}},
      {"no selection", 2, -120, std::nullopt, NoSpeechNotice{NoSpeechNotice::silence}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoSpeechNotice::choose(c.seconds, c.peak, c.microphone), c.expected) << c.name;
  }
}

// The third counted empty dictation on one microphone both warns and notifies; later ones only
// warn, so the notification comes once per streak.
TEST(NoSpeechStreak, WarnsAtThreeAndNotifiesOncePerStreak) {
  const auto usb = MicrophoneKey::of(view(Mic::system, true, kUsb));
  NoSpeechStreak streak;
  using A = NoSpeechStreak::Action;
  // A 0.8 s dictation does not count toward the streak.
  EXPECT_EQ(streak.empty(0.8, 0, usb), A{});
  EXPECT_EQ(streak.count, 0);
  EXPECT_EQ(streak.empty(2, 10, usb), A{});
  EXPECT_EQ(streak.empty(2, 20, usb), A{});
  EXPECT_EQ(streak.empty(2, 30, usb), (A{.warn = true, .notify = true}));
  EXPECT_EQ(streak.empty(2, 40, usb), A{.warn = true});

  // Moving to another microphone withdraws the notification and zeroes the count; the same move
  // repeated has nothing left to withdraw.
  EXPECT_EQ(streak.microphoneChanged(MicrophoneKey::of(view(Mic::builtIn, true, kBuiltIn))), A{.withdraw = true});
  EXPECT_EQ(streak.microphoneChanged(MicrophoneKey::of(view(Mic::builtIn, true, kBuiltIn))), A{});
  EXPECT_EQ(streak.count, 0);
}

TEST(NoSpeechStreak, StartsOverAfterALongGapOrOnAnotherMicrophone) {
  const auto usb = MicrophoneKey::of(view(Mic::system, true, kUsb));
  NoSpeechStreak streak;
  streak.empty(2, 0, usb);
  streak.empty(2, 10, usb);
  // The 601 s gap since the empty dictation at 10 starts the streak over at one, with no action.
  EXPECT_EQ(streak.empty(2, 611, usb), NoSpeechStreak::Action{});
  EXPECT_EQ(streak.count, 1);

  streak.empty(2, 612, usb);
  streak.empty(2, 613, usb);  // third: notified
  // An empty dictation on another microphone after a notification withdraws it and starts a new
  // streak of one on that microphone.
  EXPECT_EQ(streak.empty(2, 614, MicrophoneKey{}), NoSpeechStreak::Action{.withdraw = true});
  EXPECT_EQ(streak.count, 1);
  EXPECT_EQ(streak.microphone, MicrophoneKey{});

  // clear zeroes the count but leaves the recorded microphone in place.
  streak.clear();
  EXPECT_EQ(streak.count, 0);
  EXPECT_EQ(streak.microphone, MicrophoneKey{});  // a dictation with text keeps the microphone

  // A notified streak that ends with a long gap takes its notification away.
  for (double t : {700, 701, 702}) streak.empty(2, t, usb);
  ASSERT_TRUE(streak.notified);
  // 1400 comes 698 s after 702, so the streak restarts at one and the notification from 702 is
  // withdrawn.
  EXPECT_EQ(streak.empty(2, 1400, usb), NoSpeechStreak::Action{.withdraw = true});
  EXPECT_EQ(streak.count, 1);
}

// Titles wrap a device name in curly quotes and shorten long names.
TEST(MicrophoneCopy, TextsByNoticeWithShortenedNames) {
  const MicrophoneCopy copy;
  EXPECT_EQ(copy.title(NoSpeechNotice{NoSpeechNotice::silence}), u("I can't hear anything: the microphone is sending silence"));
  EXPECT_EQ(copy.notificationTitle(NoSpeechNotice{NoSpeechNotice::silence, "USB Mic"}),
            u("The microphone “USB Mic” is sending silence"));
  EXPECT_EQ(copy.title(NoSpeechNotice{NoSpeechNotice::soundWithoutSpeech}),
            u("No speech recognised — speak louder or closer to the microphone"));
  EXPECT_EQ(copy.notificationTitle(NoSpeechNotice{NoSpeechNotice::soundWithoutSpeech}), u("Quorvel hears sound, but no speech"));

  // The first 31 characters end with the space after "With", and the title shows that trailing
  // space dropped before the ellipsis.
  const std::string forty = "Very Long Microphone Name With Spaces   X";  // 30 + 3 spaces + more
  EXPECT_EQ(copy.title(NoSpeechNotice{NoSpeechNotice::silence, forty}),
            u("I can't hear anything: the microphone “Very Long Microphone Name With…” is sending silence"));
  // Names up to 32 characters pass unchanged; at 33 or more, 31 characters remain followed by an
  // ellipsis.
  EXPECT_EQ(MicrophoneCopy::shortName(QString(32, 'a')), QString(32, 'a'));
  EXPECT_EQ(MicrophoneCopy::shortName(QString(33, 'a')), QString(31, 'a') + u("…"));
  EXPECT_EQ(MicrophoneCopy::shortName(QString(40, QChar(0x00E9))), QString(31, QChar(0x00E9)) + u("…"));
  // Characters, not UTF-16 units: 33 emoji are cut after the 31st.
  QString emoji;
  for (int i = 0; i < 33; ++i) emoji += u("😀");
  // Each emoji takes two UTF-16 units, so 31 kept characters are left(62).
  EXPECT_EQ(MicrophoneCopy::shortName(emoji), emoji.left(62) + u("…"));
  // A name holding "%@" is shown as it is.
  EXPECT_EQ(copy.notificationTitle(NoSpeechNotice{NoSpeechNotice::silence, "%@ mic"}),
            u("The microphone “%@ mic” is sending silence"));

  // A copy built with a lookup function passes its texts through it, and the bracketed result
  // covers the whole title with the device name inside.
  const MicrophoneCopy translated([](const char* key) { return u("[") + u(key) + u("]"); });
  EXPECT_EQ(translated.notificationTitle(NoSpeechNotice{NoSpeechNotice::silence, "X"}),
            u("[The microphone “X” is sending silence]"));
}

}  // namespace
}  // namespace quorvel
