/*
 * Tests what happens to a finished dictation's text: no-speech detection and the silent-microphone
 * notice, how long the transcript is kept, paste mode, and each way insertion stops or never
 * starts. It also covers the terminal paste chord, the leading space of a second dictation,
 * insertion timing, and a result waiting for a held key. Tests use the ControllerTest fixture or a
 * fresh Scenario for each case, drive press and release on the fake clock, and check outcomes,
 * sink, pasteboard, HUD, cues, notifiers and the model.
 */
#include <gtest/gtest.h>

#include "app/dictation/controller_fixture.h"

namespace quorvel::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(ControllerTest, OnlyBlanksCountAsNoSpeech) {
  // Blanks and a newline only: no speech, so no transcript, no timings, a streak of 1, nothing
  // typed and the HUD hidden.
  engine.texts = {" \n  "};
  make();
  dictate(1.5);
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::noSpeech()}));
  EXPECT_FALSE(model->lastTranscript().get());
  EXPECT_FALSE(model->lastTimings().get());
  EXPECT_EQ(controller->noSpeechStreak().count, 1);
  EXPECT_TRUE(sink.typed.isEmpty());
  EXPECT_EQ(hud.calls.back(), "hide");
}

TEST_F(ControllerTest, ThreeSilentDictationsWarnOnceAndTextWithdrawsTheNotice) {
  // Three empty results at a peak of -120 dBFS raise the silence notice once; the fourth, with
  // text, withdraws it and resets the streak.
  engine.texts = {"", "", "", "back again"};
  audio.peak = -120;
  make();
  for (int i = 0; i < 3; ++i) dictate(1.2);
  EXPECT_EQ(hud.calls.back(),
            "message mic.slash.fill \"I can't hear anything: the microphone is sending silence\" "
            "(Check the microphone in the sound settings) 5 s");
  EXPECT_EQ(model->lastError().get(), "I can't hear anything: the microphone is sending silence");
  EXPECT_EQ(cues.played.back(), "error");
  // The notifier posts once, not once per silent dictation.
  ASSERT_EQ(micNotifier.posts.size(), 1u);
  EXPECT_TRUE(micNotifier.posts[0].second.contains("in the sound settings")) << micNotifier.posts[0].second.toStdString();
  EXPECT_TRUE(logged("no speech after 1.5 s, peak -120 dBFS: silence; 3 in a row"));
  dictate(1.2);
  EXPECT_EQ(micNotifier.removals, 1);
  EXPECT_EQ(controller->noSpeechStreak().count, 0);
  EXPECT_EQ(typed(), "back again");
}

TEST_F(ControllerTest, SoundAfterTheSilenceNoticeWithdrawsIt) {
  // A fourth empty result, but at -20 dBFS: the sound alone withdraws the notice, and no new
  // notice is posted.
  engine.texts = {"", "", "", ""};
  audio.peak = -120;
  make();
  for (int i = 0; i < 3; ++i) dictate(1.2);
  ASSERT_EQ(micNotifier.posts.size(), 1u);
  audio.peak = -20;  // the microphone works again; nothing was said
  dictate(1.2);
  EXPECT_EQ(micNotifier.removals, 1);
  EXPECT_EQ(micNotifier.posts.size(), 1u);
}

TEST_F(ControllerTest, TheTranscriptIsKeptForTheSetMinutes) {
  struct Case {
    double minutes;
    bool keptAtOnce;
    double clearedAfter;
  };
  // With 0 minutes nothing is kept; with 5 the transcript lasts 300 s from the release. For
  // example, with 2 s from release to end, run(297) stops 1 s short (still kept) and run(2) passes
  // 300 s (cleared).
  for (const auto& c : {Case{0, false, 0}, Case{5, true, 300}}) {
    SCOPED_TRACE(c.minutes);
    configure([&](QuorvelConfig& config) { config.keepLastTranscriptMinutes = c.minutes; });
    // The second case reconfigures the controller made in the first, so the kept time is taken
    // from the setting in force for that dictation.
    if (!controller) make();
    press();
    run(1);
    release();
    const double released = scheduler.now();
    settle();
    EXPECT_EQ(model->lastTranscript().get().has_value(), c.keptAtOnce);
    if (c.keptAtOnce) {
      const double end = scheduler.now();
      run(c.clearedAfter - (end - released) - 1);
      EXPECT_EQ(model->lastTranscript().get(), "hello world");
      run(2);
      EXPECT_FALSE(model->lastTranscript().get());
    }
    run(61);
  }
}

