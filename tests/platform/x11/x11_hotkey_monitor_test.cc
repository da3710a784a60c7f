#include "platform/x11/x11_hotkey_monitor.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

double uptime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The server stamps its events in whole milliseconds.
constexpr double kServerResolution = 0.001;

struct Seen {
  std::uint64_t flags;
  std::uint16_t keyCode;
  double timestamp;
};

class X11HotkeyMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = X11Connection::open();
    ASSERT_TRUE(opened.isOk()) << opened.status().toString();
    driver_ = std::move(opened).value();
    connection_->startEventPump();
    monitor_.setOnFlagsChanged([this](std::uint64_t f, std::uint16_t k, double t) { seen_.push_back({f, k, t}); });
  }
  // The last keys this test sent reach the server before the next test's monitor reads which
  // keys are down; a release still in flight would land in the middle of that test.
  void TearDown() override {
    if (driver_) (void)driver_->sync();
  }

  void press(std::uint8_t keycode) { test::fakeKey(driver_->get(), keycode, true); }
  void release(std::uint8_t keycode) { test::fakeKey(driver_->get(), keycode, false); }
  bool waitForCount(std::size_t n) { return test::waitUntil([&] { return seen_.size() >= n; }); }

  std::unique_ptr<X11Connection> driver_;
  std::unique_ptr<X11Connection> connection_ = X11Connection::forDisplay();
  X11HotkeyMonitor monitor_{*connection_};
  std::vector<Seen> seen_;
};

TEST_F(X11HotkeyMonitorTest, RightSuperAndRightAltArriveWithTheirCodesAndFlags) {
  ASSERT_TRUE(monitor_.start().isOk());
  const double before = uptime();
  press(134);
  release(134);
  press(108);
  press(38);  // a letter in between is never reported
  release(38);
  release(108);
  ASSERT_TRUE(waitForCount(4));
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].flags, 0x100010u);
  EXPECT_EQ(seen_[0].keyCode, 54);
  EXPECT_EQ(seen_[1].flags, 0u);
  EXPECT_EQ(seen_[1].keyCode, 54);
  EXPECT_EQ(seen_[2].flags, 0x80040u);
  EXPECT_EQ(seen_[2].keyCode, 61);
  EXPECT_EQ(seen_[3].flags, 0u);
  EXPECT_EQ(seen_[3].keyCode, 61);
  const double after = uptime();
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    EXPECT_GE(seen_[i].timestamp, before - kServerResolution);
    EXPECT_LE(seen_[i].timestamp, after);
    if (i > 0) {
      EXPECT_GE(seen_[i].timestamp, seen_[i - 1].timestamp);
    }
  }
}

TEST_F(X11HotkeyMonitorTest, ASecondStartInstallsNoSecondListener) {
  ASSERT_TRUE(monitor_.start().isOk());
  ASSERT_TRUE(monitor_.start().isOk());
  press(134);
  release(134);
  ASSERT_TRUE(waitForCount(2));
  // A marker key after the pair: once it is seen, any duplicate of the pair would have been too.
  press(50);
  ASSERT_TRUE(waitForCount(3));
  release(50);
  ASSERT_TRUE(waitForCount(4));
  EXPECT_EQ(seen_.size(), 4u);
}

TEST_F(X11HotkeyMonitorTest, HearsTheKeyWhileOurOwnWindowHasFocus) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
  ASSERT_TRUE(monitor_.start().isOk());
  press(134);
  ASSERT_TRUE(waitForCount(1));
  release(134);
  ASSERT_TRUE(waitForCount(2));
  EXPECT_EQ(seen_[0].flags, 0x100010u);
}

TEST_F(X11HotkeyMonitorTest, AnnouncedInjectedControlIsInvisible) {
  ASSERT_TRUE(monitor_.start().isOk());
  monitor_.expectInjected(37, true);
  monitor_.expectInjected(37, false);
  press(37);
  release(37);
  press(134);
  ASSERT_TRUE(waitForCount(1));
  EXPECT_EQ(seen_[0].flags, 0x100010u);
  release(134);
}

