/*
 * Tests live text in hands-free dictation: while a latched recording runs, the engine's progress
 * strings are typed into the field as they grow, and at the end only the part of the final text
 * that continues what was typed goes out. Each test fills the fake engine's progress and final
 * texts, builds the controller with make, latches with a double tap and advances the fake clock
 * with run. It then checks the sink, the outcomes, the HUD, the cues and the model. Table tests
 * build a fresh fixture for each case so that no state from one case reaches the next.
 */
#include <gtest/gtest.h>

#include "app/dictation/controller_fixture.h"

namespace quorvel::test {
namespace {

// Fixture whose helpers drive the hotkey with press and release on the fake clock; every test here
// starts with hands-free and live text on.
class LiveTextTest : public ControllerTest {
 public:
  // A later configure overrides these, as the "live text setting off" case shows by typing nothing
  // live.
  LiveTextTest() {
    configure([](QuorvelConfig& config) {
      config.handsFree = true;
      config.liveText = true;
    });
  }
  // A double tap latches a hands-free recording.
  void latch() {
    // No run follows the second release, so the caller's own run is the first time spent latched.
    press();
    run(0.1);
    release();
    run(0.1);
    press();
    run(0.1);
    release();
  }
  // A tap ends it.
  void end() {
    // settle lets the dictation's result be handled, so checks after end see the final outcome.
    press();
    run(0.1);
    release();
    settle();
  }
};

TEST_F(LiveTextTest, TypesTheCommittedTextAsItGrowsAndOnlyTheRestAtTheEnd) {
  // The first poll is empty, then "hello", then "hello world": the sink gets "hello" and later
  // only " world", never the whole string again; the final "hello world again" adds only " again".
  engine.progress = {"", "hello", "hello world"};
  engine.texts = {"hello world again"};
  make();
  latch();
  run(2.5);
  EXPECT_EQ(typed(), "hello");
  run(1);
  EXPECT_EQ(sink.typed.join("|"), "hello| world");
  end();
  EXPECT_EQ(sink.typed.join("|"), "hello| world| again");
  // One outcome with the full final text, though it reached the field in three pieces.
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("hello world again")}));
  EXPECT_EQ(model->lastTranscript().get(), "hello world again");
  EXPECT_TRUE(engine.violations.empty());
}

// A piece the sink could not type is not counted: what is typed later (live, or at the end)
// goes on from what did arrive.
TEST_F(LiveTextTest, APieceTheSinkRefusedIsTypedLater) {
  // Pieces count from 0, so piece 1 is " world"; since typed() counts only what the sink took, the
  // end must type " world again" to give "hello world again".
  engine.progress = {"", "hello", "hello world"};
  engine.texts = {"hello world again"};
  sink.refused = {1};
  make();
  latch();
  run(3.5);
  EXPECT_TRUE(logged("live text: typing failed (the X server went away)"));
  end();
  EXPECT_EQ(typed(), "hello world again");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("hello world again")}));
}

TEST_F(LiveTextTest, NothingIsTypedLiveWhenItMustNot) {
  struct Case {
    const char* name;
    std::function<void(LiveTextTest&)> setUp;
    QString typedLive;
    QString typedAtEnd;
  };
  // In every case nothing goes out live within the 5 s; engine.texts keeps the fixture's default,
  // which the last check shows to be "hello world". In paste mode the end types nothing through
  // the sink either.
  const std::vector<Case> cases = {
      {"before the set delay", [](LiveTextTest& t) { t.configure([](QuorvelConfig& c) { c.liveTextAfterSeconds = 30; }); },
       "", "hello world"},
      {"paste mode", [](LiveTextTest& t) { t.configure([](QuorvelConfig& c) { c.insertMode = QuorvelConfig::InsertMode::paste; }); },
       "", ""},
      {"the live text setting off", [](LiveTextTest& t) { t.configure([](QuorvelConfig& c) { c.liveText = false; }); },
       "", "hello world"},
      {"no progress from the engine", [](LiveTextTest& t) { t.engine.progressError = EngineClientError::engine(7, "not connected"); },
       "", "hello world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A local subclass gives each case a fresh fixture; TestBody must be overridden because
    // gtest's Test declares it pure virtual.
    struct Case final : LiveTextTest {
      void TestBody() override {}
    } t;
    t.engine.progress = {"hello"};
    c.setUp(t);
    t.make();
    t.latch();
    t.run(5);
    EXPECT_EQ(t.typed(), c.typedLive);
    t.end();
    EXPECT_EQ(t.typed(), c.typedAtEnd);
    // The transcript is kept in every case, whether or not anything was typed.
    EXPECT_EQ(t.model->lastTranscript().get(), "hello world");
  }
}

// One failed progress call stops live text for the rest of the dictation: in 3 s no second
// progress call is made.
TEST_F(LiveTextTest, AFailedProgressStopsLiveTextForTheDictation) {
  engine.progressError = EngineClientError::engine(7, "not connected");
  make();
  latch();
  run(3);
  EXPECT_TRUE(logged("live text: no progress from the engine (not connected); stopped for this dictation"));
  EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "progress"), 1);
  end();
}

