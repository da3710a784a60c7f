#include "core/onnx_transducer_step.h"

#include <gtest/gtest.h>

#include "core/greedy_transducer.h"
#include "core/support/model_sets.h"

namespace quorvel {
namespace {

// The counter set's prediction network counts the tokens committed to it (ho = hi + 1) and its
// joint network picks the class equal to that count, so the tokens show that state is carried
// across commits and that the joint reads the prediction through the view.
class CounterStep : public ::testing::Test {
 protected:
  static OnnxSession open(const char* file) {
    auto session = OnnxSession::create((test::modelSet("counter") / file).string(), SessionSettings{}, std::nullopt,
                                       false, false);
    if (!session.isOk()) throw std::runtime_error(session.error().description());
    return std::move(session).value();
  }

  const ModelConfig config_ = ModelConfig::load((test::modelSet("counter") / "model.json").string()).value();
  const OnnxSession decoder_ = open("decoder.onnx");
  const OnnxSession joint_ = open("joint.onnx");
};

TEST_F(CounterStep, StateIsCarriedAndTheSymbolLimitHolds) {
  auto step = OnnxTransducerStep::create(config_, decoder_, joint_);
  ASSERT_TRUE(step.isOk()) << step.error().description();
  const std::vector<float> encoded(2 * 4, 0.0f);  // two frames of dModel 4
  (*step)->setEncoded(encoded);
  EXPECT_EQ((*step)->blankId(), 4);

  struct Case {
    std::int64_t limit;
    GreedyTransducer::Result result;
  };
  const std::vector<Case> cases{
      {0, {}},
      {1, {{1, 2}, {0, 1}}},
      {2, {{1, 2, 3}, {0, 0, 1}}},
      {3, {{1, 2, 3}, {0, 0, 0}}},  // the fourth prediction is the blank
  };
  // One step serves every decode: reset() starts each from a zero state.
  for (const Case& c : cases) {
    const auto result = GreedyTransducer::decode(2, c.limit, **step);
    ASSERT_TRUE(result.isOk()) << result.error().description();
    EXPECT_EQ(*result, c.result) << "limit " << c.limit;
  }
}

}  // namespace
}  // namespace quorvel
