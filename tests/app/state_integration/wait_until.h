#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorvel::test {

// Runs the GUI loop until `done` holds; false after a generous bound instead of hanging.
inline bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace quorvel::test