// Only the listed app gets a paste; every other ending keeps "hello world" as the transcript,
// types nothing and leaves the pasteboard alone.
TEST_F(ControllerTest, ThePasteListPastesAndEveryOtherEndKeepsTheText) {
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> setUp;
    Outcome outcome;
    std::optional<std::string> lastHud;
    Strings cues;
  };
  const std::vector<Case> cases = {
      {"listed app", [](ControllerTest& t) { t.configure([](QuorvelConfig& c) { c.pasteModeApps = {"org.gnome.TextEditor"}; }); },
       Outcome::pasted("hello world"), "hide", {"start", "stop"}},
      {"secure input after the release",
       [](ControllerTest& t) { t.engine.finishSeconds = 1; t.whenTranscribing = [&t] { t.probe.enabled = true; }; },
       Outcome::secureInput("hello world"), std::nullopt, {"start", "stop", "error"}},
      {"held keys", [](ControllerTest& t) { t.whenTranscribing = [&t] { t.keys.flags = ModifierFlags::control; }; },
       Outcome::modifiersHeld("hello world"),
       "message keyboard \"Held keys got in the way — the text is in the Quorvel menu\" 4 s", {"start", "stop", "error"}},
      {"target gone", [](ControllerTest& t) { t.controller->setInsertionTarget([] { return false; }); },
       Outcome::targetMismatch("hello world"),
       "message macwindow \"Another window or text field has the focus — the text is in the Quorvel menu\" 5 s",
       {"start", "stop", "error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario t;
    t.make();
    // setUp runs after make because the "target gone" case replaces the controller's insertion
    // target.
    c.setUp(t);
    t.dictateChangingAfterTheRelease();
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({c.outcome}));
    EXPECT_EQ(t.model->lastTranscript().get(), "hello world");
    if (c.lastHud) {
      EXPECT_EQ(t.hud.calls.back(), *c.lastHud);
    }
    EXPECT_EQ(t.cues.played, c.cues);
    const bool pasted = c.outcome.kind == Outcome::Kind::pasted;
    EXPECT_EQ(t.pasteboard.changes > 0, pasted);
    if (!pasted) {
      EXPECT_TRUE(t.sink.typed.isEmpty());
    }
  }
}

// A sink that cannot type (the X server gone, a letter no key can carry) ends the dictation
// with a failure the user sees; what did go out is all that counts as typed.
TEST_F(ControllerTest, ASinkThatRefusesEndsWithAFailureAndKeepsTheText) {
  // The text is sent in two pieces; the clipboard holds "mine" before, so the check that it still
  // does covers paste mode.
  const std::string text = "one two three four five six seven";  // two pieces
  struct Case {
    const char* name;
    bool paste;
    std::set<int> refused;
    QString typed;
  };
  const Case cases[] = {
      {"the first piece", false, {0}, QString()},
      {"the paste chord", true, {}, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario t;
    t.engine.texts = {text};
    t.sink.refused = c.refused;
    t.sink.refusePaste = c.paste;
    if (c.paste) t.configure([](QuorvelConfig& config) { config.insertMode = QuorvelConfig::InsertMode::paste; });
    t.pasteboard.items = {PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("mine")}}}};
    t.make();
    t.dictate(1);
    ASSERT_EQ(t.outcomes.size(), 1u);
    EXPECT_EQ(t.outcomes[0].kind, Outcome::Kind::failed);
    EXPECT_EQ(t.typed(), c.typed);
    EXPECT_EQ(t.inserter.lastTyped(), c.typed);
    EXPECT_EQ(t.model->lastTranscript().get(), text);
    EXPECT_EQ(t.hud.calls.back(),
              "message exclamationmark.triangle.fill \"Could not type the text — it is in the Quorvel menu\" 5 s");
    EXPECT_EQ(t.cues.played.back(), "error");
    EXPECT_EQ(t.pasteboard.items[0].entries[0].second, QByteArray("mine")) << "the clipboard is the user's again";
  }
}

