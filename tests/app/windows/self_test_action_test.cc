/*
 * Tests SelfTestAction, which reads a WAV recording from a path provider, sends its samples to an
 * engine and turns the answer into a running, passed, failed or answered state. It also tests
 * SelfTestRecording::sameText. The fixture writes the recording as SelfTest.wav in a temporary
 * folder and uses a fake engine that keeps each request until the test answers it. Because results
 * reach the state only through the scheduler, answer() answers the engine and then runs pending
 * tasks. TearDown restores the C locale and drops unanswered requests.
 */
#include "app/windows/self_test_action.h"

#include <QLocale>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/selftest/self_test_recording.h"
#include "app/support/manual_scheduler.h"
#include "fake_self_test_engine.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "wav_bytes.h"

namespace quorvel {
namespace {

using CheckKind = SelfTestAction::State::Kind;

class SelfTestActionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // One test changes the default locale, so it is put back after every test.
    QLocale::setDefault(QLocale::c());
    engine_->requests.clear();  // a pending check holds its action
  }

  // With no wav the provider returns nullopt, meaning there is no recording; otherwise the bytes
  // are written once and the captured path is returned on every call.
  std::shared_ptr<SelfTestAction> makeAction(std::optional<std::string> wav) {
    std::optional<std::filesystem::path> path;
    if (wav) {
      path = dir_ / "SelfTest.wav";
      test::writeFile(*path, *wav);
    }
    return SelfTestAction::create(engine_, [path] { return path; }, scheduler_);
  }
  std::shared_ptr<SelfTestAction> runningAction() {
    // The arguments are channels, sample rate, bit depth and sample count: mono 16 kHz 16-bit with
    // 1600 samples. The rejected cases vary the first three, and the test at 348 counts 1600
    // samples.
    auto action = makeAction(test::wavBytes(1, 16000, 16, 1600));
    action->run();
    return action;
  }
  void answer(EngineClientResult<TranscriptResult> result) {
    engine_->answer(std::move(result));
    scheduler_.runPending();
  }

  test::TempDir dir_;
  ManualScheduler scheduler_;
  std::shared_ptr<test::FakeSelfTestEngine> engine_ = std::make_shared<test::FakeSelfTestEngine>();
};

// Each unusable file must produce exactly one state, failed, with the missing-recording message,
// and must never create an engine request.
TEST_F(SelfTestActionTest, AnUnusableRecordingFailsAtOnceWithoutReachingTheEngine) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"stereo", test::wavBytes(2, 16000, 16, 1600)},
      {"44.1 kHz", test::wavBytes(1, 44100, 16, 1600)},
      {"8-bit", test::wavBytes(1, 16000, 8, 1600)},
      {"not a WAV file", std::string("hello")},
  };
  for (const auto& [name, wav] : cases) {
    SCOPED_TRACE(name);
    auto action = makeAction(wav);
    std::vector<CheckKind> seen;
    auto subscription = action->state().subscribe([&](const SelfTestAction::State& s) { seen.push_back(s.kind()); });
    action->run();
    EXPECT_EQ(seen, std::vector<CheckKind>{CheckKind::failed});
    EXPECT_EQ(action->state().get().message(), "The check recording is missing from the app.");
  }
  EXPECT_TRUE(engine_->requests.empty());
}

// A model set of the user's that brings no recording of its own: the app has none to send, so
// the engine is asked to answer a second of silence, and its answer is no failure; an engine
// that does not answer still fails.
TEST_F(SelfTestActionTest, WithoutARecordingTheEnginesAnswerIsShownAndNoFailure) {
  auto action = makeAction(std::nullopt);
  action->run();
  ASSERT_EQ(action->state().get().kind(), CheckKind::running);
  ASSERT_EQ(engine_->requests.size(), 1u);
  // 16000 zero samples is one second of silence at 16 kHz.
  EXPECT_EQ(engine_->requests[0].samples, std::vector<float>(16000, 0.0f));
  // The engine's 230 ms shows up in the answered text; with no recording there is no sentence to
  // compare against.
  answer(test::transcript("", 1.0, 230));
  EXPECT_EQ(action->state().get(),
            SelfTestAction::State::answered("The engine answered in 230 ms. The installed model set brings no check "
                                            "recording, so no text was compared."));

  // The same action runs again, and this time an engine error turns the result into a failure.
  action->run();
  answer(EngineClientError::engine(5, "model set refused"));
  EXPECT_EQ(action->state().get().kind(), CheckKind::failed);
}

TEST_F(SelfTestActionTest, RunsOnceAtATimeWithTheRecordingsSamples) {
  auto action = runningAction();
  EXPECT_EQ(action->state().get().kind(), CheckKind::running);
  // A second run while the first is pending adds no request; the one request carries the
  // recording's 1600 samples.
  action->run();
  ASSERT_EQ(engine_->requests.size(), 1u);
  EXPECT_EQ(engine_->requests[0].samples.size(), 1600u);
}

