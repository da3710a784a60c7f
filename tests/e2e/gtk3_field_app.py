#!/usr/bin/python3
"""The scene's field program in GTK 3 (Debian's python3-gi), for what differs between toolkits:
the same arguments and files as text_field_app.cc. With "two-fields" the second field, below the
first, is a text view."""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GLib, Gdk, GdkX11, Gtk  # noqa: E402,F401


def save(path, text):
    with open(path + ".part", "w", encoding="utf-8") as part:
        part.write(text)
    os.replace(path + ".part", path)


def main():
    two_fields = len(sys.argv) == 5 and sys.argv[4] == "two-fields"
    if len(sys.argv) != 4 and not two_fields:
        return 2
    text_path, ready_path, clipboard = sys.argv[1:4]
    GLib.set_prgname("quorvel-e2e-field")
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(clipboard, -1)

    window = Gtk.Window(title="Text field")
    window.move(200, 300)
    window.set_default_size(640, 112 if two_fields else 48)
    fixed = Gtk.Fixed()
    window.add(fixed)
    field = Gtk.Entry()
    field.set_size_request(640, 48)
    field.connect("changed", lambda entry: save(text_path, entry.get_text()))
    save(text_path, "")
    fixed.put(field, 0, 0)
    if two_fields:
        other = Gtk.TextView()
        other.set_size_request(640, 48)
        buffer = other.get_buffer()
        buffer.connect("changed", lambda b: save(text_path + ".second", b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
        save(text_path + ".second", "")
        fixed.put(other, 0, 64)
    second = Gtk.Window(title="Another window")
    second.move(200, 500)
    second.set_default_size(240, 80)
    second.add(Gtk.Label(label="Another window"))
    for shown in (window, second):
        shown.connect("destroy", Gtk.main_quit)
        shown.show_all()
    field.grab_focus()

    def ready():
        if not (window.get_mapped() and second.get_mapped()):
            return True
        save(ready_path, "%d %d" % (window.get_window().get_xid(), second.get_window().get_xid()))
        return False

    GLib.timeout_add(20, ready)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
