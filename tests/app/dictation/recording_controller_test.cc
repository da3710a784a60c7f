/*
 * Drives RecordingController through the ControllerTest fixture, whose members record what the
 * controller did and whose run(seconds) advances the scheduler's clock. Each test presses and
 * releases the hotkey on that clock and checks the cues played, the HUD and engine calls, the
 * model's state and last error, logged lines and reported outcomes. The cases cover short taps,
 * pausing, hotkey and hands-free changes, refused starts, lost microphones, missed or late key
 * events, failures that overlap a new recording, and the maximum length.
 */
#include "app/dictation/recording_controller.h"

#include <gtest/gtest.h>

#include "app/dictation/controller_fixture.h"

namespace quorvel::test {
namespace {

using Kind = AppModel::Dictation::Kind;
using Strings = std::vector<std::string>;

// A 0.1 s hold is below the minimum, so everything begun at the press is undone: the HUD hides,
// the engine stream and the audio are cancelled, and no stream ID remains.
TEST_F(ControllerTest, AShortHoldIsCancelledWithEverythingItStarted) {
  make();
  press();
  run(0.1);
  release();
  settle();
  EXPECT_EQ(cues.played, Strings({"start"}));
  EXPECT_EQ(hud.calls, Strings({"recording", "hide"}));
  EXPECT_EQ(engine.calls, Strings({"begin", "cancel"}));
  EXPECT_EQ(audio.cancels, 1);
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_TRUE(logged("capture cancelled (shortHold)"));
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::cancelled(HotkeyStateMachine::CancelReason::shortHold)}));
  EXPECT_FALSE(controller->streamID());
}

// Pausing during a hold does not stop the hold's own ending; the state it falls back to is paused
// rather than idle.
TEST_F(ControllerTest, ARecordingCancelledWhileDictationIsPausedShowsThePause) {
  make();
  press();
  run(0.1);
  controller->setDictationEnabled(false);
  release();
  settle();
  EXPECT_TRUE(logged("capture cancelled (shortHold)"));
  EXPECT_EQ(state(), Kind::paused);
}

// While paused, a press only shows a 2 s message, with no engine call and no capture.
TEST_F(ControllerTest, APressWhileDictationIsPausedSaysSoAndRecordsNothing) {
  make();
  controller->setDictationEnabled(false);
  press();
  run(1);
  release();
  settle();
  EXPECT_EQ(hud.calls, Strings({"message hand.raised.fill \"Dictation paused\" 2 s"}));
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_FALSE(audio.capturing);
}

// Switching to right Option ends a recording by its phase: a plain hold is cancelled at once as
// another modifier, a latched hands-free recording is finished and goes to transcribing, and one
// in the tail ends on its own.
TEST_F(ControllerTest, ChangingTheHotkeyEndsTheRecordingByItsPhase) {
  struct Case {
    const char* name;
    bool handsFree;
    std::function<void(ControllerTest&)> before;
    Kind state;
    std::size_t outcomes;  // at once
  };
  const std::vector<Case> cases = {
      {"holding: cancelled", false, [](ControllerTest& t) { t.press(); t.run(0.5); }, Kind::idle, 1},
      {"hands-free: finished", true,
       [](ControllerTest& t) { t.press(); t.run(0.1); t.release(); t.run(0.1); t.press(); t.run(0.1); t.release(); t.run(1); },
       Kind::transcribing, 0},
      {"tail: nothing yet", false, [](ControllerTest& t) { t.press(); t.run(0.5); t.release(); t.run(0.1); }, Kind::recording, 0},
  };
  // The cases share one fixture: each resets the hotkey and hands-free, and make runs only for the
  // first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerTest& t = *this;
    t.outcomes.clear();
    t.configure([&](QuorvelConfig& config) {
      config.hotkey = Hotkey::rightCommand;
      config.handsFree = c.handsFree;
    });
    if (!t.controller) t.make();
    c.before(t);
    t.configure([](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; });
    EXPECT_EQ(t.state(), c.state);
    EXPECT_EQ(t.outcomes.size(), c.outcomes);
    if (c.outcomes == 1) {
      EXPECT_EQ(t.outcomes[0], Outcome::cancelled(HotkeyStateMachine::CancelReason::otherModifier));
    }
    // Letting each case's recording end before the next, with no capture left open and no engine
    // call out of order.
    t.keys.flags = 0;
    t.settle();
    EXPECT_FALSE(t.audio.capturing);
    EXPECT_TRUE(t.engine.violations.empty());
  }
}

