// Another app for the focus tests: one window with two text fields, the first focused. Once it
// is on screen it writes its window's id to the file named by argv[1].
#include <QApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWidget window;
  window.setWindowTitle(QStringLiteral("two fields"));
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit;
  first->setAccessibleName(QStringLiteral("first"));
  auto* second = new QLineEdit;
  second->setAccessibleName(QStringLiteral("second"));
  layout->addWidget(first);
  layout->addWidget(second);
  window.resize(400, 100);
  window.show();
  first->setFocus();
  QTimer::singleShot(0, &window, [&] {
    QSaveFile ready(QString::fromLocal8Bit(argv[1]));
    if (!ready.open(QIODevice::WriteOnly)) return;
    ready.write(QByteArray::number(static_cast<qulonglong>(window.winId())));
    ready.commit();
  });
  return app.exec();
}