// The text goes only into the app and field it was dictated into: when another is in front by
// the insertion, nothing is typed; when the focus leaves part-way, the user learns how far the
// text got and the menu has the rest, as for any run cut part-way.
TEST_F(ControllerTest, TextGoesOnlyIntoTheFieldItWasDictatedIntoAndARunCutPartWaySaysHowFar) {
  // 20 + 13 = 33 characters; a run cut after the first piece leaves text.mid(20) as the untyped
  // rest and reports "20 of 33".
  const QString text = QStringLiteral("one two three four five six seven");  // pieces of 20 and 13
  const QString rest = text.mid(20);
  const std::string detail = " (20 of 33 characters typed — Copy Rest of Transcript in the Quorvel menu)";
  const std::string changed =
      "message macwindow \"Another window or text field has the focus — the text is in the Quorvel menu\" 5 s";
  struct Case {
    const char* name;
    std::function<void(ControllerTest&)> setUp;
    Outcome outcome;
    QString typed;
    std::string lastHud;
    std::optional<QString> untypedRest;
  };
  // Changes before the insertion type nothing and keep no untyped rest, since the whole transcript
  // is in the menu; changes after the first piece keep the 20 typed characters and the rest. A
  // field the app reports only after the press still counts as the press's field.
  const Case cases[] = {
      {"another app in front by the insertion", [](ControllerTest& t) { t.whenTranscribing = [&t] { t.front.pid = 200; }; },
       Outcome::targetMismatch(text), QString(), changed, std::nullopt},
      {"another field of the app by the insertion",
       [](ControllerTest& t) { t.whenTranscribing = [&t] { t.focus.token = FocusedElement{8}; }; },
       Outcome::targetMismatch(text), QString(), changed, std::nullopt},
      {"the app's report of its field coming after the press",
       [](ControllerTest& t) { t.whenTranscribing = [&t] { t.focus.token = FocusedElement{7, 0, 42}; }; },
       Outcome::typed(text), text, "hide", std::nullopt},
      {"a click into the window, as the app reports another field",
       [](ControllerTest& t) { t.whenTranscribing = [&t] { t.focus.token = FocusedElement{7, 1, 43}; }; },
       Outcome::targetMismatch(text), QString(), changed, std::nullopt},
      // A busy app names its new field only once it has worked through the keys before the click.
      {"a click into the window, as the app still reports the field of the press",
       [](ControllerTest& t) {
         // The press's field is already reported by the app; during transcription only the second
         // value changes, which counts as another field.
         t.focus.token = FocusedElement{7, 0, 42};
         t.whenTranscribing = [&t] { t.focus.token = FocusedElement{7, 1, 42}; };
       },
       Outcome::targetMismatch(text), QString(), changed, std::nullopt},
      {"a click into the window after the first piece, as the app still reports the field of the press",
       [](ControllerTest& t) {
         t.focus.token = FocusedElement{7, 0, 42};
         // typedPiece fires after a piece goes out, so the focus changes between the first and
         // second piece.
         t.sink.typedPiece = [&t](int) { t.focus.token = FocusedElement{7, 1, 42}; };
       },
       Outcome::targetMismatch(text), text.left(20),
       "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\"" + detail + " 5 s",
       rest},
      {"another app in front after the first piece",
       [](ControllerTest& t) { t.sink.typedPiece = [&t](int) { t.front.pid = 200; }; }, Outcome::targetMismatch(text),
       text.left(20), "message macwindow \"Another window is in front — the rest of the text is in the Quorvel menu\"" + detail + " 5 s",
       rest},
      {"the window typed into gone after the first piece", [](ControllerTest& t) { t.sink.focusLeavesAt = 1; },
       Outcome::targetMismatch(text), text.left(20),
       "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\"" + detail + " 5 s",
       rest},
      {"secure input after the first piece", [](ControllerTest& t) { t.sink.typedPiece = [&t](int) { t.probe.enabled = true; }; },
       Outcome::secureInput(text), text.left(20), "", rest},
      {"held keys after the first piece",
       [](ControllerTest& t) { t.sink.typedPiece = [&t](int) { t.keys.flags = ModifierFlags::control; }; },
       Outcome::modifiersHeld(text), text.left(20),
       "message keyboard \"Held keys got in the way — the text is in the Quorvel menu\"" + detail + " 4 s", rest},
      {"the sink failing at the second piece", [](ControllerTest& t) { t.sink.refused = {1}; },
       Outcome::failed(QStringLiteral("the X server went away")), text.left(20),
       "message exclamationmark.triangle.fill \"Could not type the text — it is in the Quorvel menu\"" + detail + " 5 s", rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario t;
    t.engine.texts = {text.toStdString()};
    t.make();
    c.setUp(t);
    t.dictateChangingAfterTheRelease();
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({c.outcome}));
    EXPECT_EQ(t.typed(), c.typed);
    EXPECT_EQ(t.model->lastTranscript().get(), text.toStdString()) << "the menu copies the whole transcript";
    EXPECT_EQ(t.model->untypedRest().get(), c.untypedRest ? std::optional(c.untypedRest->toStdString()) : std::nullopt);
    // An empty lastHud marks the secure-input case, whose lock message is checked by its start and
    // by its detail at the end.
    if (c.lastHud.empty()) {
      EXPECT_TRUE(t.hud.calls.back().starts_with("message lock.fill")) << t.hud.calls.back();
      EXPECT_TRUE(t.hud.calls.back().ends_with(detail + " 5 s")) << t.hud.calls.back();
    } else {
      EXPECT_EQ(t.hud.calls.back(), c.lastHud);
    }
    // The next dictation's transcript has no untyped rest.
    t.sink.typedPiece = nullptr;
    t.sink.focusLeavesAt.reset();
    t.sink.refused.clear();
    t.probe.enabled = false;
    t.keys.flags = 0;
    t.front.pid = 100;
    t.focus.token = FocusedElement{7};
    t.engine.texts = {"again"};
    t.dictate(1);
    EXPECT_EQ(t.outcomes.back().kind, Outcome::Kind::typed);
    EXPECT_EQ(t.model->untypedRest().get(), std::nullopt);
  }
}

