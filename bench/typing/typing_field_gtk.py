"""The GTK field the typing benchmark types into: one entry in a window, keeping its record
(typing_record.py); SIGUSR1 empties it.

    typing_field_gtk.py RECORD
"""
import signal
import sys

import gi

from typing_record import Record

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    record = Record(sys.argv[1])
    window = Gtk.Window(title="GTK field")
    window.move(40, 200)
    window.set_default_size(900, 40)
    entry = Gtk.Entry()
    window.add(entry)
    entry.connect("changed", lambda e: record.changed(e.get_text()))
    window.connect("destroy", Gtk.main_quit)

    def empty():
        entry.set_text("")
        record.emptied()
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGUSR1, empty)
    window.show_all()
    record.running()
    Gtk.main()


if __name__ == "__main__":
    main()
