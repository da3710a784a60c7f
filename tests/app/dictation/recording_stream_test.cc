/*
 * Checks how the dictation controller streams a held recording to the engine double and types the
 * text it gets back, and how it falls back to one whole-recording transcription when the stream
 * fails. Each test drives the fixture on virtual time in the order make, press, run, release and
 * settle, then reads what the double recorded: calls, streams, oneShots and violations, plus the
 * typed text and outcomes. Looping tests rebuild the engine double in place and make the
 * controller only once, so each case first clears the logs, typed text and outcomes that would
 * otherwise carry over.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/dictation/controller_fixture.h"

namespace quorvel::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(ControllerTest, ARecordingIsStreamedInOrderAndFinishedByItsTotal) {
  make();
  press();
  run(10);
  release();
  settle();
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(engine.violations.empty()) << engine.violations.front();
  ASSERT_EQ(engine.streams.size(), 1u);
  // Kept as a double so that it formats the same way as the second number in the expected finish
  // call.
  const auto total = static_cast<double>(audio.lastCapture.size());
  // Ten seconds at 16000 samples a second is 160000; the tail adds at least 4800 more, so the
  // total is at least 164800.
  EXPECT_GE(total, 160000 + 0.3 * 16000);  // ten seconds and the tail
  EXPECT_EQ(engine.onlyStream().samples, audio.lastCapture);  // every sample once, in order
  EXPECT_EQ(engine.calls.front(), "begin");
  // The second number in the finish call is 30 plus half the recording's length in seconds: 164800
  // samples are 10.3 s, giving 30 + 5.15 = 35.15.
  EXPECT_EQ(engine.calls.back(), fmt::format("finish {} {}", total, 30 + total / 16000 * 0.5));
  // No one-shot call was made, so the stream alone produced the text.
  EXPECT_TRUE(engine.oneShots.empty());
  EXPECT_EQ(typed(), "hello world");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("hello world")}));
  EXPECT_EQ(model->dictation().get().kind(), AppModel::Dictation::Kind::idle);
}

// Whatever goes wrong with the stream, the whole recording is recognised in one call and its
// text arrives.
TEST_F(ControllerTest, ABrokenStreamFallsBackToTheWholeRecording) {
  // script sets the double up before the press; midway acts 1.5 s into the hold, and the hold
  // lasts 3 s in all.
  struct Case {
    const char* name;
    std::function<void(EngineDouble&)> script;
    std::function<void(EngineDouble&)> midway;  // while the key is held
    const char* log;
  };
  const std::vector<Case> cases = {
      {"the engine refuses the stream", [](EngineDouble& e) { e.beginError = EngineClientError::engine(5, "too many streams"); },
       nullptr, "streaming unavailable, will transcribe at the end: too many streams"},
      {"the engine is unreachable", [](EngineDouble& e) { e.beginError = EngineClientError::connection("no engine"); },
       nullptr, "streaming unavailable, will transcribe at the end: Engine connection failed: no engine"},
      {"the engine evicted the stream", [](EngineDouble& e) { e.finishError = EngineClientError::engine(3, "no such stream"); },
       nullptr, "stream finish failed (no such stream); transcribing the whole recording"},
      {"the finish times out", [](EngineDouble& e) { e.finishHangs = true; }, nullptr,
       "stream finish failed (Engine connection failed: the engine did not answer within 31 s); transcribing the whole recording"},
      {"the engine is killed mid-dictation", nullptr, [](EngineDouble& e) { e.kill(); },
       "stream finish failed (Engine connection failed: the connection was interrupted); transcribing the whole recording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The controller made in the first case is reused, so the double is rebuilt at the same
    // address, with the same scheduler, rather than being replaced.
    engine.~EngineDouble();
    new (&engine) EngineDouble(scheduler);
    if (c.script) c.script(engine);
    logs.clear();
    sink.typed.clear();
    outcomes.clear();
    // Only the first case creates the controller; later cases reuse it with the fresh double.
    if (!controller) make();
    press();
    run(1.5);
    if (c.midway) c.midway(engine);
    run(1.5);
    release();
    // The longer settle gives a hanging finish time to fail after the 31 s named in its log line,
    // so the fallback can still run.
    settle(120);
    EXPECT_TRUE(engine.violations.empty()) << engine.violations.front();
    EXPECT_TRUE(logged(c.log)) << logs.front();
    ASSERT_EQ(engine.oneShots.size(), 1u);
    // The fallback is given exactly the captured samples, not only the part that reached the
    // stream.
    EXPECT_EQ(engine.oneShots[0], audio.lastCapture);
    EXPECT_EQ(typed(), "hello world");
    EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("hello world")}));
    // A dictation that follows soon after another gets a leading space, as " second" shows below.
    // Waiting keeps each case's text an exact "hello world".
    run(61);  // no automatic space for the next case
  }
}

TEST_F(ControllerTest, AStreamAcceptedAfterTheCaptureEndedIsCancelled) {
  // begin answers 2 s after the press, well after the capture stops 0.6 s in.
  engine.beginSeconds = 2;
  make();
  press();
  run(0.6);
  release();
  run(0.4);
  // The capture has already stopped while the begin is still pending.
  EXPECT_FALSE(audio.capturing);
  settle();
  // The late stream is cancelled before anything is sent to it, and the recording is then
  // transcribed in one call of its full sample count.
  EXPECT_EQ(engine.calls, Strings({"begin", "cancel", fmt::format("transcribe {}", audio.lastCapture.size())}));
  EXPECT_EQ(typed(), "hello world");
}

// The message names what failed: the recognition, or the engine that never heard the recording
// (one that did not answer, or that was refused as not Quorvel's own).
TEST_F(ControllerTest, AFailedRecognitionTellsTheUserWhatFailed) {
  struct Case {
    const char* name;
    EngineClientError error;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the recognition", EngineClientError::engine(2, "the model failed"), "Could not recognise — try again"},
      {"the engine",
       EngineClientError::connection("The connection to service named local.brenik.quorvel.engine was invalidated: "
                                     "its peer does not satisfy the code signing requirement."),
       "The speech engine is unavailable — nothing was recognised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.~EngineDouble();
    new (&engine) EngineDouble(scheduler);
    // The finish fails in every case, so the fallback transcription runs and meets the case's
    // error.
    engine.finishError = EngineClientError::engine(3, "no such stream");
    engine.transcribeError = c.error;
    outcomes.clear();
    if (!controller) make();
    press();
    run(1);
    release();
    settle();
    // The HUD shows the user-facing message with a warning symbol for 4 s, and the last cue played
    // is the error cue.
    EXPECT_EQ(hud.calls.back(), fmt::format("message exclamationmark.triangle.fill \"{}\" 4 s", c.message));
    EXPECT_EQ(cues.played.back(), "error");
    EXPECT_EQ(model->lastError().get(), c.message);
    // The outcome carries the engine error's own description, not the message shown to the user.
    EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::failed(QString::fromStdString(c.error.description()))}));
    EXPECT_TRUE(sink.typed.isEmpty());
    run(3);  // the error state ends
  }
}

TEST_F(ControllerTest, AQuickerLaterDictationIsInsertedSecond) {
  // The first dictation's finish takes 6 s, so it is still pending when the second one ends.
  engine.finishSeconds = 6;
  // Texts are told apart by length: about 1 s of audio stays under 32000 samples (2 s at 16000 a
  // second), and the 2 s hold goes over it.
  engine.decode = [](std::int64_t samples) { return samples < 32000 ? "first" : "second"; };
  make();
  press();
  run(1);
  release();
  run(0.4);
  // The second finish answers in 0.1 s, so its text is ready long before the first one's.
  engine.finishSeconds = 0.1;
  press();
  run(2);
  release();
  run(1);
  EXPECT_TRUE(sink.typed.isEmpty());  // the second is recognised, but waits for the first
  settle();
  // The two texts are typed separately and in dictation order, and the later one gets a leading
  // space.
  EXPECT_EQ(sink.typed.join("|"), "first| second");
  EXPECT_EQ(outcomes, std::vector<Outcome>({Outcome::typed("first"), Outcome::typed(" second")}));
}

}  // namespace
}  // namespace quorvel::test
