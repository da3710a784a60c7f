/*
 * Drives GreedyTransducer::decode with a scripted TransducerStep that records every call. The
 * tests pin both the emitted tokens with their frames and the exact order of reset, predict,
 * jointArgmax and commit. They cover a blank moving on to the next frame, the per-frame symbol
 * limit, empty input and a failing joint call.
 */
#include "core/greedy_transducer.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr std::int64_t kBlank = 9;

// Answers jointArgmax from a script and records every call.
class ScriptedStep : public TransducerStep {
 public:
  explicit ScriptedStep(std::deque<EngineResult<std::int64_t>> answers) : answers_(std::move(answers)) {}

  std::int64_t blankId() const override { return kBlank; }
  EngineResult<void> reset() override {
    calls.push_back("reset");
    return {};
  }
  EngineResult<void> predict() override {
    calls.push_back("predict");
    return {};
  }
  EngineResult<std::int64_t> jointArgmax(std::int64_t frame) override {
    calls.push_back("joint " + std::to_string(frame));
    // Once the script runs out it answers blank, so any further joint call ends its frame instead
    // of emitting more tokens.
    if (answers_.empty()) return kBlank;
    auto next = answers_.front();
    answers_.pop_front();
    return next;
  }
  void commit(std::int64_t token) override { calls.push_back("commit " + std::to_string(token)); }

  std::vector<std::string> calls;

 private:
  std::deque<EngineResult<std::int64_t>> answers_;
};

TEST(GreedyTransducer, PredictsAgainOnlyAfterAToken) {
  ScriptedStep step({1, kBlank, kBlank, 2, 3, kBlank});
  // With 3 frames: frame 0 gives 1, then blank; frame 1 gives blank; frame 2 gives 2, then 3, then
  // blank. A predict follows each of the three commits only, and a blank moves on without
  // predicting again.
  const auto result = GreedyTransducer::decode(3, 3, step);
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(*result, (GreedyTransducer::Result{{1, 2, 3}, {0, 2, 2}}));
  EXPECT_EQ(step.calls, (std::vector<std::string>{"reset", "predict", "joint 0", "commit 1", "predict", "joint 0",
                                                  "joint 1", "joint 2", "commit 2", "predict", "joint 2", "commit 3",
                                                  "predict", "joint 2"}));
}

TEST(GreedyTransducer, AFrameThatNeverGivesBlankEmitsExactlyTheLimit) {
  ScriptedStep step({4, 4, 4, 5, kBlank});
  // Frame 0 answers 4 three times and reaches the limit of 3, so decoding moves to frame 1 without
  // a blank; frame 1 then gives 5 and blank.
  const auto result = GreedyTransducer::decode(2, 3, step);
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(*result, (GreedyTransducer::Result{{4, 4, 4, 5}, {0, 0, 0, 1}}));
}

TEST(GreedyTransducer, NoFramesOrNoSymbolsEmitNothing) {
  for (const auto& [frames, limit] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {4, 0}}) {
    ScriptedStep step({1, 2, 3});
    const auto result = GreedyTransducer::decode(frames, limit, step);
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(*result, GreedyTransducer::Result{});
    // Even with nothing to decode, the step is reset and predicts once, and no joint call is made.
    EXPECT_EQ(step.calls, (std::vector<std::string>{"reset", "predict"}));
  }
}

TEST(GreedyTransducer, AJointFailureEndsDecoding) {
  ScriptedStep step({1, EngineError::onnxRuntime("joint.onnx: boom")});
  const auto result = GreedyTransducer::decode(5, 3, step);
  ASSERT_FALSE(result.isOk());
  EXPECT_EQ(result.error().description(), "ONNX Runtime: joint.onnx: boom");
  // The error passes up unchanged: after the first token, the second joint call on frame 0 is the
  // last call made.
  EXPECT_EQ(step.calls.back(), "joint 0");
}

}  // namespace
}  // namespace quorvel
