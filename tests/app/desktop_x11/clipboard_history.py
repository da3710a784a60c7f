"""A clipboard history for the paste tests, as such tools work: it reads every new clipboard offer
as it appears and writes the text it read to the file named by argv[1] (replaced atomically)."""
import os
import sys

from PyQt5.QtWidgets import QApplication


def main():
    app = QApplication(sys.argv[:1])
    clipboard = app.clipboard()
    path = sys.argv[1]

    def record():
        text = clipboard.mimeData().text()
        with open(path + ".new", "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(path + ".new", path)

    clipboard.dataChanged.connect(record)
    record()
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
