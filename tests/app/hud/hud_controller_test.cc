/*
 * Tests the HUD controller against fakes for the window, the screens and the announcer, plus a
 * manually advanced scheduler, so time passes only when a test calls advance. The fixture gives
 * the controller a window factory that counts the windows it makes and keeps a raw pointer to the
 * newest one. It also gives it a reduce-motion callback that reads a fixture flag each time it is
 * called. FakeWindow logs each request as a string and holds a fade's completion until a test
 * calls finishFade, so tests can interleave shows, hides and stale completions. The cases cover
 * the meter's pushes, fading, timed messages, the disabled mode and where the pill is placed on
 * multi-screen layouts.
 */
#include "app/hud/hud_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/hud/announcer.h"
#include "app/hud/hud_screens.h"
#include "app/hud/hud_window.h"
#include "app/support/manual_scheduler.h"

namespace quorvel {
namespace {

using Kind = HUDState::Kind;

// Records what the controller asks of the window; a fade ends only when the test says so.
struct FakeWindow final : HUDWindow {
  bool isShown = false;
  double currentAlpha = 1;
  QPoint topLeft{-1, -1};
  std::vector<std::string> calls;
  // Completion of the running fade; stopFade and finishFade clear it, so a stale completion can
  // only run if a test copied it beforehand.
  std::function<void()> pendingDone;
  // -1 means no fade is running; otherwise it is the alpha the running fade heads for.
  double fadeTarget = -1;

  bool shown() const override { return isShown; }
  double alpha() const override { return currentAlpha; }
  void setAlpha(double alpha) override {
    currentAlpha = alpha;
    // The alpha is cast to int for the log, so any alpha between 0 and 1 logs as setAlpha(0) and
    // only a full alpha logs as setAlpha(1).
    calls.push_back("setAlpha(" + std::to_string(static_cast<int>(alpha)) + ")");
  }
  void fadeTo(double target, double, std::function<void()> done) override {
    // A new fade drops the previous fade's completion, as a real animation that is restarted
    // would.
    stopFade();
    fadeTarget = target;
    pendingDone = std::move(done);
    calls.push_back(target == 0 ? "fadeOut" : "fadeIn");
  }
  void stopFade() override {
    pendingDone = nullptr;
    fadeTarget = -1;
  }
  void orderFront() override {
    isShown = true;
    calls.push_back("orderFront");
  }
  void orderOut() override {
    isShown = false;
    calls.push_back("orderOut");
  }
  // A fixed 320 by 48 frame; the placement expectations subtract half its width (160) and its full
  // height (48).
  QSize frameSize() const override { return {320, 48}; }
  // Only records the point; if the controller never calls this, topLeft keeps its previous value,
  // which the no-screen case relies on.
  void moveTo(QPoint point) override { topLeft = point; }

  // The running fade reaches its end.
  void finishFade() {
    // Jumps the alpha to the fade's target, as the end of a real fade would.
    if (fadeTarget >= 0) currentAlpha = fadeTarget;
    fadeTarget = -1;
    // The completion is moved out and cleared before it runs, so a completion that starts a new
    // fade keeps the new pendingDone instead of having it wiped afterwards.
    auto done = std::move(pendingDone);
    pendingDone = nullptr;
    if (done) done();
  }
};

struct FakeScreens final : HUDScreens {
  QPoint at{100, 100};
  // One screen by default: a 1440 by 900 frame and a 1440 by 868 area, the second rectangle being
  // the one the placement expectations centre in.
  std::vector<Screen> all{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 868)}};
  int primaryIndex = 0;
  QPoint pointer() const override { return at; }
  std::vector<Screen> screens() const override { return all; }
  int primary() const override { return primaryIndex; }
};

struct FakeAnnouncer final : Announcer {
  std::vector<QString> said;
  void announce(const QString& text) override { said.push_back(text); }
};

class HUDControllerTest : public testing::Test {
 protected:
  // The reduce-motion lambda reads the fixture field when it is called, so a test can set
  // reduceMotion after construction and before its first show.
  HUDControllerTest()
      : controller(HUDController::Environment{scheduler, screens, announcer,
                                              [this](HUDModel&) {
                                                ++windowsMade;
                                                auto made = std::make_unique<FakeWindow>();
                                                window = made.get();
                                                return made;
                                              },
                                              [this] { return reduceMotion; }}) {}

  // Starts a recording whose level source returns nextLevel on each poll, timed from the
  // scheduler's current time; a hotkey marks it as hands-free.
  void record(std::optional<Hotkey> handsFree = std::nullopt) {
    controller.showRecording([this] { return nextLevel; }, scheduler.now(), handsFree);
  }

  ManualScheduler scheduler;
  FakeScreens screens;
  FakeAnnouncer announcer;
  // Null until the controller first asks the factory for a window, which lets tests check that
  // nothing was shown.
  FakeWindow* window = nullptr;  // owned by the controller
  int windowsMade = 0;
  bool reduceMotion = false;
  float nextLevel = 0.5f;
  // Declared last so that it is constructed after the scheduler, screens and announcer it is
  // handed, because members are initialised in declaration order.
  HUDController controller;
};

