#include "platform/x11/x11_secure_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"
#include "test_window.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

// Another client that grabs the keyboard the way a password prompt does.
class GrabHolder {
 public:
  explicit GrabHolder(bool focused = true)
      : connection_(std::move(X11Connection::open()).value()), window_(*connection_) {
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_->get(), window_.id(), XCB_CW_EVENT_MASK, &mask);
    if (focused) window_.focus();
  }
  void focus() { window_.focus(); }
  bool grab() {
    xcb_connection_t* c = connection_->get();
    auto reply = xcbReply(c, xcb_grab_keyboard_reply,
                          xcb_grab_keyboard(c, 0, window_.id(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  }
  void release() {
    xcb_ungrab_keyboard(connection_->get(), XCB_CURRENT_TIME);
    (void)connection_->sync();
  }
  // Events that reached the holder since the last call (key presses, focus changes).
  std::vector<std::uint8_t> drainEvents() {
    std::vector<std::uint8_t> types;
    (void)connection_->sync();
    while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(connection_->get())})
      types.push_back(e->response_type & 0x7f);
    return types;
  }

 private:
  std::unique_ptr<X11Connection> connection_;
  test::TestWindow window_;
};

TEST(X11SecureInput, SeesAGrabHeldByAnotherClientWithoutDisturbingIt) {
  GrabHolder holder;
  ASSERT_TRUE(holder.grab());
  holder.drainEvents();

  auto connection = X11Connection::forDisplay();
  X11SecureInput probe(*connection);
  auto held = probe.isEnabled();
  ASSERT_TRUE(held.isOk()) << held.status().toString();
  EXPECT_TRUE(*held);
  // The holder saw nothing of the probe, and its grab still routes keys to it.
  EXPECT_TRUE(holder.drainEvents().empty());
  auto driver = std::move(X11Connection::open()).value();
  test::fakeKey(driver->get(), 38, true);
  test::fakeKey(driver->get(), 38, false);
  ASSERT_TRUE(driver->sync().isOk());
  const auto events = holder.drainEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), XCB_KEY_PRESS), events.end());
  EXPECT_TRUE(*probe.isEnabled());

  holder.release();
  EXPECT_FALSE(*probe.isEnabled());
}

// A grab's holder is named only when the grab was seen taking the keyboard, and the focus
// with it, from the window the probe watched.
TEST(X11SecureInput, NamesTheHolderOnlyWhenTheGrabTookTheFocusAlong) {
  enum class Step { focus, grab };
  struct Case {
    const char* name;
    bool fieldWatchedFirst;      // the probe saw the field free before anything happened
    std::vector<Step> steps;     // what the other client does, in order
    bool named;
  };
  const Case cases[] = {
      {"a grab taken before the first probe", false, {Step::focus, Step::grab}, false},
      {"a prompt grabbing, then taking the focus", true, {Step::grab, Step::focus}, true},
      {"a window focused that already holds a grab", true, {Step::focus, Step::grab}, false},
      {"a grab leaving the focus on the field (a menu)", true, {Step::grab}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto fieldConnection = std::move(X11Connection::open()).value();
    test::TestWindow field(*fieldConnection);
    field.focus();
    auto connection = X11Connection::forDisplay();
    X11SecureInput probe(*connection);
    if (test.fieldWatchedFirst) {
      ASSERT_FALSE(*probe.isEnabled());
    }
    GrabHolder other(false);
    for (const Step step : test.steps) {
      if (step == Step::focus) {
        other.focus();
      } else {
        ASSERT_TRUE(other.grab());
      }
    }
    for (int read = 0; read < 2; ++read) {  // the answer holds while the grab does
      auto held = probe.isEnabled();
      ASSERT_TRUE(held.isOk()) << held.status().toString();
      EXPECT_TRUE(*held);
      const auto who = probe.holder();
      EXPECT_EQ(who.has_value(), test.named);
      if (who) {
        EXPECT_EQ(who->pid, getpid());
      }
    }
    other.release();
    EXPECT_FALSE(*probe.isEnabled());
  }
}

TEST(X11SecureInput, SeesNoGrabWhenNobodyHoldsOne) {
  auto connection = X11Connection::forDisplay();
  X11SecureInput probe(*connection);
  for (int i = 0; i < 3; ++i) {
    auto held = probe.isEnabled();
    ASSERT_TRUE(held.isOk());
    EXPECT_FALSE(*held);
  }
  // Our own probe's grab is gone: another client can grab at once.
  GrabHolder holder;
  EXPECT_TRUE(holder.grab());
  holder.release();
}

TEST(X11SecureInput, NoServerIsAnError) {
  auto connection = X11Connection::forDisplay(":-1");
  X11SecureInput probe(*connection);
  EXPECT_EQ(probe.isEnabled().status().code(), StatusCode::unavailable);
  EXPECT_EQ(probe.holder(), std::nullopt);
}

}  // namespace
}  // namespace quorvel
