// The main of the X11 layer's tests: a private Xvfb and session bus for the whole process and a
// QApplication on the xcb platform connected to them, so the clipboard and test windows are real
// X clients and nothing reaches the desktop the tests run on.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<quorvel::test::XvfbSession> xvfb;
  std::unique_ptr<quorvel::test::DbusSession> bus;
  if (GTEST_FLAG_GET(list_tests)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    xvfb = std::make_unique<quorvel::test::XvfbSession>("1024x768x24");
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    bus = std::make_unique<quorvel::test::DbusSession>();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
