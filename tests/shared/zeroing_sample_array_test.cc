/*
 * Exercises ZeroingSampleArray, a growable float buffer that wipes storage when samples move out
 * of it or are dropped. The fixture's WipeRecorder lets each test check which block was wiped and
 * how many bytes: the wipes cover the samples in use rather than the spare capacity. The first
 * growth reserves at least 16000 samples and later growth at least doubles, while reserve takes
 * exactly the room asked. A view keeps its storage alive through growth and clear until its last
 * holder goes.
 */
#include "shared/zeroing_sample_array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "wipe_recorder.h"

namespace quorvel {
namespace {

using ::quorvel::testing::WipeRecorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Consecutive values from start, e.g. ramp(3, 10.0f) gives 10, 11, 12, so appended runs can be
// compared against one longer ramp.
std::vector<float> ramp(std::size_t count, float start = 0.0f) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), start);
  return samples;
}

// As a fixture member, the recorder is installed before the test body's arrays are made and
// removed only after they are destroyed, so their final wipes are seen.
class ZeroingSampleArrayTest : public ::testing::Test {
 protected:
  WipeRecorder recorder_;
};

TEST_F(ZeroingSampleArrayTest, FirstGrowthReservesOneSecond) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(100));
  EXPECT_GE(array.capacity(), 16000u);
  EXPECT_THAT(array.samples(), ElementsAreArray(ramp(100)));
  EXPECT_THAT(recorder_.wipes(), IsEmpty());  // nothing held samples before
}

TEST_F(ZeroingSampleArrayTest, GrowthAtLeastDoublesAndWipesTheOldStorage) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(16000));
  // Exactly 16000 here, so one more sample needs 16001 and forces a move to at least 32000.
  ASSERT_EQ(array.capacity(), 16000u);
  const float* old = array.data();

  array.appendZeroingOnGrowth(std::vector<float>{-1.0f});
  EXPECT_GE(array.capacity(), 32000u);
  EXPECT_NE(array.data(), old);
  std::vector<float> expected = ramp(16000);
  expected.push_back(-1.0f);
  EXPECT_THAT(array.samples(), ElementsAreArray(expected));
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{old, 16000 * sizeof(float)}));
}

// From an empty array the 40000 needed exceeds the 16000 first reserve, so the needed count itself
// is taken.
TEST_F(ZeroingSampleArrayTest, GrowthTakesTheNeededSizeWhenDoublingIsNotEnough) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(40000));
  EXPECT_GE(array.capacity(), 40000u);
  EXPECT_EQ(array.size(), 40000u);
}

TEST_F(ZeroingSampleArrayTest, AppendThatFitsStaysInPlaceWithoutWiping) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(10));
  const float* storage = array.data();
  // 10 + 15990 = 16000 fills the first reservation exactly, so there is no move and no wipe.
  array.appendZeroingOnGrowth(ramp(15990, 10.0f));
  EXPECT_EQ(array.data(), storage);
  EXPECT_THAT(array.samples(), ElementsAreArray(ramp(16000)));
  EXPECT_THAT(recorder_.wipes(), IsEmpty());
}

TEST_F(ZeroingSampleArrayTest, AppendsItsOwnSamplesWhenGrowingAndInPlace) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(16000));
  // The source span points into the storage being replaced, so its samples have to be copied out
  // before that storage is wiped.
  array.appendZeroingOnGrowth(array.samples());  // moves: the source is the old storage
  std::vector<float> twice = ramp(16000);
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_THAT(array.samples(), ElementsAreArray(twice));

  // The three samples fit in place, so the source and destination share one block, and the copies
  // land at the end.
  array.appendZeroingOnGrowth(array.samples().first(3));  // fits
  EXPECT_THAT(array.samples().last(3), ElementsAre(0.0f, 1.0f, 2.0f));
}

TEST_F(ZeroingSampleArrayTest, ReserveOnAnEmptyArrayTakesExactlyTheRoomAsked) {
  ZeroingSampleArray array;
  array.reserve(960000);
  EXPECT_EQ(array.capacity(), 960000u);
  const float* storage = array.data();
  array.appendZeroingOnGrowth(ramp(960000));
  EXPECT_EQ(array.data(), storage);  // fits without a move
  array.appendZeroingOnGrowth(ramp(1));
  // 960000 doubled is 1920000, showing that growth starts from the reserved room and not from the
  // 16000 first reserve.
  EXPECT_EQ(array.capacity(), 1920000u);  // growth doubles from the reserved room
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{storage, 960000 * sizeof(float)}));
}

