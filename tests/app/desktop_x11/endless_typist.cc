// Types one text after another through the desktop's typing into the focused window until it is
// killed: a typing app for a test to stop and start from outside at any moment.
#include <QApplication>

#include <cstdio>

#include "app/desktop/x11_front_app.h"
#include "app/desktop/x11_pasteboard.h"
#include "app/desktop/x11_session.h"
#include "app/desktop/x11_typing.h"
#include "platform/x11/x11_connection.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto connection = quorvel::X11Connection::open();
  if (!connection.isOk()) return 1;
  quorvel::X11Session session(std::move(connection).value(), nullptr);
  quorvel::X11Pasteboard clipboard(&session);
  quorvel::X11FrontApp front(session, nullptr);
  quorvel::X11Typing input(session, clipboard, front);
  QString text;
  while (text.size() < 440) text += QString::fromUtf8("Диктуем в поле, typed piece by piece. ");
  const auto catchUp = [&] {
    while (!input.caughtUp()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  };
  for (;;) {
    input.beginTyping(text);
    for (qsizetype at = 0; at < text.size();) {
      const auto sent = input.type(text.mid(at, 20));
      if (!sent.status.isOk()) {
        std::fprintf(stderr, "typing stopped: %s\n", sent.status.message().c_str());
        return 1;
      }
      at += sent.units;
      catchUp();
    }
    input.endTyping();
  }
}
