// The Qt field the typing benchmark types into: one line edit in a window, keeping its record
// in RECORD (argv[1]) as typing_record.py does for the other targets: after every change
// "generation first last", a newline and the text, first and last being the CLOCK_MONOTONIC
// nanoseconds of the first and the latest change since the field was last emptied; SIGUSR1
// empties it and counts a generation. Its pid goes to RECORD.pid once it runs.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

std::int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Written through a temporary file and a rename, so that a reader never sees half.
bool replace(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written && ::rename(temporary.c_str(), path.c_str()) == 0;
}

struct Record {
  std::string path;
  int generation = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;

  void changed(const QString& text) {
    if (!text.isEmpty()) {
      last = nowNs();
      if (first == 0) first = last;
    }
    const QByteArray utf8 = text.toUtf8();
    replace(path, std::to_string(generation) + ' ' + std::to_string(first) + ' ' + std::to_string(last) + '\n' +
                      std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Blocked before Qt starts its threads, so only the signal descriptor sees SIGUSR1.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  QApplication::setApplicationName(QStringLiteral("quorvel-typing-field"));
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  Record record{argv[1]};

  QLineEdit field;
  field.setWindowTitle(QStringLiteral("Qt field"));
  field.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
  field.setGeometry(40, 80, 900, 40);
  QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& text) { record.changed(text); });

  const int usr1Fd = signalfd(-1, &usr1, SFD_CLOEXEC | SFD_NONBLOCK);
  if (usr1Fd < 0) return 3;
  QSocketNotifier emptying(usr1Fd, QSocketNotifier::Read);
  QObject::connect(&emptying, &QSocketNotifier::activated, [&] {
    signalfd_siginfo info{};
    while (::read(usr1Fd, &info, sizeof info) == sizeof info) {
    }
    ++record.generation;
    record.first = record.last = 0;
    field.clear();
    record.changed({});
  });
  record.changed({});
  field.show();
  if (!replace(record.path + ".pid", std::to_string(::getpid()))) return 3;
  return app.exec();
}