// hotkeys.guarded records each key code handed to the guard, the current hotkey's from make
// onward.
TEST_F(ControllerTest, TheHotkeysLoneTapIsGuardedFromTheStartAndFollowsTheSetting) {
  make();
  ASSERT_EQ(hotkeys.guarded, (std::vector<std::uint16_t>{Hotkey(Hotkey::rightCommand).keyCode()}));
  configure([](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; });
  EXPECT_EQ(hotkeys.guarded.back(), Hotkey(Hotkey::rightOption).keyCode());
}

// The store publishes from inside its own work: the controller takes the change on a later turn.
TEST_F(ControllerTest, AStoreChangeReachesTheControllerOnTheNextTurn) {
  make();
  QuorvelConfig next = config.get();
  next.hotkey = Hotkey::rightOption;
  config.set(next);
  // config.set publishes, but the guard still holds only the first key until the scheduler runs
  // its pending work.
  EXPECT_EQ(hotkeys.guarded.size(), 1U);
  scheduler.runPending();
  EXPECT_EQ(hotkeys.guarded.back(), Hotkey(Hotkey::rightOption).keyCode());
}

// The tap is waiting in the double-tap window; turning hands-free off removes that window, so it
// cancels as shortHold without waiting.
TEST_F(ControllerTest, TurningHandsFreeOffWhileATapWaitsCancelsAtOnce) {
  configure([](QuorvelConfig& config) { config.handsFree = true; });
  make();
  press();
  run(0.1);
  release();
  run(0.1);
  configure([](QuorvelConfig& config) { config.handsFree = false; });
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::cancelled(HotkeyStateMachine::CancelReason::shortHold)}));
  EXPECT_FALSE(audio.capturing);
}

// With secure input on at the press, the HUD shows a lock message noting the text will be kept in
// the menu; a secureInput tick replaces it when the holder changes, and brings back "recording"
// once secure input ends.
TEST_F(ControllerTest, SecureInputAtThePressShowsTheWarningUntilItEnds) {
  make();
  probe.enabled = true;
  press();
  run(1.2);
  const std::string warning = hud.calls.at(0);
  EXPECT_TRUE(warning.starts_with("message lock.fill")) << warning;
  EXPECT_NE(warning.find("(I'll keep the text in the Quorvel menu)"), std::string::npos) << warning;
  probe.current = SecureInputHolder{.pid = 5, .name = QStringLiteral("Firefox"), .bundleID = "firefox"};
  secureInput.tick();
  EXPECT_NE(hud.calls.back(), warning);
  EXPECT_TRUE(hud.calls.back().starts_with("message lock.fill"));
  probe.enabled = false;
  secureInput.tick();
  EXPECT_EQ(hud.calls.back(), "recording");
  release();
  settle();
}

// An undecided microphone is asked for once per press and nothing else follows: no cue, HUD call,
// hook call, audio start or last error, just one failed outcome.
TEST_F(ControllerTest, AnUndecidedMicrophoneOnlyAsks) {
  permissions->mic = Permissions::Microphone::notDetermined;
  int hooks = 0;
  make().setOnPermissionNeeded([&] { ++hooks; });
  press();
  run(1);
  release();
  settle();
  EXPECT_EQ(permissions->requests, 1);
  EXPECT_TRUE(cues.played.empty());
  EXPECT_TRUE(hud.calls.empty());
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(audio.starts, 0);
  EXPECT_FALSE(model->lastError().get());
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::failed("permission missing")}));  // once per press
}

