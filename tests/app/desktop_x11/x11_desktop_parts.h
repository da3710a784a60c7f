/*
 * Builds the desktop's X parts for tests over one shared session on a single connection. Members
 * are built in declaration order, so session and front come first and every later part is built
 * from them.
 */
#pragma once

#include <memory>

#include "app/desktop/x11_front_app.h"
#include "app/desktop/x11_grabs.h"
#include "app/desktop/x11_held_modifiers.h"
#include "app/desktop/x11_hotkeys.h"
#include "app/desktop/x11_pasteboard.h"
#include "app/desktop/x11_session.h"
#include "app/desktop/x11_typing.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/x11_connection.h"

namespace quorvel::test {

// The desktop's X parts over one session on `connection`, as the desktop makes them.
struct X11DesktopParts {
  explicit X11DesktopParts(std::unique_ptr<X11Connection> connection,
                           std::shared_ptr<const AppIdentity> identity = nullptr,
                           std::unique_ptr<AtspiFocus> accessibility = nullptr)
      : session(std::move(connection), std::move(identity)), front(session, std::move(accessibility)) {}

  X11Session session;
  X11FrontApp front;
  X11Hotkeys hotkeys{session};
  X11Pasteboard clipboard{&session};
  // Typing uses clipboard and front, so both must stay declared above it to exist before it is
  // built.
  X11Typing typing{session, clipboard, front};
  X11HeldModifiers keys{session};
  X11Grabs grabs{session};
};

}  // namespace quorvel::test
