// The app dictation types into in the end-to-end scene: a window with one text field and a
// second window to move the focus to. The field's text is written to argv[1] on every change
// (replaced atomically, so a reader never sees half); once both windows are on screen, their X
// window ids ("field second") go to argv[2]. It owns the clipboard with argv[3], the user's
// earlier clipboard that pasting must give back.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

namespace {

bool save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("quorvel-e2e-field"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel-e2e-field"));
  QApplication app(argc, argv);
  if (argc != 4) return 2;
  const QString textPath = QString::fromLocal8Bit(argv[1]);
  const QString readyPath = QString::fromLocal8Bit(argv[2]);
  QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[3]));

  QLineEdit field;
  field.setWindowTitle(QStringLiteral("Text field"));
  field.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
  field.setGeometry(200, 300, 640, 48);
  QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& text) { save(textPath, text.toUtf8()); });
  QLabel second(QStringLiteral("Another window"));
  second.setGeometry(200, 500, 240, 80);
  if (!save(textPath, {})) return 3;
  field.show();
  second.show();
  field.setFocus();

  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!field.windowHandle()->isExposed() || !second.windowHandle()->isExposed()) return;
    ready.stop();
    if (!save(readyPath, QByteArray::number(field.winId()) + ' ' + QByteArray::number(second.winId()))) app.exit(3);
  });
  ready.start(20);
  return app.exec();
}
