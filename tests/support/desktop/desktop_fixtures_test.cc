#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"

namespace quorvel::test {
namespace {

TEST(DesktopFixtures, PrivateDisplayAndBusAnswerAndEndWithTheirObjects) {
  std::string display;
  std::string bus;
  {
    XvfbSession x;
    DbusSession dbus;
    display = x.display();
    bus = dbus.address();
    EXPECT_EQ(std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system(("dbus-send --bus='" + bus + "' --dest=org.freedesktop.DBus --print-reply "
                           "/org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null 2>&1").c_str()), 0);
  }
  EXPECT_NE(std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace quorvel::test