// A busy app takes seconds to work through the keys already sent; the user learns at once that
// typing stopped, not when it has caught up.
TEST_F(ControllerTest, ARunCutPartWaySaysSoWhenTypingStops) {
  engine.texts = {"one two three four five six seven"};
  make();
  // sink.lag is how long the app takes to work through a piece, so the focus check on the second
  // piece comes while the app is still busy.
  sink.lag = 200;  // 200 ms of the app working through the first piece
  sink.focusLeavesAt = 1;
  press();
  run(1);
  release();
  // Steps of 10 ms for up to 3 s, until the sink has been asked for the second piece.
  for (int step = 0; step < 300 && sink.pieces < 2; ++step) run(0.01);
  ASSERT_EQ(sink.pieces, 2) << "typing never stopped";
  run(0.05);
  // 50 ms later the app has not finished, yet the HUD and the error cue already report the stop.
  EXPECT_EQ(sink.ended, 0) << "the app in front has caught up already";
  EXPECT_EQ(hud.calls.back(),
            "message macwindow \"Another text field has the focus — the rest of the text is in the Quorvel menu\" "
            "(20 of 33 characters typed — Copy Rest of Transcript in the Quorvel menu) 5 s");
  EXPECT_EQ(cues.played.back(), "error");
  // Once the app catches up, the sink's end is seen, but no second error cue plays.
  settle();
  EXPECT_EQ(sink.ended, 1);
  EXPECT_EQ(std::count(cues.played.begin(), cues.played.end(), "error"), 1) << "the user is told once";
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::targetMismatch("one two three four five six seven")}));
}

// Control+V is a character of its own in a terminal: there the paste chord has Shift too.
TEST_F(ControllerTest, ATerminalGetsItsOwnPasteChord) {
  struct Case {
    std::optional<std::string> front;
    std::optional<std::string> wmClass;  // what names a terminal without a desktop file
    bool terminal;
  };
  // A terminal is known by its desktop id or, lacking one, by its window class; with neither, or a
  // non-terminal class, the plain chord is used.
  const Case cases[] = {
      {"org.gnome.TextEditor", "Gnome-text-editor", false}, {"org.gnome.Terminal", "Gnome-terminal", true},
      {"debian-xterm", "XTerm", true}, {"org.kde.konsole", "konsole", true}, {std::nullopt, std::nullopt, false},
      {std::nullopt, "URxvt", true}, {std::nullopt, "St", true}, {std::nullopt, "Sakura", true},
      {std::nullopt, "qterminal", true}, {std::nullopt, "terminology", true}, {std::nullopt, "Featherpad", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front.value_or("none") + " " + c.wmClass.value_or("none"));
    Scenario t;
    t.configure([](QuorvelConfig& config) { config.insertMode = QuorvelConfig::InsertMode::paste; });
    t.front.id = c.front;
    t.front.wmClass = c.wmClass;
    t.make();
    t.dictate(1);
    EXPECT_EQ(t.outcomes, std::vector<Outcome>({Outcome::pasted("hello world")}));
    EXPECT_EQ(t.sink.terminalChord, c.terminal);
  }
}

