/*
 * Checks SecureInputMonitor, which reads a probe on check() and, while secure input is on, keeps
 * ticking on the scheduler until a read finds it off. It publishes each change of blocker to
 * subscribers and logs the start and end of an episode. While text is kept, it posts at most one
 * notification per episode and removes it when the episode ends. The probe, notifier and scheduler
 * are fakes, so a test turns secure input on and off through hold and probe.enabled and moves time
 * by advance.
 */
#include "app/dictation/secure_input_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dictation/secure_input_probe.h"
#include "app/support/manual_scheduler.h"
#include "app/support/notification_posting.h"
#include "app/dictation/fakes.h"

namespace quorvel {
namespace {

// reads counts the isEnabled calls, so a test can show that ticking has stopped.
struct FakeProbe final : SecureInputProbe {
  bool enabled = false;
  std::optional<SecureInputHolder> current;
  int reads = 0;
  bool isEnabled() override {
    ++reads;
    return enabled;
  }
  std::optional<SecureInputHolder> holder() override { return current; }
};

class SecureInputMonitorTest : public ::testing::Test {
 protected:
  // The log sink checks that every record has the secure-input category, and the subscription
  // records every published blocker.
  SecureInputMonitorTest() {
    Logger::setSinkForTesting([this](const LogRecord& record) {
      EXPECT_EQ(record.category, "secure-input");
      logs.push_back(record.message);
    });
    subscription = monitor.subscribe([this](const SecureInputMonitor::Blocker& b) { published.push_back(b); });
  }
  // The sink is reset so that later tests never call into a destroyed fixture.
  ~SecureInputMonitorTest() override { Logger::setSinkForTesting({}); }

  // Turns secure input on; nullopt means it is on with no known holder.
  void hold(std::optional<SecureInputHolder> holder) {
    probe.enabled = true;
    probe.current = std::move(holder);
  }

  ManualScheduler scheduler{0};
  FakeProbe probe;
  FakeNotifier notifier;
  std::vector<std::string> logs;
  std::vector<SecureInputMonitor::Blocker> published;
  // Declared after the probe, notifier and scheduler, so they exist when it is built. The identity
  // copy makes the notification texts equal their keys.
  SecureInputMonitor monitor{probe, notifier, scheduler, SecureInputCopy([](const char* key) { return QString::fromUtf8(key); })};
  // Declared last, so it is destroyed first, before the monitor it subscribes to.
  Observable<SecureInputMonitor::Blocker>::Subscription subscription;
};

const SecureInputHolder kFirefox{.pid = 10, .name = QStringLiteral("Firefox"), .bundleID = "firefox"};
const SecureInputHolder kTerminal{.pid = 11, .name = QStringLiteral("Terminal"), .bundleID = "org.gnome.Terminal"};

TEST_F(SecureInputMonitorTest, AnEpisodeFromCheckToTheTickThatFindsItOff) {
  // With secure input off, check gives no blocker, logs nothing and starts no tick.
  EXPECT_EQ(monitor.check(), std::nullopt);
  EXPECT_TRUE(logs.empty());
  EXPECT_FALSE(monitor.ticking());

  hold(kFirefox);
  const SecureInputBlocker firefox(SecureInputKind::browser, QStringLiteral("Firefox"));
  EXPECT_EQ(monitor.check(), firefox);
  EXPECT_EQ(monitor.check(), firefox);  // the same again: no publish, no log, no restart
  EXPECT_EQ(published, (std::vector<SecureInputMonitor::Blocker>{firefox}));
  EXPECT_EQ(logs, std::vector<std::string>{"typing blocked by secure input (browser)"});
  EXPECT_TRUE(monitor.ticking());

  hold(kTerminal);
  scheduler.advance(1);  // the tick publishes the new holder, without a log line
  EXPECT_EQ(published.back(), SecureInputBlocker(SecureInputKind::terminal, QStringLiteral("Terminal")));
  // Only the start of the episode logs; a change of holder does not.
  EXPECT_EQ(logs.size(), 1u);

  probe.enabled = false;
  scheduler.advance(1);
  EXPECT_EQ(published.back(), std::nullopt);
  EXPECT_EQ(logs.back(), "secure input released: typing works again");
  EXPECT_EQ(notifier.removals, 0);  // nothing was posted
  EXPECT_FALSE(monitor.ticking());
  // The reads stop counting once the tick has found secure input off.
  const int reads = probe.reads;
  scheduler.advance(5);
  EXPECT_EQ(probe.reads, reads);
}

TEST_F(SecureInputMonitorTest, OneNotificationPerEpisode) {
  monitor.textKept(true);  // no blocker: nothing
  hold(kFirefox);
  monitor.textKept(true);  // on again, but not checked yet: still nothing
  EXPECT_TRUE(notifier.posts.empty());

  // check starts the episode; after that, repeated keeps post only once.
  monitor.check();
  monitor.textKept(true);
  monitor.textKept(true);
  ASSERT_EQ(notifier.posts.size(), 1u);
  EXPECT_EQ(notifier.posts[0].first, QStringLiteral("Firefox is blocking typing"));
  EXPECT_EQ(notifier.posts[0].second,
            QStringLiteral("The password field seems to be stuck. Go to Firefox and click anywhere outside the "
                           "input fields. The dictated text is in the Quorvel menu."));

  probe.enabled = false;
  // A check that finds secure input off ends the episode and removes the notification.
  monitor.check();
  EXPECT_EQ(notifier.removals, 1);
  hold(kFirefox);
  // A new episode allows one more post.
  monitor.check();
  monitor.textKept(true);
  EXPECT_EQ(notifier.posts.size(), 2u);
}

TEST_F(SecureInputMonitorTest, KeptWithoutPostingStillEndsWithARemoval) {
  hold(std::nullopt);
  EXPECT_EQ(monitor.check(), SecureInputBlocker(SecureInputKind::unknown));
  // A keep without posting still marks the episode as notified, so the later keep posts nothing.
  monitor.textKept(false);
  monitor.textKept(true);
  EXPECT_TRUE(notifier.posts.empty());
  EXPECT_TRUE(monitor.notifiedThisEpisode());
  probe.enabled = false;
  scheduler.advance(1);
  // The episode's end removes the notification even though none was posted, unlike the first test,
  // where no text was kept.
  EXPECT_EQ(notifier.removals, 1);
  EXPECT_FALSE(monitor.notifiedThisEpisode());
}

}  // namespace
}  // namespace quorvel