TEST_F(ControllerTest, ARefusedStartReportsOnceAndHooks) {
  struct Case {
    const char* name;
    Permissions::Microphone mic;
    bool accessibility;
    bool audioFails;
    QString text;
    int hooks;
  };
  // The permission hook runs only for a denied microphone or missing typing; an audio start
  // failure runs none, also when the microphone's state is unknown.
  const std::vector<Case> cases = {
      {"microphone denied", Permissions::Microphone::denied, true, false, "Microphone access needed", 1},
      {"typing not possible", Permissions::Microphone::authorized, false, false, "Typing needs an X11 session", 1},
      {"microphone does not open", Permissions::Microphone::authorized, true, true,
       "The microphone is unavailable — check the connection", 0},
      {"no sound server to ask: not a permission", Permissions::Microphone::unknown, true, true,
       "The microphone is unavailable — check the connection", 0},
  };
  // One controller for all cases; the hook is registered again each time so its counter starts
  // fresh.
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    permissions->mic = c.mic;
    permissions->accessibility = c.accessibility;
    audio.startError = c.audioFails ? std::optional(AudioError::noMicrophone()) : std::nullopt;
    outcomes.clear();
    hud.calls.clear();
    cues.played.clear();
    int hooks = 0;
    controller->setOnPermissionNeeded([&] { ++hooks; });
    press();
    run(1);
    // The error state is already set while the key is still held.
    EXPECT_EQ(state(), Kind::error);
    release();
    run(0.5);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::failed);
    EXPECT_EQ(hooks, c.hooks);
    EXPECT_EQ(model->lastError().get(), c.text.toStdString());
    EXPECT_EQ(hud.calls, Strings({"message exclamationmark.triangle.fill \"" + c.text.toStdString() + "\" 4 s"}));
    EXPECT_EQ(cues.played, Strings({"error"}));
    // Two more seconds bring the state back to idle before the next case.
    run(2);
    EXPECT_EQ(state(), Kind::idle);
  }
}

// A last error that a later dictation shows mended goes: Diagnostics would go on saying the
// microphone is unavailable after it typed. A dictation that types nothing keeps it.
TEST_F(ControllerTest, TheLastErrorGoesOnceADictationTypesItsText) {
  // The first dictation after the failure types nothing and the second types "back again".
  engine.texts = {"", "back again"};
  make();
  audio.startError = AudioError::noMicrophone();
  press();
  run(1);
  release();
  run(0.5);
  EXPECT_EQ(model->lastError().get(), "The microphone is unavailable — check the connection");
  audio.startError.reset();
  run(2);
  dictate(1.2);
  EXPECT_EQ(model->lastError().get(), "The microphone is unavailable — check the connection");
  dictate(1.2);
  EXPECT_EQ(typed(), "back again");
  EXPECT_EQ(model->lastError().get(), std::nullopt);
}

// A microphone lost mid-recording ends capture at once; a second's "hello world" is kept as the
// last transcript and the message says so, while nothing heard leaves no transcript and the plain
// message.
TEST_F(ControllerTest, AMicrophoneThatStopsMidRecordingEndsItSaysSoAndKeepsWhatWasHeardInTheMenu) {
  struct Case {
    const char* name;
    double heardSeconds;
    std::optional<std::string> transcript;
    std::string message;
  };
  const std::string title = "message exclamationmark.triangle.fill \"The microphone is unavailable — check the connection\"";
  const std::vector<Case> cases = {
      {"after a second of words", 1, "hello world", title + " (I'll keep the text in the Quorvel menu) 4 s"},
      {"before anything was heard", 0, std::nullopt, title + " 4 s"},
  };
  for (const Case& c : cases) {
    // A fresh Scenario per case so no recording carries over.
    Scenario t;
    t.make();
    t.press();
    t.run(c.heardSeconds);
    ASSERT_TRUE(t.audio.onInterruption) << c.name;
    t.audio.onInterruption(AudioError::server("pa_stream_get_state", 6));
    EXPECT_FALSE(t.audio.capturing) << c.name << ": the recording ends at once";
    t.run(0.5);
    t.release();
    t.settle();
    EXPECT_TRUE(t.sink.typed.isEmpty()) << c.name;
    EXPECT_EQ(t.model->lastTranscript().get(), c.transcript) << c.name;
    EXPECT_EQ(t.hud.calls.back(), c.message) << c.name;
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({Outcome::failed("microphone lost")})) << c.name;
    EXPECT_EQ(t.audio.starts, 1) << c.name << ": the release belongs to no recording";
  }
}