// Below a second the engine's time is in whole milliseconds: "0.0 s" would say nothing.
TEST_F(SelfTestActionTest, TheExactSentencePassesWithItsTimesInTheUsersLocale) {
  // The 4.04 s of speech appears as 4.0 s. 1260 ms becomes 1.3 s, with a comma in German. 42.4 and
  // 999.4 ms round to 42 and 999 ms, while 999.6 ms rounds to 1000 and is shown as 1.0 s.
  const struct {
    QLocale::Language language;
    double totalMs;
    QString expected;
  } cases[] = {
      {QLocale::English, 1260, "Check passed: 1.3 s for 4.0 s of speech."},
      {QLocale::German, 1260, "Check passed: 1,3 s for 4,0 s of speech."},
      {QLocale::English, 42.4, "Check passed: 42 ms for 4.0 s of speech."},
      {QLocale::English, 999.4, "Check passed: 999 ms for 4.0 s of speech."},
      {QLocale::English, 999.6, "Check passed: 1.0 s for 4.0 s of speech."},
  };
  for (const auto& c : cases) {
    // The default locale changes per case, and TearDown puts it back.
    QLocale::setDefault(QLocale(c.language));
    auto action = runningAction();
    answer(test::transcript(std::string(SelfTestRecording::bundledSentence), 4.04, c.totalMs));
    EXPECT_EQ(action->state().get(), SelfTestAction::State::passed(c.expected));
  }
}

TEST_F(SelfTestActionTest, AnyOtherTextFailsTheCheck) {
  const std::string sentence(SelfTestRecording::bundledSentence);
  // A trailing space, a missing last character, an empty string and unrelated text all fail, so
  // only the exact sentence passes.
  for (const std::string& text : {sentence + " ", sentence.substr(0, sentence.size() - 1), std::string(), std::string("встреча")}) {
    SCOPED_TRACE(text);
    auto action = runningAction();
    answer(test::transcript(text));
    EXPECT_EQ(action->state().get(), SelfTestAction::State::failed("Check failed: the text did not match the sample."));
  }
}

// A model set of the user's brings its own recording and the sentence spoken in it.
TEST_F(SelfTestActionTest, TheSentenceBesideTheRecordingIsTheOneToMatch) {
  // The trailing newline in the file does not count, since the sentence without it passes and the
  // bundled sentence now fails.
  test::writeFile(dir_ / "SelfTest.txt", "the user's own sentence\n");
  struct Case {
    std::string text;
    CheckKind kind;
  };
  for (const Case& c : {Case{"the user's own sentence", CheckKind::passed}, Case{std::string(SelfTestRecording::bundledSentence), CheckKind::failed}}) {
    SCOPED_TRACE(c.text);
    auto action = runningAction();
    answer(test::transcript(c.text));
    EXPECT_EQ(action->state().get().kind(), c.kind);
  }
}

TEST_F(SelfTestActionTest, EngineErrorsAreShownByTheirDescription) {
  // A connection error is prefixed with "Engine connection failed: ", while an engine error is
  // shown by its description alone.
  const std::vector<std::pair<EngineClientError, QString>> cases = {
      {EngineClientError::connection("the engine did not answer within 32 s"),
       "Engine connection failed: the engine did not answer within 32 s"},
      {EngineClientError::engine(3, "The model files are damaged."), "The model files are damaged."},
  };
  for (const auto& [error, expected] : cases) {
    auto action = runningAction();
    answer(error);
    EXPECT_EQ(action->state().get(), SelfTestAction::State::failed(expected));
  }
}

// A failed check does not block the next run, which sends a second request.
TEST_F(SelfTestActionTest, AFinishedCheckCanRunAgain) {
  auto action = runningAction();
  answer(EngineClientError::connection("refused"));
  action->run();
  EXPECT_EQ(action->state().get().kind(), CheckKind::running);
  EXPECT_EQ(engine_->requests.size(), 2u);
}

TEST_F(SelfTestActionTest, ACheckOutlivesTheWindowThatStartedItAndEndsOnTheGuiTurn) {
  std::weak_ptr<SelfTestAction> weak;
  std::vector<CheckKind> seen;
  Observable<SelfTestAction::State>::Subscription subscription;
  {
    // The test's last strong pointer dies with this scope, yet weak stays valid because the
    // pending request holds the action.
    auto action = runningAction();
    subscription = action->state().subscribe([&](const SelfTestAction::State& s) { seen.push_back(s.kind()); });
    weak = action;
  }
  EXPECT_FALSE(weak.expired());
  engine_->answer(test::transcript(std::string(SelfTestRecording::bundledSentence)));
  // The answer does not reach subscribers when the engine gives it, only when the scheduler runs.
  EXPECT_TRUE(seen.empty());  // not on the engine's thread
  scheduler_.runPending();
  EXPECT_EQ(seen, std::vector<CheckKind>{CheckKind::passed});
}

TEST(SelfTestComparison, ComposedAndDecomposedLettersAreTheSameTextButNothingElseIsForgiven) {
  // A precomposed й equals и followed by a combining breve. A change of case or a trailing space
  // still makes the texts differ.
  EXPECT_TRUE(SelfTestRecording::sameText("Мой день.", "Мои\u0306 день."));
  EXPECT_FALSE(SelfTestRecording::sameText("Мой день.", "мой день."));
  EXPECT_FALSE(SelfTestRecording::sameText("Мой день.", "Мой день. "));
}

}  // namespace
}  // namespace quorvel
