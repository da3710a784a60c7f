// The app dictation types into in the end-to-end scene: a window with one text field and a
// second window to move the focus to. The field's text is written to argv[1] on every change
// (replaced atomically, so a reader never sees half); once both windows are on screen, their X
// window ids ("field second") go to argv[2]. It owns the clipboard with argv[3], the user's
// earlier clipboard that pasting must give back. With argv[4] "two-fields" the field's window
// holds a second field below the first, whose text goes to argv[1] + ".second".
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QLineEdit* keptIn(QLineEdit* field, const QString& path) {
  field->setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
  QObject::connect(field, &QLineEdit::textChanged, [path](const QString& text) { save(path, text.toUtf8()); });
  return save(path, {}) ? field : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("quorvel-e2e-field"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel-e2e-field"));
  QApplication app(argc, argv);
  const bool twoFields = argc == 5 && QByteArray(argv[4]) == "two-fields";
  if (argc != 4 && !twoFields) return 2;
  const QString textPath = QString::fromLocal8Bit(argv[1]);
  const QString readyPath = QString::fromLocal8Bit(argv[2]);
  QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[3]));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Text field"));
  window.setGeometry(200, 300, 640, twoFields ? 112 : 48);
  QLineEdit* field = keptIn(new QLineEdit(&window), textPath);
  if (!field) return 3;
  field->setAccessibleName(QStringLiteral("first"));
  field->setGeometry(0, 0, 640, 48);
  if (twoFields) {
    QLineEdit* other = keptIn(new QLineEdit(&window), textPath + QStringLiteral(".second"));
    if (!other) return 3;
    other->setAccessibleName(QStringLiteral("second"));
    other->setGeometry(0, 64, 640, 48);
  }
  QLabel second(QStringLiteral("Another window"));
  second.setGeometry(200, 500, 240, 80);
  window.show();
  second.show();
  field->setFocus();

  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window.windowHandle()->isExposed() || !second.windowHandle()->isExposed()) return;
    ready.stop();
    if (!save(readyPath, QByteArray::number(window.winId()) + ' ' + QByteArray::number(second.winId()))) app.exit(3);
  });
  ready.start(20);
  return app.exec();
}
