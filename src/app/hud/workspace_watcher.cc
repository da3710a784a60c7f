/*
 * Watches X11 property changes on the root window and calls the callback when the current-desktop
 * property changes. The constructor looks up the atom through Qt's own X11 connection and installs
 * the filter only when that works. Without X11 or the atom, atom_ stays 0 and nothing is
 * installed; the destructor checks this before removing the filter.
 */
#include "app/hud/workspace_watcher.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel {

WorkspaceWatcher::WorkspaceWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "_NET_CURRENT_DESKTOP";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  // With no reply, atom_ stays 0 and the filter is never installed.
  if (!atom) return;
  atom_ = atom->atom;
  // XCB replies are malloc'd and belong to the caller, hence free.
  std::free(atom);
  // Qt already listens for property changes on the root window (for the work area); we only
  // read what it receives.
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WorkspaceWatcher::~WorkspaceWatcher() {
  if (atom_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WorkspaceWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit of response_type marks an event another client sent, so it is masked off and such
  // changes count too.
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
  if (property->window == root_ && property->atom == atom_ && changed_) changed_();
  // Always returns false, so Qt still handles every event it sees.
  return false;
}

}  // namespace quorvel
