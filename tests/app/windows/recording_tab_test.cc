/*
 * Drives the real RecordingTab widget against a settings file prepared by SettingsFixture,
 * checking what it shows, which keys each control writes and how it draws. Each test calls start
 * with the file's JSON, then open to build and show the tab, then acts through widgets found by
 * object name. It checks the file through the fixture's changedKeys, fileUnchanged and file
 * helpers. The microphone tests push a MicrophoneSelection through model_ and read the picker and
 * the note label beside it.
 */
#include "app/windows/recording_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "app/design/palette.h"
#include "app/windows/slider_value.h"
#include "settings_fixture.h"
#include "support/qt/pixel_probe.h"

namespace quorvel {
namespace {

class RecordingTabTest : public test::SettingsFixture {
 protected:
  // Builds the tab from the fixture's dependencies at a fixed 640 by 536 size and shows it,
  // processing events so layout and initial values settle before any check; every test calls start
  // before this.
  std::unique_ptr<RecordingTab> open() {
    auto tab = std::make_unique<RecordingTab>(dependencies_);
    tab->resize(640, 536);
    tab->show();
    QApplication::processEvents();
    return tab;
  }
  // Looks up a child by object name; a missing one records a failure naming it but still returns
  // null, so callers that must have it follow with ASSERT_NE.
  template <typename T = QWidget>
  static T* find(QWidget& tab, const char* name) {
    T* widget = tab.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Each slider sits inside a SliderValue named after its config key, next to a label named
  // readOut that shows the formatted value.
  static QSlider* slider(QWidget& tab, const char* key) { return find<SliderValue>(tab, key)->slider(); }
  static QString readOut(QWidget& tab, const char* key) {
    return find<SliderValue>(tab, key)->findChild<QLabel*>("readOut")->text();
  }
};

TEST_F(RecordingTabTest, HandWrittenValuesShowUnsnappedAndNothingIsWritten) {
  // The file holds values no control would write: 0.27 s, which is off the 0.05 grid, a 45.9 s
  // delay and 420 s.
  start(R"({"version":1,"tailSeconds":0.27,"liveText":true,"liveTextAfterSeconds":45.9,"maxSeconds":420})");
  auto tab = open();
  EXPECT_EQ(readOut(*tab, "tailSeconds"), "0.27 s");
  // The slider counts hundredths of a second, so 0.27 s sits at 27, and the readout keeps the
  // hand-written value instead of snapping it.
  EXPECT_EQ(slider(*tab, "tailSeconds")->value(), 27);
  auto* live = find<QComboBox>(*tab, "liveText");
  // The unmatched delay gets its own entry, cut to 45 s, just before "Only at the end"; the length
  // menu likewise gains "7 min" for 420 s.
  EXPECT_EQ(choices(*live), (QStringList{"Right away", "After 30 seconds", "After a minute", "After 45 s",
                                        "Only at the end"}));
  EXPECT_EQ(live->currentText(), "After 45 s");
  auto* length = find<QComboBox>(*tab, "maxSeconds");
  EXPECT_EQ(choices(*length), (QStringList{"1 min", "2 min", "5 min", "7 min", "10 min", "15 min", "30 min"}));
  EXPECT_EQ(length->currentText(), "7 min");
  EXPECT_EQ(choices(*find<QComboBox>(*tab, "microphone")),
            (QStringList{"The built-in microphone", "As set in the system"}));
  // Showing these values must not write them back, so the file stays unchanged.
  EXPECT_TRUE(fileUnchanged());
}

TEST_F(RecordingTabTest, ControlsWriteTheirKeys) {
  // futureKey is a key the tab does not know; it must survive every write below.
  start(R"({"version":1,"liveText":true,"liveTextAfterSeconds":45,"futureKey":[true]})");
  auto tab = open();
  struct Row {
    const char* name;
    std::function<void()> act;
    std::set<std::string> keys;
  };
  // Rows run in order against one tab, and each expects only its own key to change; single tap
  // writes only handsFreeSingleTap because hands-free is already on by default, and the hands-free
  // off row has to run before the live-text row check below.
  const Row rows[] = {
      {"microphone", [&] { choose(*find<QComboBox>(*tab, "microphone"), "As set in the system"); }, {"microphone"}},
      {"live text off", [&] { choose(*find<QComboBox>(*tab, "liveText"), "Only at the end"); }, {"liveText"}},
      {"single tap", [&] { choose(*find<QComboBox>(*tab, "handsFree"), "Single tap"); }, {"handsFreeSingleTap"}},
      {"hands-free off", [&] { choose(*find<QComboBox>(*tab, "handsFree"), "Off (hands-free)"); }, {"handsFree"}},
      {"length", [&] { choose(*find<QComboBox>(*tab, "maxSeconds"), "10 min"); }, {"maxSeconds"}},
      {"mic ready", [&] { QTest::mouseClick(find(*tab, "lowLatencyMic"), Qt::LeftButton); }, {"lowLatencyMic"}},
      {"tail by keyboard",
       [&] {
         // The slider needs focus for the arrow key to reach it; one step right moves the tail and
         // writes tailSeconds.
         QSlider* s = slider(*tab, "tailSeconds");
         s->setFocus();
         QTest::keyClick(s, Qt::Key_Right);
       },
       {"tailSeconds"}},
  };
  for (const Row& row : rows) {
    row.act();
    QApplication::processEvents();
    EXPECT_EQ(changedKeys(), row.keys) << row.name;
  }
  // Turning live text off earlier left the stored 45 s delay in place.
  EXPECT_EQ(file().value("liveTextAfterSeconds").toDouble(), 45);
  // Hands-free off: no live-text row.
  finishReveals(*tab);
  // Reveal animations are run to their end first, so isVisible reflects the final state and not a
  // row still easing out.
  EXPECT_FALSE(find(*tab, "liveTextRow")->isVisible());
  EXPECT_EQ(file().value("futureKey").toArray(), QJsonArray{true});
}

TEST_F(RecordingTabTest, TheLiveTextRowEasesInAndOutWithHandsFree) {
  start(R"({"version":1,"handsFree":true})");
  auto tab = open();
  // Picks the hands-free entry that turns it on or off, which shows or hides the live-text row;
  // expectEased uses it to drive the row both ways.
  const auto choose = [&](bool on) {
    SettingsFixture::choose(*find<QComboBox>(*tab, "handsFree"), on ? "Double tap" : "Off (hands-free)");
  };
  expectEased(*find(*tab, "liveTextRow"), choose);
}

double luminance(const QColor& colour) {
  // Relative luminance as WCAG defines it: each sRGB channel is made linear, by dividing by 12.92
  // at or below 0.03928 and by the 2.4 power curve above it, then the channels are weighted
  // heavily toward green.
  const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The highest contrast against `ground` of any pixel of `area` (WCAG's ratio).
double strongestContrast(const QImage& image, const QRect& area, const QColor& ground) {
  const double g = luminance(ground);
  // Starts at 1, the lowest possible ratio, so an empty area yields 1 and fails the 3.0 checks;
  // each pixel's ratio puts the lighter luminance over the darker, both plus 0.05, so white
  // against black gives 21.
  double strongest = 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const double l = luminance(image.pixelColor(x, y));
      strongest = std::max(strongest, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
    }
  }
  return strongest;
}

TEST_F(RecordingTabTest, SliderPartsAndOffSwitchesStandOutFromTheCardAtThreeToOne) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The appearance is set before start and open so the tab is built and rendered in that mode,
    // and the card colour is resolved for the same mode.
    Appearance::current().dark.set(dark);
    // tailSeconds 0.1 keeps the handle near the left, leaving most of the groove unfilled to its
    // right; lowLatencyMic false gives an off switch.
    start(R"({"version":1,"tailSeconds":0.1,"lowLatencyMic":false})");
    auto tab = open();
    const QImage image = test::rendered(*tab);
    const QColor card = Palette::surface().resolve(dark);

    QSlider* s = slider(*tab, "tailSeconds");
    // The style option mirrors the slider's current state, so subControlRect returns the handle
    // where it was drawn, in slider coordinates; the result is shifted by origin into the tab's
    // image.
    QStyleOptionSlider option;
    option.initFrom(s);
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = s->sliderPosition();
    option.sliderValue = s->value();
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s);
    const QPoint origin = s->mapTo(tab.get(), QPoint());
    EXPECT_GE(strongestContrast(image, handle.translated(origin), card), 3.0) << "the handle";
    // The unfilled groove, right of the handle, through the groove's middle.
    const QRect groove(origin.x() + handle.right() + 4, origin.y() + handle.center().y() - 1,
                       s->width() - handle.right() - 8, 3);
    // The groove strip starts 4 pixels past the handle, ends 4 before the slider's right edge and
    // is 3 pixels tall around the handle's centre row, so none of the handle's own pixels are
    // counted.
    EXPECT_GE(strongestContrast(image, groove, card), 3.0) << "the groove";

