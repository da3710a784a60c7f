// A separate X client for the typing tests: one focused text field whose text is written to the
// file named by argv[1] when the field first gets the focus and on every change (replaced
// atomically, so a reader never sees half). An optional argv[2] is put on the clipboard first.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSaveFile>
#include <QWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (argc > 2) QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
  QLineEdit field;
  auto save = [&] {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(field.text().toUtf8());
    file.commit();
  };
  QObject::connect(&field, &QLineEdit::textChanged, save);
  QObject::connect(&app, &QGuiApplication::focusWindowChanged, [&](QWindow* window) {
    if (window) save();
  });
  field.setWindowTitle(QStringLiteral("text field"));
  field.resize(600, 40);
  field.show();
  field.activateWindow();
  field.setFocus();
  return app.exec();
}
