#!/usr/bin/python3
"""The scene's field program in Qt 5 (Debian's python3-pyqt5), for what differs between
toolkits: the same arguments and files as text_field_app.cc."""
import sys

from PyQt5.QtCore import QSaveFile, QTimer
from PyQt5.QtGui import QFont, QGuiApplication
from PyQt5.QtWidgets import QApplication, QLabel, QLineEdit, QWidget


def save(path, text):
    file = QSaveFile(path)
    data = text.encode("utf-8")
    return file.open(QSaveFile.WriteOnly) and file.write(data) == len(data) and file.commit()


def kept_in(field, path):
    field.setFont(QFont("DejaVu Sans", 14))
    field.textChanged.connect(lambda text: save(path, text))
    return save(path, "")


def main():
    QApplication.setApplicationName("quorvel-e2e-field")
    QGuiApplication.setDesktopFileName("quorvel-e2e-field")
    app = QApplication(sys.argv[:1])
    two_fields = len(sys.argv) == 5 and sys.argv[4] == "two-fields"
    if len(sys.argv) != 4 and not two_fields:
        return 2
    text_path, ready_path, clipboard = sys.argv[1:4]
    QGuiApplication.clipboard().setText(clipboard)

    window = QWidget()
    window.setWindowTitle("Text field")
    window.setGeometry(200, 300, 640, 112 if two_fields else 48)
    field = QLineEdit(window)
    if not kept_in(field, text_path):
        return 3
    field.setAccessibleName("first")
    field.setGeometry(0, 0, 640, 48)
    if two_fields:
        other = QLineEdit(window)
        if not kept_in(other, text_path + ".second"):
            return 3
        other.setAccessibleName("second")
        other.setGeometry(0, 64, 640, 48)
    second = QLabel("Another window")
    second.setGeometry(200, 500, 240, 80)
    window.show()
    second.show()
    field.setFocus()

    timer = QTimer()

    def ready():
        if not (window.windowHandle().isExposed() and second.windowHandle().isExposed()):
            return
        timer.stop()
        if not save(ready_path, "%d %d" % (int(window.winId()), int(second.winId()))):
            app.exit(3)

    timer.timeout.connect(ready)
    timer.start(20)
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
