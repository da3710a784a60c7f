/*
 * Probes a private Xvfb server, which must offer XTest and XInput 2.1 and so be sufficient. It
 * also probes an unreachable display, which must not be sufficient.
 */
#include "platform/x11/x11_capabilities.h"

#include <gtest/gtest.h>

#include "platform/x11/x11_connection.h"
#include "support/desktop/xvfb_session.h"

namespace quorvel {
namespace {

TEST(X11Capabilities, XvfbOffersTypingAndRawKeys) {
  test::XvfbSession xvfb;
  auto connection = X11Connection::forDisplay(xvfb.display());
  const X11Capabilities caps = probeX11Capabilities(*connection);
  EXPECT_TRUE(caps.reachable);
  EXPECT_TRUE(caps.xtest);
  EXPECT_TRUE(caps.xinput21);
  EXPECT_TRUE(caps.sufficient());
}

TEST(X11Capabilities, NoDisplayOffersNothing) {
  // The probe still receives a connection object here and reports it as unreachable rather than
  // failing.
  auto connection = X11Connection::forDisplay("not a display");
  const X11Capabilities caps = probeX11Capabilities(*connection);
  EXPECT_FALSE(caps.reachable);
  EXPECT_FALSE(caps.sufficient());
}

}  // namespace
}  // namespace quorvel