// The push-to-talk dictation takes 4 s to finish, so it is still being recognised when the latch
// starts.
TEST_F(LiveTextTest, AnEarlierTurnHoldsLiveTextBack) {
  engine.finishSeconds = 4;
  engine.progress = {"hello"};
  configure([](QuorvelConfig& config) { config.handsFree = true; });
  make();
  press();
  run(1);
  release();  // a push-to-talk dictation, still being recognised
  run(0.4);
  latch();
  run(2);
  // Live text waits while the earlier turn's text is still pending, so the texts reach the field
  // in order.
  EXPECT_EQ(typed(), "");
  run(3);
  // startsWith because what live text adds after the first text depends on timing.
  EXPECT_TRUE(typed().startsWith("hello world")) << typed().toStdString();  // the first, then live
  end();
}

// The user hears at once that live text stopped, and finds the rest in the menu at the end.
TEST_F(LiveTextTest, FocusMovedAwayKeepsTheRestInTheMenu) {
  const std::string stillRecording =
      " (Still recording — the rest goes to the Quorvel menu unless the field has the focus again at the end)";
  // 5 of 17: "hello" typed out of "hello world again".
  const std::string restInMenu = " (5 of 17 characters typed — Copy Rest of Transcript in the Quorvel menu) 5 s";
  struct Case {
    const char* name;
    FocusedElement latched;
    std::function<void(LiveTextTest&)> move;
    std::string stopped;  // the pill at once
    std::string end;      // the pill at the end
  };
  // Each move changes the focus away from the latched one; the last two cases change only the
  // second value of the token, and still count as another text field.
  const std::vector<Case> cases = {
      {"another field", FocusedElement{7}, [](LiveTextTest& t) { t.focus.token = FocusedElement{8}; },
       "message macwindow \"Another text field has the focus — live text stopped\"" + stillRecording,
       "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\"" + restInMenu},
      {"another app", FocusedElement{7}, [](LiveTextTest& t) { t.front.pid = 200; t.focus.token = FocusedElement{9}; },
       "message macwindow \"Another window is in front — live text stopped\"" + stillRecording,
       "message macwindow \"Another window is in front — the rest of the text is in the Quorvel menu\"" + restInMenu},
      {"a click into the window of an app that reports no field", FocusedElement{7},
       [](LiveTextTest& t) { t.focus.token = FocusedElement{7, 1}; },
       "message macwindow \"Another text field has the focus — live text stopped\"" + stillRecording,
       "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\"" + restInMenu},
      // A busy app names its new field only once it has worked through the keys before the click.
      {"a click into the window of an app that still reports the latched field", FocusedElement{7, 0, 42},
       [](LiveTextTest& t) { t.focus.token = FocusedElement{7, 1, 42}; },
       "message macwindow \"Another text field has the focus — live text stopped\"" + stillRecording,
       "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\"" + restInMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Case final : LiveTextTest {
      void TestBody() override {}
    } t;
    t.engine.progress = {"hello", "hello world"};
    t.engine.texts = {"hello world again"};
    t.focus.token = c.latched;
    t.make();
    t.latch();
    t.run(1.5);
    EXPECT_EQ(t.typed(), "hello");
    // Live text typed "hello" by 1.5 s; from the move on, nothing more is typed, and the HUD and
    // an error cue report the stop at once, not only at the end.
    c.move(t);
    t.run(3);
    EXPECT_EQ(t.typed(), "hello");  // nothing into the other place
    EXPECT_EQ(t.hud.calls.back(), c.stopped);
    EXPECT_EQ(t.cues.played.back(), "error");
    t.end();
    EXPECT_EQ(t.typed(), "hello");
    EXPECT_EQ(t.hud.calls.back(), c.end);
    EXPECT_EQ(t.cues.played.back(), "error");
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({Outcome::targetMismatch("hello world again")}));
    EXPECT_EQ(t.model->lastTranscript().get(), "hello world again");
    // The untyped rest is the final text less the 5 typed characters.
    EXPECT_EQ(t.model->untypedRest().get(), " world again");
  }
}

