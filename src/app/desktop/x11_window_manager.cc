/*
 * Answers WindowManager questions over Qt's own xcb connection. composited() asks afresh on each
 * call whether the screen's compositing selection has an owner. Workspace switches are heard by
 * filtering Qt's native events for a PropertyNotify of _NET_CURRENT_DESKTOP on the root window;
 * the constructor installs that filter only when Qt runs on X11 and the atom resolves.
 */
#include "app/desktop/x11_window_manager.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <string>

#include "platform/x11/xcb_reply.h"

namespace quorvel {
namespace {

// Qt's own connection, or null when Qt does not run on X11.
xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The screen number of DISPLAY (":0.1" → 1).
int displayScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype dot = display.lastIndexOf('.');
  const qsizetype colon = display.lastIndexOf(':');
  // No dot, or a dot before the last colon as in "a.b:0", means screen 0; ":0.1" gives 1.
  if (dot < 0 || dot < colon) return 0;
  return display.mid(dot + 1).toInt();
}

}  // namespace

X11WindowManager::X11WindowManager() {
  xcb_connection_t* connection = qtConnection();
  if (connection == nullptr) return;
  static constexpr char kName[] = "_NET_CURRENT_DESKTOP";
  // With only_if_exists at 0 the server creates the atom if it lacks it.
  const auto atom = xcbReply(connection, xcb_intern_atom_reply, xcb_intern_atom(connection, 0, sizeof kName - 1, kName));
  if (!atom) return;
  atom_ = atom->atom;
  // We only read what Qt receives.
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11WindowManager::~X11WindowManager() {
  if (atom_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11WindowManager::composited() {
  xcb_connection_t* connection = qtConnection();
  if (connection == nullptr) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(displayScreen());
  // Interned with only_if_exists at 1: an atom that does not exist comes back as NONE, and then
  // nobody owns the selection.
  const auto atom = xcbReply(connection, xcb_intern_atom_reply,
                             xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const auto owner = xcbReply(connection, xcb_get_selection_owner_reply, xcb_get_selection_owner(connection, atom->atom));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

void X11WindowManager::setOnWorkspaceChange(std::function<void()> handler) { changed_ = std::move(handler); }

bool X11WindowManager::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Masking with 0x7f drops the bit that marks an event sent by another client, so a sent
  // PropertyNotify counts too.
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
  if (property->window == root_ && property->atom == atom_ && changed_) changed_();
  return false;
}

}  // namespace quorvel