TEST_F(ControllerTest, SecureInputShowsTheLockAndPostsOnce) {
  make();
  press();
  run(1);
  release();
  // Secure input comes on 0.35 s after the release, while the text is being recognised, so nothing
  // is typed, the lock shows and one notice is posted.
  run(0.35);
  probe.enabled = true;
  settle();
  EXPECT_TRUE(hud.calls.back().starts_with("message lock.fill")) << hud.calls.back();
  EXPECT_TRUE(hud.calls.back().ends_with(" 5 s"));
  EXPECT_EQ(secureNotifier.posts.size(), 1u);
  EXPECT_TRUE(sink.typed.isEmpty());
}

TEST_F(ControllerTest, ASecondDictationIntoTheSameAppGetsALeadingSpace) {
  make();
  dictate(1);
  dictate(1);
  // The second text into the same app gets a leading space, and the outcome's text includes it.
  EXPECT_EQ(sink.typed.join("|"), "hello world| hello world");
  EXPECT_EQ(outcomes.back(), Outcome::typed(" hello world"));
  ASSERT_TRUE(model->lastTimings().get());
  EXPECT_GT(model->lastTimings().get()->releaseToTypedMs, 0);
}

// The key goes down again while the first text waits to be typed: the held hotkey would turn
// the text into shortcuts, so it is typed once the key is let go, before the second text.
TEST_F(ControllerTest, APressWhileAResultIsPendingTypesAfterTheRelease) {
  // Under 32000 samples the decode is "first", so the 1 s recording and the 3 s one decode
  // differently.
  engine.decode = [](std::int64_t samples) { return samples < 32000 ? "first" : "second"; };
  make();
  press();
  run(1);
  release();
  run(0.35);
  press();
  run(3);
  // While the hotkey is held the first text waits, since keys typed then would become shortcuts.
  EXPECT_TRUE(sink.typed.isEmpty());
  release();
  settle();
  EXPECT_EQ(sink.typed.join("|"), "first| second");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("first"), Outcome::typed(" second")}));
}

// Insertion ends with the last key the sink sent: the app in front catching up on it, and the
// clipboard's restore after a paste, come later and are not the user's wait for the text.
TEST_F(ControllerTest, InsertionIsTimedToTheLastKeySent) {
  struct Case {
    const char* name;
    bool paste;
    // Polls, not milliseconds: with 400 the app is still catching up after the last key.
    int lag;  // polls the app in front takes to catch up after a piece
  };
  const Case cases[] = {{"typed, the app catching up after the last key", false, 400},
                        {"pasted, the clipboard put back after", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario t;
    if (c.paste) t.configure([](QuorvelConfig& config) { config.insertMode = QuorvelConfig::InsertMode::paste; });
    t.sink.lag = c.lag;
    t.make();
    t.dictate(1);
    ASSERT_EQ(t.outcomes.size(), 1u);
    ASSERT_TRUE(t.finishedTimings[0]);
    const DictationTimings& timings = *t.finishedTimings[0];
    // No wait before the first key: it goes out with the result.
    EXPECT_EQ(timings.insertMs, 0);
    // Release to typed is the tail plus transcription and nothing more, so the app catching up or
    // the clipboard restore is not counted.
    EXPECT_NEAR(timings.releaseToTypedMs, timings.tailMs + timings.transcribeMs, 1e-6);
    EXPECT_EQ(t.model->lastTimings().get(), timings);
    // The log line carries the time from the release rounded to whole milliseconds.
    const std::string line = "insertion 0 ms; " + std::to_string(std::lround(timings.releaseToTypedMs)) +
                             " ms from the release";
    EXPECT_TRUE(std::any_of(t.logs.begin(), t.logs.end(), [&](const std::string& l) { return l.ends_with(line); }))
        << line;
  }
}

TEST_F(ControllerTest, AfterTheMaximumLengthTheTextWaitsForTheHeldKey) {
  // With the recording held 10 s past the 60 s limit, the text waits for the release rather than
  // being typed into a held key.
  configure([](QuorvelConfig& config) { config.maxSeconds = 60; });
  make();
  press();
  run(70);  // still held, ten seconds past the limit
  EXPECT_TRUE(sink.typed.isEmpty());
  release();
  settle();
  EXPECT_EQ(typed(), "hello world");
}

}  // namespace
}  // namespace quorvel::test