// The focus back in the field by the end: the rest is typed there.
TEST_F(LiveTextTest, TheFocusBackByTheEndGetsTheRest) {
  engine.progress = {"hello", "hello world"};
  engine.texts = {"hello world again"};
  make();
  latch();
  run(1.5);
  // Another app in front for one second stops live text; once the focus is back it stays stopped,
  // so typed() is still "hello".
  front.pid = 200;
  run(1);
  EXPECT_TRUE(logged("live text: another app is in front; stopped"));
  front.pid = 100;
  run(1);
  EXPECT_EQ(typed(), "hello");
  // At the end the focus matches again, so the rest " world again" is typed and no untyped rest is
  // kept.
  end();
  EXPECT_EQ(typed(), "hello world again");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("hello world again")}));
  EXPECT_EQ(model->untypedRest().get(), std::nullopt);
}

// The app named its focused field only after the latch: that is the latched field. A click into
// the window after that ends it at once, though the app still names the same field.
TEST_F(LiveTextTest, AFieldTheAppReportsAfterTheLatchIsTheLatchedOneUntilAClick) {
  engine.progress = {"hello", "hello world", "hello world again"};
  engine.texts = {"hello world again"};
  make();
  latch();
  run(1.5);
  EXPECT_EQ(typed(), "hello");
  // A field reported only after the latch counts as the latched one, so " world" is still typed.
  focus.token = FocusedElement{7, 0, 42};
  run(1);
  EXPECT_EQ(sink.typed.join("|"), "hello| world");
  // Only the second value changes, which stops live text; "hello world again" never goes out.
  focus.token = FocusedElement{7, 1, 42};
  run(1);
  EXPECT_EQ(sink.typed.join("|"), "hello| world");
  end();
  EXPECT_EQ(sink.typed.join("|"), "hello| world");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::targetMismatch("hello world again")}));
}

// The final text against what live text typed: only a true continuation is typed.
TEST_F(LiveTextTest, TheEndTypesOnlyWhatContinuesTheTypedPart) {
  struct Case {
    const char* name;
    std::string committed;
    std::string final;
    Outcome outcome;
    std::string lastHud;
  };
  // Trailing blanks after the typed part add nothing, so no more is typed and the HUD hides; an
  // ending that no longer starts with the typed "hello wor" is not typed at all.
  const std::vector<Case> cases = {
      {"the typed part and blanks", "hello world", "hello world  ", Outcome::typed("hello world"), "hide"},
      {"a rewritten ending is not garbled", "hello wor", "hello there", Outcome::targetMismatch("hello there"),
       "message exclamationmark.triangle.fill \"The recognised text changed after it was typed — the rest of the text "
       "is in the Quorvel menu\" 5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Case final : LiveTextTest {
      void TestBody() override {}
    } t;
    t.engine.progress = {c.committed};
    t.engine.texts = {c.final};
    t.make();
    t.latch();
    t.run(2);
    t.end();
    EXPECT_EQ(t.typed(), QString::fromStdString(c.committed));
    EXPECT_EQ(t.hud.calls.back(), c.lastHud);
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({c.outcome}));
    // The transcript is stored trimmed of the final's blanks.
    EXPECT_EQ(t.model->lastTranscript().get(), QString::fromStdString(c.final).trimmed().toStdString());
  }
}

TEST_F(LiveTextTest, AFailedRecognitionAfterLiveTextKeepsTheBeginning) {
  engine.progress = {"hello"};
  // Both the finish and the fallback transcription fail, so only the live "hello" is ever
  // recognised; it becomes the transcript and the error says so.
  engine.finishError = EngineClientError::engine(3, "no such stream");
  engine.transcribeError = EngineClientError::connection("gone");
  make();
  latch();
  run(2);
  end();
  EXPECT_EQ(typed(), "hello");
  EXPECT_EQ(model->lastTranscript().get(), "hello");
  EXPECT_EQ(model->lastError().get(), "Could not recognise the rest — the beginning is typed and in the Quorvel menu");
}

}  // namespace
}  // namespace quorvel::test
