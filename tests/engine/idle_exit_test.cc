/*
 * Runs sequences of connection opens, closes and waits on a manual delay scheduler against an
 * IdleExit with a ten-minute timeout. Each case counts how often the exit callback fires. Together
 * the cases show it fires once the whole timeout passes with no client, never while a client is
 * open, and only after the timeout is restarted from the last close.
 */
#include "engine/idle_exit.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/manual_delay_scheduler.h"

namespace quorvel {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;

enum class Step { open, close, wait };

struct Event {
  Step step;
  // Used only by wait steps: the time the scheduler is moved on.
  nanoseconds by{0};  // for wait
};

struct IdleCase {
  std::string name;
  std::vector<Event> events;
  int expectedExits;
};

TEST(IdleExitTest, EndsOnlyAfterTheWholeTimeoutWithoutAClient) {
  constexpr minutes kTimeout{10};
  // One nanosecond short of the timeout, so a wait of this length must never fire the exit.
  const nanoseconds almost = kTimeout - nanoseconds(1);
  // Two waits of almost ten minutes around a reconnect add up to nearly twenty minutes and still
  // give no exit, since each close restarts the count.
  const std::vector<IdleCase> cases = {
      {"no client ever comes", {{Step::wait, kTimeout}}, 1},
      {"not before the timeout", {{Step::wait, almost}}, 0},
      {"a client keeps it alive", {{Step::wait, almost}, {Step::open}, {Step::wait, kTimeout * 3}}, 0},
      {"counting starts again when the last client goes",
       {{Step::open}, {Step::close}, {Step::wait, almost}, {Step::open}, {Step::close}, {Step::wait, almost}},
       0},
      {"the last client gone for the timeout", {{Step::open}, {Step::close}, {Step::wait, kTimeout}}, 1},
      {"one of two clients gone",
       {{Step::open}, {Step::open}, {Step::close}, {Step::wait, kTimeout * 2}},
       0},
      {"both of two clients gone",
       {{Step::open}, {Step::open}, {Step::close}, {Step::close}, {Step::wait, kTimeout}},
       1},
  };
  for (const IdleCase& c : cases) {
    // A new scheduler and IdleExit for each case, so no pending timer carries over from the case
    // before.
    auto scheduler = std::make_shared<ManualDelayScheduler>();
    int exits = 0;
    IdleExit idle(kTimeout, scheduler, [&] { ++exits; });
    for (const Event& e : c.events) {
      switch (e.step) {
        case Step::open: idle.connectionOpened(); break;
        case Step::close: idle.connectionClosed(); break;
        case Step::wait: scheduler->advanceBy(e.by); break;
      }
    }
    EXPECT_EQ(exits, c.expectedExits) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