TEST_F(X11HotkeyMonitorTest, APressAndReleaseReadLateKeepTheirServerSpacing) {
  ASSERT_TRUE(monitor_.start().isOk());
  xcb_connection_t* c = driver_->get();
  // The server posts the release 600 ms after the press (XTest's delay) while the GUI thread
  // is busy for a second, as behind a slow call.
  const double sent = uptime();
  const auto blockedUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  xcb_test_fake_input(c, XCB_KEY_PRESS, 134, 0, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, 134, 600, XCB_NONE, 0, 0, 0);
  // This connection's next reply comes once the server has posted the release.
  ASSERT_TRUE(driver_->sync().isOk());
  std::this_thread::sleep_until(blockedUntil);
  const double blockEnd = uptime();
  ASSERT_TRUE(waitForCount(2));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].flags, 0x100010u);
  EXPECT_EQ(seen_[1].flags, 0u);
  // A hold of at least the 0.6 s the server waited (more on a busy server), not a tap: dated
  // when read, the two would be microseconds apart.
  const double spacing = seen_[1].timestamp - seen_[0].timestamp;
  EXPECT_GE(spacing, 0.598);
  EXPECT_LE(spacing, blockEnd - sent);
  EXPECT_GE(seen_[0].timestamp, sent - 0.002) << "the press is dated when it happened";
}

// A deadline comes while the press is already read into xcb's queue by another request (where
// the socket shows nothing) and the release is still in the socket: the press goes out at once,
// with no turn of the loop; the release, stamped after the deadline, waits for the loop.
TEST_F(X11HotkeyMonitorTest, BeforeADeadlineTheEventsStampedEarlierAreDeliveredAtOnce) {
  ASSERT_TRUE(monitor_.start().isOk());
  xcb_connection_t* c = driver_->get();
  xcb_test_fake_input(c, XCB_KEY_PRESS, 134, 0, XCB_NONE, 0, 0, 0);
  ASSERT_TRUE(driver_->sync().isOk());
  const double pressed = uptime();  // the server has posted the press by now
  xcb_test_fake_input(c, XCB_KEY_RELEASE, 134, 400, XCB_NONE, 0, 0, 0);
  ASSERT_TRUE(driver_->sync().isOk());  // and the release, 0.4 s later
  ASSERT_TRUE(connection_->sync().isOk());
  ASSERT_TRUE(seen_.empty());

  monitor_.deliverEarlierThan(pressed + 0.2);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].flags, 0x100010u);
  EXPECT_LT(seen_[0].timestamp, pressed + 0.2);
  ASSERT_TRUE(waitForCount(2));
  EXPECT_EQ(seen_[1].flags, 0u);
  EXPECT_GE(seen_[1].timestamp, pressed + 0.2);
}

TEST_F(X11HotkeyMonitorTest, ClicksAndTabKeysAreReportedAsFocusInputWheelAndLettersNot) {
  using Input = X11HotkeyMonitor::FocusInput;
  std::vector<Input> inputs;
  monitor_.setOnFocusInput([&](Input input) { inputs.push_back(input); });
  ASSERT_TRUE(monitor_.start().isOk());
  xcb_connection_t* c = driver_->get();
  const auto button = [&](std::uint8_t number) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, number, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, number, 0, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  };
  button(1);
  button(4);  // the wheel
  press(23);  // Tab
  release(23);
  press(38);  // a letter
  release(38);
  button(3);  // the last: once it is seen, so is everything before it
  ASSERT_TRUE(test::waitUntil([&] { return inputs.size() >= 3; }));
  EXPECT_EQ(inputs, std::vector<Input>({Input::click, Input::tab, Input::click}));
  EXPECT_TRUE(seen_.empty());
}

TEST(X11HotkeyMonitor, StartWithoutAServerFailsClearly) {
  auto connection = X11Connection::forDisplay(":-1");
  X11HotkeyMonitor monitor(*connection);
  const Status status = monitor.start();
  EXPECT_EQ(status.code(), StatusCode::unavailable);
  EXPECT_FALSE(monitor.running());
}
}  // namespace
}  // namespace quorvel
