// Types the UTF-8 text of argv[1] (a file) into the focused window as the app does: the
// desktop's X parts and the text inserter, on the app's own scheduler. Exits 0 once every key went
// out and the window has handled them, 1 when typing stopped short.
#include <QApplication>
#include <QFile>

#include <cstdio>

#include "app/desktop/x11_front_app.h"
#include "app/desktop/x11_grabs.h"
#include "app/desktop/x11_held_modifiers.h"
#include "app/desktop/x11_pasteboard.h"
#include "app/desktop/x11_session.h"
#include "app/desktop/x11_typing.h"
#include "app/dictation/text_inserter.h"
#include "app/support/qt_scheduler.h"
#include "platform/x11/x11_connection.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  QApplication app(argc, argv);
  QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
  auto connection = X11Connection::open();
  if (!file.open(QIODevice::ReadOnly) || !connection.isOk()) return 2;
  const QString text = QString::fromUtf8(file.readAll());
  X11Session session(std::move(connection).value(), nullptr);
  X11Pasteboard clipboard(&session);
  X11FrontApp front(session, nullptr);  // no accessibility bus: the window's focus only
  X11Typing typing(session, clipboard, front);
  X11HeldModifiers keys(session);
  X11Grabs grabs(session);
  QtScheduler scheduler(&app);
  TextInserter inserter(typing, clipboard, keys, [&] { return grabs.isEnabled(); }, scheduler);
  Task<TextInserter::Outcome> insert = inserter.insert(text, false, {});
  while (!insert.done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  const auto outcome = insert.result();
  if (outcome.kind != TextInserter::Outcome::typed) {
    std::fprintf(stderr, "typing stopped after %lld characters (outcome %d)\n",
                 static_cast<long long>(inserter.lastTyped().size()), static_cast<int>(outcome.kind));
    return 1;
  }
  return 0;
}
