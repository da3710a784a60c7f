"""A Qt 5 text editor for the paste and hotkey tests, built as editors are: a menu bar (a lone Alt
would open it) whose Edit > Paste takes Control+V and is enabled only while the clipboard offers
plain text, over one focused plain-text field. The field's text is written to the file named by
argv[1] when the window first gets the focus and on every change (replaced atomically, so a
reader never sees half)."""
import os
import sys

from PyQt5.QtCore import QEvent
from PyQt5.QtGui import QKeySequence
from PyQt5.QtWidgets import QAction, QApplication, QMainWindow, QPlainTextEdit


class Editor(QPlainTextEdit):
    """Leaves Control+V to the menu's Paste."""

    def event(self, event):
        if event.type() == QEvent.ShortcutOverride and event.matches(QKeySequence.Paste):
            event.ignore()
            return False
        return super().event(event)

    def keyPressEvent(self, event):
        if event.matches(QKeySequence.Paste):
            event.ignore()
            return
        super().keyPressEvent(event)


def main():
    app = QApplication(sys.argv[:1])
    path = sys.argv[1]
    field = Editor()

    def save(*_):
        with open(path + ".part", "w", encoding="utf-8") as part:
            part.write(field.toPlainText())
        os.replace(path + ".part", path)

    window = QMainWindow()
    window.setWindowTitle("Qt 5 editor")
    window.menuBar().addMenu("&File").addAction("&Quit", app.quit)
    paste = QAction("&Paste", window)
    paste.setShortcut(QKeySequence.Paste)
    paste.triggered.connect(field.paste)
    window.menuBar().addMenu("&Edit").addAction(paste)
    refresh = lambda *_: paste.setEnabled(field.canPaste())  # noqa: E731
    app.clipboard().dataChanged.connect(refresh)
    refresh()
    window.setCentralWidget(field)
    field.textChanged.connect(save)
    app.focusWindowChanged.connect(lambda w: save() if w is not None else None)
    window.resize(600, 120)
    window.show()
    window.activateWindow()
    field.setFocus()
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
