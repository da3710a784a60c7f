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
  GrabHolder() : connection_(std::move(X11Connection::open()).value()), window_(*connection_) {
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_->get(), window_.id(), XCB_CW_EVENT_MASK, &mask);
    window_.focus();
  }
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

  // The holder's pid, through the focused window it owns.
  const auto who = probe.holder();
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->pid, getpid());

  holder.release();
  EXPECT_FALSE(*probe.isEnabled());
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