// With the key up but no release event, checks that see it up are counted; one check seeing it
// down resets the count, and only the third in a row takes it as released and finishes the
// dictation.
TEST_F(ControllerTest, AMissedReleaseIsTakenAfterThreeChecks) {
  make();
  press();
  run(1.1);
  keys.flags = 0;  // the release event never comes
  run(0.5);        // two checks
  keys.flags = kRightCommand;  // one check sees the key down: the count starts over
  run(0.25);
  keys.flags = 0;
  run(0.6);  // two checks
  EXPECT_FALSE(logged("hotkey release was missed; treating it as released"));
  run(0.3);  // the third
  EXPECT_TRUE(logged("hotkey release was missed; treating it as released"));
  settle();
  EXPECT_EQ(typed(), "hello world");
}

// A busy GUI thread: the deadline's timer runs half a second late, while the second press,
// already received, still waits to be handed on. Its own time decides, not the loop's order.
TEST_F(ControllerTest, APressStampedBeforeADeadlineDecidesThoughTheLoopHandsItOnLate) {
  struct Case {
    const char* name;
    bool handsFree;
    double hold;        // the first press
    double pressAfter;  // its release to the second press
    Strings cues;
    int starts;
    std::optional<std::string> decided;  // the log's line for it, when there is one
  };
  const std::vector<Case> cases = {
      {"a double tap latches", true, 0.1, 0.2, {"start", "start"}, 1, "hands-free on"},
      {"a press in the tail resumes", false, 0.5, 0.2, {"start"}, 1, "capture resumed in the tail"},
      {"a press after the tail starts anew", false, 0.5, 0.35, {"start", "stop", "start"}, 2, std::nullopt},
      {"a second tap after the window starts anew", true, 0.1, 0.4, {"start", "start"}, 2, "capture cancelled (shortHold)"},
  };
  // The second press is queued with its own time and delivered only after run(0.5) has passed the
  // deadline it beats or misses. After 0.2 s it latches or resumes; after 0.35 s, past the 0.3 s
  // tail, the dictation stops and starts anew; after 0.4 s, past the 0.35 s window, the tap is
  // cancelled and the press starts again with no stop cue.
  for (const Case& c : cases) {
    Scenario t;
    t.configure([&](QuorvelConfig& config) { config.handsFree = c.handsFree; });
    t.make();
    t.press();
    t.run(c.hold);
    t.release();
    t.keys.flags = kRightCommand;
    t.hotkeys.queued.push_back({kRightCommand, ModifierKeyCode::rightCommand, t.scheduler.now() + c.pressAfter});
    t.run(0.5);
    t.hotkeys.deliverAll();
    EXPECT_EQ(t.cues.played, c.cues) << c.name;
    EXPECT_EQ(t.audio.starts, c.starts) << c.name;
    EXPECT_TRUE(t.audio.capturing) << c.name;
    if (c.decided) {
      EXPECT_TRUE(t.logged(*c.decided)) << c.name;
    }
  }
}

// A short tap whose release is read late is still a short tap, not a missed release.
TEST_F(ControllerTest, AReleaseReadLateIsNoMissedRelease) {
  make();
  press();
  run(0.1);
  keys.flags = 0;
  // Stamped at the moment the key went up, 0.1 s after the press, so its own time makes a short
  // tap though it is read after the missed-release checks could run.
  hotkeys.queued.push_back({0, ModifierKeyCode::rightCommand, scheduler.now()});
  run(1);
  EXPECT_FALSE(logged("hotkey release was missed; treating it as released"));
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::cancelled(HotkeyStateMachine::CancelReason::shortHold)}));
  EXPECT_FALSE(audio.capturing);
}

