/*
 * Compares the current thread with the application object's thread; when assertions are off, the
 * check does nothing.
 */
#include "app/support/gui_thread.h"

#include <cassert>

#include <QCoreApplication>
#include <QThread>

namespace quorvel {

void assertGuiThread() {
  [[maybe_unused]] const QCoreApplication* app = QCoreApplication::instance();
  assert((app == nullptr || QThread::currentThread() == app->thread()) && "GUI thread only");
}

}  // namespace quorvel
