"""A GTK 3 window for the paste tests: one focused text field, whose text is written to the file
named by argv[1] when the window first gets the focus and on every change (replaced atomically,
so a reader never sees half)."""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    path = sys.argv[1]
    window = Gtk.Window(title="GTK 3 field")
    field = Gtk.Entry()

    def save(*_):
        with open(path + ".part", "w", encoding="utf-8") as part:
            part.write(field.get_text())
        os.replace(path + ".part", path)
        return False

    field.connect("changed", save)
    window.connect("focus-in-event", save)
    window.connect("destroy", Gtk.main_quit)
    window.add(field)
    window.set_default_size(600, 40)
    window.show_all()
    window.present()
    field.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
