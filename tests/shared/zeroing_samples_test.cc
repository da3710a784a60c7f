/*
 * Tests ZeroingSamples, an immutable block of float samples that wipes them on destruction. Built
 * from a vector, it keeps that vector's storage at the same address. copying makes a new block
 * from a span. The recorded wipe covers only the samples held, and an empty block records none.
 */
#include "shared/zeroing_samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wipe_recorder.h"

namespace quorvel {
namespace {

using ::quorvel::testing::WipeRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ZeroingSamples, TakesOverTheStorageAndWipesItsSamplesWhenDestroyed) {
  WipeRecorder recorder;
  std::vector<float> samples{0.5f, -0.25f, 1.0f};
  // The capacity is 64 but only 3 samples are held, so the expected wipe is 3 * sizeof(float)
  // bytes at the vector's own address.
  samples.reserve(64);  // capacity beyond the samples is not wiped
  const float* storage = samples.data();
  {
    auto block = std::make_shared<const ZeroingSamples>(std::move(samples));
    EXPECT_EQ(block->samples().data(), storage);
    EXPECT_EQ(block->count(), 3);
    EXPECT_THAT(block->samples(), ElementsAre(0.5f, -0.25f, 1.0f));
    EXPECT_THAT(recorder.wipes(), IsEmpty());
  }
  EXPECT_THAT(recorder.wipes(), ElementsAre(WipeRecorder::Wipe{storage, 3 * sizeof(float)}));
}

TEST(ZeroingSamples, EmptyBlockWipesNothing) {
  WipeRecorder recorder;
  { ZeroingSamples block(std::vector<float>{}); }
  EXPECT_THAT(recorder.wipes(), IsEmpty());
}

TEST(ZeroingSamples, CopyingOwnsSeparateStorage) {
  WipeRecorder recorder;
  const std::vector<float> source{1.0f, 2.0f, 3.0f, 4.0f};
  const float* copied = nullptr;
  {
    // The middle two of the four values: the test expects a separate block, wiped on destruction,
    // with the source left unchanged.
    auto copy = ZeroingSamples::copying(std::span(source).subspan(1, 2));
    copied = copy->samples().data();
    EXPECT_NE(copied, source.data() + 1);
    EXPECT_THAT(copy->samples(), ElementsAre(2.0f, 3.0f));
  }
  EXPECT_THAT(recorder.wipes(), ElementsAre(WipeRecorder::Wipe{copied, 2 * sizeof(float)}));
  EXPECT_THAT(source, ElementsAre(1.0f, 2.0f, 3.0f, 4.0f));
  // An empty span still yields a block, holding zero samples.
  EXPECT_EQ(ZeroingSamples::copying({})->count(), 0);
}

}  // namespace
}  // namespace quorvel