    QWidget* off = find(*tab, "lowLatencyMic");
    // The regions below only make sense for an off switch, so the test stops here if it is on.
    ASSERT_FALSE(static_cast<QAbstractButton*>(off)->isChecked());
    const QPoint at = off->mapTo(tab.get(), QPoint());
    // On the switch's middle line: the track's right end, away from the knob, and the knob.
    const int end = off->width() * 2 / 3;
    EXPECT_GE(strongestContrast(image, QRect(at.x() + end, at.y() + off->height() / 2, off->width() - end, 1), card), 3.0)
        << "the off track";
    EXPECT_GE(strongestContrast(image, QRect(at.x() + 4, at.y() + off->height() / 2, off->width() / 3, 1), card), 3.0)
        << "the off knob";
  }
}

TEST_F(RecordingTabTest, DraggedSliderStoresTheStepInDoublePrecision) {
  start();
  auto tab = open();
  QSlider* s = slider(*tab, "tailSeconds");
  // Pressing, moving and releasing the slider in code mimics a drag without mouse events; position
  // 32 stands for 0.32 s.
  s->setSliderDown(true);
  s->setSliderPosition(32);
  s->setSliderDown(false);
  QApplication::processEvents();
  // 0.32 snaps to 6 steps of 0.05 and is stored as the double 6 * 0.05, which the file holds with
  // all its digits; the readout and the slider show the snapped 0.30 and 30.
  EXPECT_EQ(store_->config().get().tailSeconds, 6 * 0.05);
  EXPECT_NE(test::readText(path_).find("0.30000000000000004"), std::string::npos);
  EXPECT_EQ(readOut(*tab, "tailSeconds"), "0.30 s");
  EXPECT_EQ(s->value(), 30);
}

TEST_F(RecordingTabTest, RestoreDefaultsKeepsOtherKeysAndWritesNothingWhenDefault) {
  start(R"({"version":1,"tailSeconds":0.8,"handsFree":false,"doubleTapSeconds":0.5,"hotkey":"rightOption"})");
  auto tab = open();
  QTest::mouseClick(find(*tab, "restoreDefaults"), Qt::LeftButton);
  // Among the tab's keys only handsFree and tailSeconds differ from their defaults;
  // doubleTapSeconds and hotkey are not the tab's keys and stay as they are.
  EXPECT_EQ(changedKeys(), (std::set<std::string>{"handsFree", "tailSeconds"}));
  EXPECT_EQ(file().value("doubleTapSeconds").toDouble(), 0.5);
  // A second click finds everything already at defaults and writes nothing.
  QTest::mouseClick(find(*tab, "restoreDefaults"), Qt::LeftButton);
  EXPECT_TRUE(fileUnchanged());
}

TEST_F(RecordingTabTest, MicrophoneNoteFollowsTheCaptureAsPlainText) {
  start();
  auto tab = open();
  // A lidClosed fallback with a device whose name looks like markup; the note must show it as
  // literal text.
  MicrophoneSelection lid;
  lid.fallback = MicrophoneSelection::Fallback::lidClosed;
  lid.device = AudioInputDevice{4, "<img src=x> %@", false, false, "usb"};
  model_->setMicrophone(lid);
  // The note is a QLabel named detailVerbatim under the same parent as the picker.
  auto* note = find(*tab, "microphone")->parentWidget()->findChild<QLabel*>("detailVerbatim");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().endsWith("Using the one set in the system: <img src=x> %@"));
  // Plain text format keeps the label from rendering the tag as an image.
  EXPECT_EQ(note->textFormat(), Qt::PlainText);
}

