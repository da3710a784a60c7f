// What the pill learns of the window manager through Qt's own connection, with another client
// of the private X server acting as the window manager.
#include "app/desktop/x11_window_manager.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_test_util.h"

namespace quorvel {
namespace {

TEST(X11WindowManager, HearsWorkspaceSwitchesAndSeesTheCompositorCome) {
  auto wm = std::move(X11Connection::open()).value();
  xcb_connection_t* c = wm->get();
  X11WindowManager windowManager;
  int switches = 0;
  windowManager.setOnWorkspaceChange([&] { ++switches; });

  const std::uint32_t desktop = 1;
  // Another root property is no switch; it arrives first, so it has been read once the switch is.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, wm->root(), wm->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                      &desktop);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, wm->root(), wm->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &desktop);
  ASSERT_TRUE(wm->sync().isOk());
  ASSERT_TRUE(test::waitUntil([&] { return switches > 0; }));
  EXPECT_EQ(switches, 1);

  EXPECT_FALSE(windowManager.composited());
  const xcb_window_t owner = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, wm->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, owner, wm->atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
  ASSERT_TRUE(wm->sync().isOk());
  EXPECT_TRUE(windowManager.composited());

  xcb_destroy_window(c, owner);
  ASSERT_TRUE(wm->sync().isOk());
  EXPECT_FALSE(windowManager.composited());
}

}  // namespace
}  // namespace quorvel
