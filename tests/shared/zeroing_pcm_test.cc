/*
 * Tests zeroingPCM, which turns float samples into a Data payload that holds their raw bytes in a
 * block of its own. A WipeRecorder shows that an empty input yields an empty payload and no wipe.
 * It also shows that the block is wiped once, and only after the last copy of the payload is gone.
 */
#include "shared/zeroing_pcm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "wipe_recorder.h"

namespace quorvel {
namespace {

using ::quorvel::testing::WipeRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ZeroingPCM, NoSamplesGiveAnEmptyPayload) {
  WipeRecorder recorder;
  EXPECT_TRUE(zeroingPCM({}).empty());
  const std::vector<float> none;
  EXPECT_TRUE(zeroingPCM(none).empty());
  EXPECT_THAT(recorder.wipes(), IsEmpty());
}

TEST(ZeroingPCM, HoldsTheRawFloatsAndWipesThemWhenTheLastCopyGoes) {
  WipeRecorder recorder;
  // Three floats give 3 × sizeof(float) = 12 bytes, the size that both the payload and the single
  // expected wipe must match.
  const std::vector<float> samples{0.25f, -1.0f, 32767.0f / 32768.0f};
  std::optional<Data> payload = zeroingPCM(samples);
  ASSERT_EQ(payload->size(), 12u);
  EXPECT_NE(static_cast<const void*>(payload->data()), static_cast<const void*>(samples.data()));
  EXPECT_EQ(std::memcmp(payload->data(), samples.data(), 12), 0);

  const void* block = payload->data();
  // Resetting the original while this copy lives must record no wipe, since the later wipe is
  // expected at the same block address.
  std::optional<Data> copy = *payload;
  payload.reset();
  EXPECT_THAT(recorder.wipes(), IsEmpty());
  copy.reset();
  EXPECT_THAT(recorder.wipes(), ElementsAre(WipeRecorder::Wipe{block, 12}));
}

}  // namespace
}  // namespace quorvel