// A device named in one 99-character word: the page stays as wide as the window with every
// control in view; the note shows the name shortened and gives it whole to the tooltip and to
// assistive technology.
TEST_F(RecordingTabTest, AMicrophoneNameWithNoBreakKeepsEveryControlInView) {
  start();
  auto tab = open();
  // Built to exactly 99 characters with no spaces, by appending hex chunks and then cutting the
  // excess.
  std::string name = "alsa_input.usb-Generic_USB_Audio_Device_";
  while (name.size() < 99) name += "0123456789ABCDEF";
  name.resize(99);
  MicrophoneSelection none;
  none.fallback = MicrophoneSelection::Fallback::noBuiltIn;
  none.device = AudioInputDevice{4, name, false, false, "usb"};
  model_->setMicrophone(none);
  QApplication::processEvents();
  const QWidget* viewport = tab->viewport();
  // The page inside the scroll area must not grow wider than the viewport, or controls would be
  // pushed past its right edge.
  EXPECT_LE(tab->widget()->width(), viewport->width());
  for (const char* control : {"microphone", "handsFree", "minHoldSeconds", "tailSeconds", "maxSeconds", "lowLatencyMic",
                              "restoreDefaults"}) {
    SCOPED_TRACE(control);
    QWidget* shown = find(*tab, control);
    ASSERT_NE(shown, nullptr);
    // Each control's right edge, mapped into the viewport, must lie within the viewport's width.
    EXPECT_LE(shown->mapTo(viewport, QPoint(shown->width(), 0)).x(), viewport->width());
  }
  auto* note = find(*tab, "microphone")->parentWidget()->findChild<QLabel*>("detailVerbatim");
  ASSERT_NE(note, nullptr);
  // The full note text with the unshortened name, which the tooltip and the accessible name must
  // match exactly.
  const std::string whole = "This computer has no built-in microphone — using the one set in the system: " + name;
  EXPECT_FALSE(note->text().contains(QString::fromStdString(name)));
  EXPECT_EQ(note->toolTip().toStdString(), whole);
  EXPECT_EQ(note->accessibleName().toStdString(), whole);
}

TEST_F(RecordingTabTest, WithNoMicrophoneThePickerAndTheNoteSaySo) {
  start();
  auto tab = open();
  auto* picker = find<QComboBox>(*tab, "microphone");
  // Before any selection arrives, the picker shows the plain built-in title.
  EXPECT_EQ(picker->currentText(), "The built-in microphone");
  MicrophoneSelection nothing;
  // A noBuiltIn fallback with no device at all leaves nothing to record from.
  nothing.fallback = MicrophoneSelection::Fallback::noBuiltIn;
  model_->setMicrophone(nothing);
  // The first entry is relabelled in place and stays current; the stored microphone choice does
  // not change, so the file stays unchanged.
  EXPECT_EQ(choices(*picker), (QStringList{"The built-in microphone — none found", "As set in the system"}));
  EXPECT_EQ(picker->currentText(), "The built-in microphone — none found");
  EXPECT_EQ(find(*tab, "microphone")->parentWidget()->findChild<QLabel*>("detailVerbatim")->text(), "No microphone found");
  EXPECT_TRUE(fileUnchanged());
}

}  // namespace
}  // namespace quorvel