// At 30 pushes a second, one advanced second gives about 30 level updates, and elapsed is within
// one tick of 1.0; the newest level sits at the back of a buffer of kLevelCount values.
TEST_F(HUDControllerTest, RecordingFadesInAndTheMeterPushesLevelsAndElapsedThirtyTimesASecond) {
  record();
  ASSERT_TRUE(window);
  // The alpha is set to 0 before the window is ordered front and faded in, so the pill never
  // appears at full opacity first.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"setAlpha(0)", "orderFront", "fadeIn"}));
  EXPECT_EQ(controller.model().state.get().kind, Kind::recording);
  int pushes = 0;
  auto counter = controller.model().levels.subscribe([&](const auto&) { ++pushes; });
  scheduler.advance(1.0);
  EXPECT_NEAR(pushes, 30, 1);
  EXPECT_NEAR(controller.model().elapsed.get(), 1.0, 1.0 / 30);
  EXPECT_EQ(controller.model().levels.get().back(), 0.5f);
  EXPECT_EQ(controller.model().levels.get().size(), HUDModel::kLevelCount);
}

// A second recording resets elapsed and the 12 levels to zero, still gives about 30 pushes a
// second rather than 60, which shows only one meter runs, and reuses the first window.
TEST_F(HUDControllerTest, RecordingTwiceRunsOneMeterAndRestartsFromZero) {
  record();
  scheduler.advance(0.5);
  record();
  EXPECT_EQ(controller.model().elapsed.get(), 0);
  EXPECT_EQ(controller.model().levels.get(), std::vector<float>(12, 0.0f));
  int pushes = 0;
  auto counter = controller.model().levels.subscribe([&](const auto&) { ++pushes; });
  scheduler.advance(1.0);
  EXPECT_NEAR(pushes, 30, 1);
  EXPECT_EQ(windowsMade, 1);
}

TEST_F(HUDControllerTest, TranscribingStopsTheMeterAndKeepsTheLastValues) {
  record();
  scheduler.advance(0.5);
  const auto levels = controller.model().levels.get();
  controller.showTranscribing();
  scheduler.advance(1.0);
  EXPECT_EQ(controller.model().levels.get(), levels);
  EXPECT_NEAR(controller.model().elapsed.get(), 0.5, 1.0 / 30);
  EXPECT_EQ(controller.model().state.get().kind, Kind::transcribing);
  // No pending scheduler work remains, so the meter's repeating task was cancelled rather than
  // merely ignored.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HUDControllerTest, HideDuringFadeInFadesOutFromWhereItIsAndEndsHidden) {
  record();
  // Simulates a fade-in stopped part-way; hide must fade out from there instead of jumping the
  // alpha.
  window->currentAlpha = 0.4;  // part-way in
  controller.hide();
  EXPECT_EQ(window->calls.back(), "fadeOut");
  // The state only becomes hidden when the fade-out completes, so the pill keeps its content while
  // fading.
  EXPECT_EQ(controller.model().state.get().kind, Kind::recording) << "the content stays during the fade";
  window->finishFade();
  EXPECT_FALSE(window->isShown);
  EXPECT_EQ(controller.model().state.get().kind, Kind::hidden);
}

TEST_F(HUDControllerTest, ShowDuringFadeOutWinsOverTheStaleCompletion) {
  record();
  window->finishFade();
  controller.hide();
  // Copy the fade-out's completion before record, because the new fade drops the window's own
  // copy.
  auto staleDone = window->pendingDone;  // the fade-out's completion, as a late animation would run it
  record();
  ASSERT_TRUE(staleDone);
  // Running the stale completion after the new show must not order the window out or reset the
  // state.
  staleDone();
  EXPECT_TRUE(window->isShown);
  EXPECT_EQ(controller.model().state.get().kind, Kind::recording);
  EXPECT_EQ(window->calls.back(), "orderFront");
}

TEST_F(HUDControllerTest, TimedMessageHidesAfterItsSecondsUnlessALaterShowCancelsIt) {
  controller.showMessage(QStringLiteral("waveform"), QStringLiteral("No speech heard"), std::nullopt, 4.0);
  scheduler.advance(1.0);
  // The recording starts 1 s into the message's 4 s, and 10 more seconds pass with no hide, so a
  // later show cancels the message's timer.
  record();
  scheduler.advance(10.0);
  EXPECT_EQ(controller.model().state.get().kind, Kind::recording);
  EXPECT_TRUE(window->isShown);

  controller.showMessage(QStringLiteral("waveform"), QStringLiteral("Done"), std::nullopt, 2.0);
  // A 2 s message starts its fade-out exactly 2 s later.
  scheduler.advance(2.0);
  EXPECT_EQ(window->calls.back(), "fadeOut");
  window->finishFade();
  EXPECT_EQ(controller.model().state.get().kind, Kind::hidden);
}

