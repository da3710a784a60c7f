// A separate X client for the lent-keys test: an instance that dies with keys lent. It lends
// the letters of argv[2] that the keymap lacks (typing its first letter wherever the focus is),
// writes "lent" to the file argv[1], and waits to be killed.
#include <unistd.h>

#include <QString>

#include <fstream>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xtest_keystroke_sink.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto connection = quorvel::X11Connection::open();
  if (!connection.isOk()) return 1;
  quorvel::XTestKeystrokeSink sink(*connection.value());
  const std::u16string text = QString::fromUtf8(argv[2]).toStdU16String();
  sink.beginTyping(text);
  if (!sink.type(text.substr(0, 1)).status.isOk()) return 1;
  std::ofstream(argv[1]) << "lent";
  for (;;) pause();
}
