#include "app/state/microphone_authorization.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "app/support/manual_scheduler.h"
#include "support/await.h"

namespace quorvel {
namespace {

using Microphone = Permissions::Microphone;

// A probe the test answers, one call at a time, from the probe's own thread.
struct ScriptedProbe {
  std::atomic<int> calls{0};
  std::atomic<Microphone> answer{Microphone::authorized};
  Microphone operator()() {
    ++calls;
    return answer.load();
  }
};

// Waits until the probe thread's answer is posted, then runs it.
void deliver(ManualScheduler& scheduler) {
  const auto deadline = std::chrono::steady_clock::now() + test::kHangGuard;
  while (scheduler.pendingCount() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  scheduler.runPending();
}

TEST(MicrophoneAuthorization, ReadsTheCacheAndRefreshesItOffTheGuiThread) {
  ManualScheduler scheduler;
  auto probe = std::make_shared<ScriptedProbe>();
  auto authorization = MicrophoneAuthorization::create(scheduler, [probe] { return (*probe)(); });
  EXPECT_EQ(probe->calls, 1) << "the first answer is read at once";
  int changes = 0;
  authorization->setOnChange([&] { ++changes; });

  probe->answer = Microphone::denied;
  EXPECT_EQ(authorization->current(), Microphone::authorized) << "the cached answer";
  EXPECT_EQ(authorization->current(), Microphone::authorized);
  deliver(scheduler);
  EXPECT_EQ(probe->calls, 2) << "one probe at a time";
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(authorization->current(), Microphone::denied);
  deliver(scheduler);
  EXPECT_EQ(changes, 1) << "an unchanged answer is no change";
}

TEST(MicrophoneAuthorization, AnAnswerAfterTheObjectIsGoneIsDropped) {
  ManualScheduler scheduler;
  auto authorization = MicrophoneAuthorization::create(scheduler, [] { return Microphone::denied; });
  authorization->current();
  authorization.reset();  // joins the probe
  scheduler.runPending();
}

}  // namespace
}  // namespace quorvel
