/*
 * Tests MicrophoneAuthorization against a probe the test answers by hand: known() gives the value
 * the object starts from, and each ask() queues a callback that answer() later pops in order and
 * calls. The first test checks that creation asks nothing, that a read returns the held value
 * while leaving at most one question open, and that the change callback runs only when an answer
 * differs. The second checks that an answer delivered after the object is reset runs to
 * completion.
 */
#include "app/state/microphone_authorization.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

using Microphone = Permissions::Microphone;

// A probe the test answers: each question waits here until the test answers it.
struct ScriptedProbe final : MicrophoneProbe {
  Microphone knownAnswer = Microphone::authorized;
  std::vector<Answer> questions;

  Microphone known() override { return knownAnswer; }
  void ask(Answer answered) override { questions.push_back(std::move(answered)); }
  void answer(Microphone value) {
    // A failed assertion here returns from answer() alone, so answering with no question queued
    // fails the test without reading an empty vector.
    ASSERT_FALSE(questions.empty());
    // The callback is moved out and erased before it runs, so a new question it pushes is kept and
    // no element is touched after the vector changes.
    Answer answered = std::move(questions.front());
    questions.erase(questions.begin());
    answered(value);
  }
};

TEST(MicrophoneAuthorization, StartsFromWhatIsKnownAndAsksAfreshOnEachRead) {
  ScriptedProbe probe;
  probe.knownAnswer = Microphone::denied;
  auto authorization = MicrophoneAuthorization::create(probe);
  EXPECT_TRUE(probe.questions.empty()) << "nothing is asked at launch";
  int changes = 0;
  authorization->setOnChange([&] { ++changes; });

  EXPECT_EQ(authorization->current(), Microphone::denied) << "what was known";
  // This second read happens while the first question is still open, so it does not add another
  // one.
  EXPECT_EQ(authorization->current(), Microphone::denied);
  EXPECT_EQ(probe.questions.size(), 1u) << "one question at a time";
  probe.answer(Microphone::authorized);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(authorization->current(), Microphone::authorized);
  probe.answer(Microphone::authorized);
  EXPECT_EQ(changes, 1) << "an unchanged answer is no change";
  EXPECT_EQ(authorization->current(), Microphone::authorized);
  // The reads after each answer asked again, and the second answer consumed one of those
  // questions, which leaves exactly one open.
  EXPECT_EQ(probe.questions.size(), 1u) << "a read after the answer asks again";
}

TEST(MicrophoneAuthorization, AnAnswerAfterTheObjectIsGoneIsDropped) {
  ScriptedProbe probe;
  auto authorization = MicrophoneAuthorization::create(probe);
  authorization->current();
  authorization.reset();
  probe.answer(Microphone::denied);
}

}  // namespace
}  // namespace quorvel