TEST_F(ControllerTest, AFailureWhileANewCaptureRecordsTouchesOnlyTheErrorTheCueAndTheLog) {
  engine.transcribeError = EngineClientError::connection("down");
  engine.beginError = EngineClientError::connection("down");
  make();
  press();
  run(1);
  release();
  run(0.35);  // the tail ends; the first turn is transcribing
  press();    // the second dictation records while the first fails
  run(0.5);
  // The first dictation's failure sets the error and plays the error cue, but leaves the second
  // recording's state and HUD alone.
  EXPECT_EQ(model->lastError().get(), "The speech engine is unavailable — nothing was recognised");
  EXPECT_EQ(cues.played, Strings({"start", "stop", "start", "error"}));
  EXPECT_EQ(state(), Kind::recording);
  EXPECT_EQ(hud.calls.back(), "recording");
  release();
  settle();
}

// After a failure the error state holds 2 s, still error at 1.9 s, then idle, or paused when
// dictation was switched off during the recording.
TEST_F(ControllerTest, TheErrorStateLastsTwoSeconds) {
  struct Case {
    const char* name;
    bool enabled;
    Kind after;
  };
  // The dictation fails once it has ended; it was paused, or not, while it recorded.
  engine.beginError = EngineClientError::connection("down");
  engine.transcribeError = EngineClientError::connection("down");
  for (const auto& c : {Case{"enabled", true, Kind::idle}, Case{"paused", false, Kind::paused}}) {
    SCOPED_TRACE(c.name);
    if (!controller) make();
    press();
    run(0.5);
    controller->setDictationEnabled(c.enabled);
    release();
    // Waits up to 10 s in 0.01 s steps for the failure to show.
    for (int i = 0; i < 1000 && state() != Kind::error; ++i) run(0.01);
    EXPECT_EQ(state(), Kind::error);
    run(1.9);
    EXPECT_EQ(state(), Kind::error);
    run(0.2);
    EXPECT_EQ(state(), c.after);
    // Re-enabling readies the shared fixture for the next case.
    controller->setDictationEnabled(true);
  }
}

// Switching dictation off shows paused at once only when idle; during a recording the state stays
// recording, the dictation still types, and paused shows once it ends.
TEST_F(ControllerTest, ThePauseSwitchShowsAtOnceOnlyWhenNoDictationIsUnderWay) {
  make();
  controller->setDictationEnabled(false);
  EXPECT_FALSE(controller->machine().enabled());
  EXPECT_EQ(state(), Kind::paused);
  controller->setDictationEnabled(true);
  EXPECT_EQ(state(), Kind::idle);

  press();
  run(0.5);
  controller->setDictationEnabled(false);
  EXPECT_EQ(state(), Kind::recording);
  release();
  settle();
  EXPECT_EQ(typed(), "hello world");
  EXPECT_EQ(state(), Kind::paused);
}

// The latching press held 1.2 s turns the recording back into push-to-talk at its release, so the
// 0.35 s that follow let the tail end capture.
TEST_F(ControllerTest, HoldingTheLatchingPressTurnsBackIntoPushToTalk) {
  configure([](QuorvelConfig& config) {
    config.handsFree = true;
    config.liveText = true;
  });
  make();
  press();
  run(0.1);
  release();
  run(0.1);
  press();
  run(1.2);
  EXPECT_EQ(hud.calls, Strings({"recording", "recording hands-free"}));
  release();
  EXPECT_EQ(hud.calls.back(), "recording");
  EXPECT_TRUE(logged("hands-free off: the key was held"));
  run(0.35);
  EXPECT_FALSE(audio.capturing);
  settle();
  EXPECT_EQ(typed(), "hello world");
}

// With a 60 s limit, capture ends by 60.5 s without a tail, which shows as a tailMs under 20 ms in
// the one finished timing.
TEST_F(ControllerTest, TheMaximumLengthEndsWithNoTail) {
  configure([](QuorvelConfig& config) { config.maxSeconds = 60; });
  make();
  press();
  run(60.5);
  EXPECT_FALSE(audio.capturing);
  EXPECT_TRUE(logged("maximum length reached"));
  release();
  settle();
  ASSERT_EQ(finishedTimings.size(), 1u);
  ASSERT_TRUE(finishedTimings[0]);
  EXPECT_LT(finishedTimings[0]->tailMs, 20);
  EXPECT_EQ(finishedTimings[0]->microphoneStartMs, 12.0);
}

}  // namespace
}  // namespace quorvel::test
