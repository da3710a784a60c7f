/*
 * Tests Observable. Every set notifies each subscriber, even when the value is unchanged.
 * subscribe does not call back with the current value. Dropping a Subscription stops its handler,
 * even in the middle of a notification.
 */
#include "app/support/observable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvel {
namespace {

TEST(Observable, EverySetNotifiesEvenWhenEqualButNotOnSubscribe) {
  Observable<int> value(1);
  std::vector<int> seen;
  auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
  value.set(1);
  value.set(2);
  // The initial 1 is not delivered on subscribe, and set(1) is delivered although the value is
  // equal.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(value.get(), 2);
}

TEST(Observable, DroppedSubscriptionStopsAndHandlersMayUnsubscribeWhileNotified) {
  Observable<int> value;
  int first = 0;
  int second = 0;
  std::optional<Observable<int>::Subscription> b;
  auto a = value.subscribe([&](const int&) {
    ++first;
    b.reset();  // drops the later handler in the middle of a notification
  });
  b = value.subscribe([&](const int&) { ++second; });
  value.set(3);
  value.set(4);
  EXPECT_EQ(first, 2);
  // a resets b before b's turn in the first notification, so b never runs and a runs for both
  // sets.
  EXPECT_EQ(second, 0);

  Observable<int>::Subscription self;
  int selfRuns = 0;
  self = value.subscribe([&](const int&) {
    ++selfRuns;
    // A handler may drop its own subscription. It runs for set(5) and not for set(6).
    self.reset();
  });
  value.set(5);
  value.set(6);
  EXPECT_EQ(selfRuns, 1);
}

}  // namespace
}  // namespace quorvel
