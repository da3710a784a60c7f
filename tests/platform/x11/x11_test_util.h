#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdint>
#include <functional>

namespace quorvel::test {

// Runs the event loop until `done` holds or the (generous) time limit passes.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10'000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A physical-looking key press or release posted through XTest on `c`.
inline void fakeKey(xcb_connection_t* c, std::uint8_t keycode, bool press) {
  xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(c);
}

}  // namespace quorvel::test