TEST_F(ZeroingSampleArrayTest, ReserveMovesTheSamplesAndWipesTheOldStorage) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(300));
  const float* old = array.data();
  array.reserve(50000);
  EXPECT_EQ(array.capacity(), 50000u);
  EXPECT_NE(array.data(), old);
  EXPECT_THAT(array.samples(), ElementsAreArray(ramp(300)));
  // The wipe covers the 300 samples in use, not the 16000 capacity they sat in.
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{old, 300 * sizeof(float)}));
}

TEST_F(ZeroingSampleArrayTest, ReserveWithinTheCapacityChangesNothing) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(300));
  const float* storage = array.data();
  // 0, 300 and the current capacity are all no larger than 16000, so none of them moves the
  // storage.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{300}, array.capacity()}) {
    array.reserve(capacity);
    EXPECT_EQ(array.data(), storage) << capacity;
    EXPECT_EQ(array.capacity(), 16000u) << capacity;
  }
  EXPECT_THAT(recorder_.wipes(), IsEmpty());
}

TEST_F(ZeroingSampleArrayTest, ClearAndDestructionWipeTheSamplesInUse) {
  const float* first = nullptr;
  const float* second = nullptr;
  {
    ZeroingSampleArray array;
    array.appendZeroingOnGrowth(ramp(5));
    first = array.data();
    array.clear();
    EXPECT_EQ(array.size(), 0u);
    // Clear wipes the 5 samples and gives up the storage, leaving capacity 0. The next append
    // therefore takes a new block, and destruction wipes its 7 samples.
    EXPECT_EQ(array.capacity(), 0u);
    array.appendZeroingOnGrowth(ramp(7));
    second = array.data();
  }
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{first, 5 * sizeof(float)},
                                             WipeRecorder::Wipe{second, 7 * sizeof(float)}));
}

TEST_F(ZeroingSampleArrayTest, AViewKeepsItsSamplesThroughGrowthAndClear) {
  ZeroingSampleArray array;
  array.appendZeroingOnGrowth(ramp(16000));
  const float* old = array.data();
  // The view covers samples 100 to 149 of the current storage and holds that storage.
  ZeroingSampleArray::View view = array.view(100, 50);
  EXPECT_EQ(view.samples().data(), old + 100);

  array.appendZeroingOnGrowth(ramp(1));  // moves on; the view still holds the old storage
  const float* moved = array.data();
  array.clear();
  EXPECT_THAT(view.samples(), ElementsAreArray(ramp(50, 100.0f)));
  // Clear wipes only the moved storage. The old block, still held by the view, is neither wiped
  // nor changed.
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{moved, 16001 * sizeof(float)}));

  view = {};  // the last holder wipes the old storage
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{moved, 16001 * sizeof(float)},
                                             WipeRecorder::Wipe{old, 16000 * sizeof(float)}));
  // After clear the size is 0, so even a one-sample view is out of range.
  EXPECT_THROW((void)array.view(0, 1), std::out_of_range);
}

TEST_F(ZeroingSampleArrayTest, MoveHandsOverTheStorage) {
  ZeroingSampleArray source;
  source.appendZeroingOnGrowth(ramp(4));
  const float* storage = source.data();

  ZeroingSampleArray target;
  target.appendZeroingOnGrowth(ramp(2));
  const float* replaced = target.data();
  // Move assignment wipes the target's own two samples and takes over the source's block without
  // wiping it. The move construction below wipes nothing.
  target = std::move(source);
  EXPECT_EQ(target.data(), storage);
  EXPECT_THAT(target.samples(), ElementsAreArray(ramp(4)));
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty

  ZeroingSampleArray constructed(std::move(target));
  EXPECT_EQ(constructed.data(), storage);
  EXPECT_THAT(recorder_.wipes(), ElementsAre(WipeRecorder::Wipe{replaced, 2 * sizeof(float)}));
}

}  // namespace
}  // namespace quorvel
