/*
 * Tests X11FocusProbe. A second connection, app_, plays the focused application by creating and
 * focusing windows. The probe, on its own connection, reports a focus token (the top-level client
 * window and the focused window) and facts read from the top-level window's properties.
 */
#include "platform/x11/x11_focus_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/x11/x11_connection.h"
#include "test_window.h"

namespace quorvel {
namespace {

class X11FocusProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = X11Connection::open();
    ASSERT_TRUE(opened.isOk());
    app_ = std::move(opened).value();
  }
  // SetUp fails the test if this connection cannot be opened.
  std::unique_ptr<X11Connection> app_;  // plays another app's client
  std::unique_ptr<X11Connection> connection_ = X11Connection::forDisplay();
  X11FocusProbe probe_{*connection_};
};

TEST_F(X11FocusProbeTest, ReadsTheFocusedAppsFactsFromItsTopLevelWindow) {
  test::TestWindow top(*app_);
  test::TestWindow child(*app_, top.id());
  // WM_CLASS holds two NUL-terminated strings, instance then class. The count of 17 is 6 bytes for
  // "gedit\0", 10 for "Org.Gedit\0", and the literal's own terminating NUL.
  top.setProperty(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 17, "gedit\0Org.Gedit\0");
  top.setString("_GTK_APPLICATION_ID", "org.gnome.TextEditor");
  const std::uint32_t claimedPid = 4242;
  // A decoy: the reported pid must come from the server, not from this value.
  top.setProperty(app_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &claimedPid);
  child.focus();  // toolkits often focus an inner window

  auto token = probe_.focus();
  ASSERT_TRUE(token.isOk() && token->has_value());
  // The focused window is the child, yet client is its top-level.
  EXPECT_EQ((*token)->client, top.id());
  EXPECT_EQ((*token)->focus, child.id());
  auto facts = probe_.focusedWindowFacts();
  ASSERT_TRUE(facts.isOk()) << facts.status().toString();
  ASSERT_TRUE(facts->has_value());
  const WindowFacts& f = **facts;
  EXPECT_EQ(f.gtkApplicationId, "org.gnome.TextEditor");
  EXPECT_EQ(f.wmClassInstance, "gedit");
  EXPECT_EQ(f.wmClassClass, "Org.Gedit");
  // The server knows the client's real pid, which wins over what the window claims.
  EXPECT_EQ(f.pid, getpid());
}

TEST_F(X11FocusProbeTest, AWindowWithoutPropertiesHasEmptyFacts) {
  test::TestWindow top(*app_);
  top.focus();
  auto facts = probe_.focusedWindowFacts();
  ASSERT_TRUE(facts.isOk());
  ASSERT_TRUE(facts->has_value());
  // Missing properties give empty strings, not an error or an empty result.
  EXPECT_EQ((*facts)->gtkApplicationId, "");
  EXPECT_EQ((*facts)->wmClassClass, "");
}

TEST_F(X11FocusProbeTest, TheTokenChangesWhenTheFocusMovesOrItsWindowCloses) {
  test::TestWindow first(*app_);
  test::TestWindow second(*app_);
  first.focus();
  auto before = probe_.focus();
  ASSERT_TRUE(before.isOk());
  ASSERT_TRUE(before->has_value());
  // Equal focus gives equal tokens, so returning to first gives back the same token.
  EXPECT_EQ(*probe_.focus(), *before);
  second.focus();
  EXPECT_NE(*probe_.focus(), *before);
  first.focus();
  EXPECT_EQ(*probe_.focus(), *before);
  {
    test::TestWindow third(*app_);
    // third is destroyed when the block ends, and with revert-to-parent the focus goes to the
    // root.
    third.focus();
  }
  // The focused window is gone: focus reverted to the root, so nothing is in front.
  auto after = probe_.focus();
  ASSERT_TRUE(after.isOk());
  EXPECT_EQ(*after, std::nullopt);
}

TEST(X11FocusProbe, NoServerIsAnError) {
  // No server listens at ":-1", so every query reports unavailable.
  auto connection = X11Connection::forDisplay(":-1");
  X11FocusProbe probe(*connection);
  EXPECT_EQ(probe.focus().status().code(), StatusCode::unavailable);
}

}  // namespace
}  // namespace quorvel