TEST_F(HUDControllerTest, MessageWithoutSecondsStaysAndIsAnnouncedWithItsDetail) {
  controller.showMessage(QStringLiteral("lock.fill"), QStringLiteral("Typing blocked"), QStringLiteral("A password field"),
                         std::nullopt);
  // Without seconds, the message is still shown after 600 s.
  scheduler.advance(600);
  EXPECT_EQ(controller.model().state.get(),
            HUDState::message(QStringLiteral("lock.fill"), QStringLiteral("Typing blocked"), QStringLiteral("A password field")));
  // The announcement joins the text and the detail with a full stop and a space.
  EXPECT_EQ(announcer.said, std::vector<QString>{QStringLiteral("Typing blocked. A password field")});
}

TEST_F(HUDControllerTest, DisabledShowsOnlyHandsFreeRecordingsAndMessagesAndAlwaysAnnounces) {
  controller.setEnabled(false);
  record();
  // With the HUD disabled, a hold-to-talk recording does not even create a window.
  EXPECT_FALSE(window) << "a hold-to-talk recording shows nothing";
  int pushes = 0;
  auto counter = controller.model().levels.subscribe([&](const auto&) { ++pushes; });
  scheduler.advance(0.1);
  EXPECT_GT(pushes, 0) << "the meter still runs";

  record(Hotkey::rightOption);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isShown);
  controller.showTranscribing();
  // In disabled mode, leaving a hands-free recording orders the window out with no fade-out.
  EXPECT_FALSE(window->isShown) << "ordered out at once";
  EXPECT_NE(window->calls.back(), "fadeOut");

  controller.showMessage(QStringLiteral("waveform"), QStringLiteral("Hi"), std::nullopt, std::nullopt);
  EXPECT_TRUE(window->isShown);
  // Only the message was announced; neither recording added an announcement.
  EXPECT_EQ(announcer.said.size(), 1u);
  record();
  // A later hold-to-talk recording hides the pill the message had shown.
  EXPECT_FALSE(window->isShown);
}

TEST_F(HUDControllerTest, ReduceMotionShowsAndHidesAtOnce) {
  reduceMotion = true;
  record();
  // With reduce motion the alpha goes straight to 1 and no fade is requested.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"setAlpha(1)", "orderFront"}));
  controller.hide();
  EXPECT_FALSE(window->isShown);
  EXPECT_EQ(controller.model().state.get().kind, Kind::hidden);
  // The hide leaves no fade completion waiting, so the window is ordered out at once.
  EXPECT_FALSE(window->pendingDone);
}

TEST_F(HUDControllerTest, HideWhenNeverShownOnlySetsTheState) {
  controller.hide();
  EXPECT_FALSE(window);
  EXPECT_EQ(controller.model().state.get().kind, Kind::hidden);
  // One hide with no window created still sets the generation to 1.
  EXPECT_EQ(controller.generation(), 1);
}

TEST_F(HUDControllerTest, PlacesThePillOnTheScreenUnderThePointerCentredEightyAboveItsBottom) {
  struct Case {
    const char* name;
    QPoint pointer;
    int primary;
    std::optional<QPoint> expected;
  };
  const std::vector<HUDScreens::Screen> two = {{QRect(0, 0, 1440, 900), QRect(0, 32, 1440, 868)},
                                               {QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)}};
  // Worked numbers: the first screen's area (0, 32, 1440, 868) centres at x 720, minus 160 gives
  // 560, and its bottom 900 minus 80 minus 48 gives 772; the second area gives 1440 + 960 − 160 =
  // 2240 and 1040 − 128 = 912.
  const Case cases[] = {
      {"first screen, top panel", {10, 10}, 0, QPoint(720 - 160, 32 + 868 - 80 - 48)},
      {"second screen", {2000, 500}, 0, QPoint(1440 + 960 - 160, 1040 - 80 - 48)},
      {"outside every screen: the primary", {-500, -500}, 1, QPoint(1440 + 960 - 160, 1040 - 80 - 48)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screens.all = two;
    screens.at = c.pointer;
    screens.primaryIndex = c.primary;
    record();
    EXPECT_EQ(window->topLeft, *c.expected);
  }
  screens.all.clear();
  // With no screens and no primary, the controller must not move the window.
  screens.primaryIndex = -1;
  window->topLeft = {7, 7};
  record();
  EXPECT_EQ(window->topLeft, QPoint(7, 7)) << "no screen: stays where it was";
}

TEST_F(HUDControllerTest, WorkspaceSwitchMovesAShowingPillToThePointersScreen) {
  screens.all = {{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800)}, {QRect(1000, 0, 1000, 800), QRect(1000, 0, 1000, 800)}};
  record();
  screens.at = {1500, 10};
  controller.followActiveSpace();
  // The pointer at x 1500 is on the second screen, which is centred at 1500; minus 160 gives 1340,
  // and 800 − 80 − 48 gives 672.
  EXPECT_EQ(window->topLeft, QPoint(1500 - 160, 800 - 80 - 48));
  controller.hide();
  window->finishFade();
  screens.at = {10, 10};
  controller.followActiveSpace();
  // After the fade-out completes the pill counts as hidden, and a workspace switch leaves its
  // position alone.
  EXPECT_EQ(window->topLeft, QPoint(1500 - 160, 800 - 80 - 48)) << "a hidden pill does not move";
}

}  // namespace
}  // namespace quorvel
