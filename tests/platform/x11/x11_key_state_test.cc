/*
 * Holds keys through XTest on a separate driver connection and reads them with
 * X11KeyState::currentFlags on another connection. It also checks that a missing server gives
 * unavailable instead of a zero flag word.
 */
#include "platform/x11/x11_key_state.h"

#include <gtest/gtest.h>

#include "platform/x11/x11_connection.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

TEST(X11KeyState, ReportsHeldModifiersWithTheirDeviceBits) {
  auto driver = X11Connection::open();
  ASSERT_TRUE(driver.isOk());
  auto connection = X11Connection::forDisplay();
  X11KeyState state(*connection);
  ASSERT_TRUE(state.currentFlags().isOk());
  EXPECT_EQ(*state.currentFlags(), 0u);
  test::fakeKey((*driver)->get(), 134, true);
  test::fakeKey((*driver)->get(), 50, true);
  // Syncing the driver makes the server apply the fake keys before the flags are read.
  ASSERT_TRUE((*driver)->sync().isOk());
  // The bits of keycodes 134 and 50 held together. Releasing both brings the word back to 0.
  EXPECT_EQ(*state.currentFlags(), 0x120012u);
  test::fakeKey((*driver)->get(), 134, false);
  test::fakeKey((*driver)->get(), 50, false);
  ASSERT_TRUE((*driver)->sync().isOk());
  EXPECT_EQ(*state.currentFlags(), 0u);
}

TEST(X11KeyState, NoServerIsAnError) {
  auto connection = X11Connection::forDisplay(":-1");
  X11KeyState state(*connection);
  EXPECT_EQ(state.currentFlags().status().code(), StatusCode::unavailable);
}

}  // namespace
}  // namespace quorvel
