"""Checks the sources against the room map the build writes (<build>/rooms.json).

A file of src/ belongs to the room of its folder and may include its own room and the rooms it
declares; tests/ and demos/ sit above every room. Only src/platform and src/app/desktop talk to
the X server and the sound server through their C headers; of the app's rooms only the desktop
room declares the layers and libraries that talk to them; X, sound-server and D-Bus headers appear only in rooms that declare their library;
nothing in src/ reaches into tests/; and the declared rooms form no cycle. Each fault is printed as "file:line: what" (file relative
to the source tree); the exit status is 1 when there is any.

Usage: check_rooms.py <rooms.json>
"""

import json
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cc", ".cpp", ".c")
CHECKED_TREES = ("src", "tests", "demos")
DESKTOP_HEADERS = ("xcb/", "X11/", "pulse/")
DESKTOP_FOLDERS = ("src/platform/", "src/app/desktop/")
# Who may declare what talks to the X server and the sound server: the desktop room and each
# library's own platform layer.
SERVER_DECLARERS = {
    "platform_x11": ("app_desktop",),
    "platform_audio": ("app_desktop",),
    "PkgConfig::XCB": ("platform_x11", "app_desktop"),
    "PkgConfig::PULSE": ("platform_audio", "app_desktop"),
}
# Header prefixes and the library a room must declare to include them.
HEADER_LIBRARIES = ((("xcb/", "X11/"), "PkgConfig::XCB"), (("pulse/",), "PkgConfig::PULSE"),
                    (("QtDBus/", "QDBus"), "Qt6::DBus"))

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def header_library(name):
    """The library whose header `name` is, of those a room must declare to include it."""
    return next((library for prefixes, library in HEADER_LIBRARIES if name.startswith(prefixes)), None)


def room_of(path, rooms):
    """The room whose folder holds `path` (relative to the source tree), or None."""
    holding = [room for room in rooms if within(path, room["folder"])]
    return max(holding, key=lambda room: len(room["folder"]), default=None)


def within(path, folder):
    return path == folder or path.startswith(folder + "/")


def included_path(source_dir, including, kind, name):
    """Where an include lands, relative to the source tree: beside the including file for a
    quoted one (as the compiler looks first), else below src/, else at the top of the tree
    ("tests/..."). A system header found in none gives its name below src/, which is no room's."""
    if kind == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if os.path.exists(os.path.join(source_dir, beside)):
            return beside
    below_src = os.path.normpath(os.path.join("src", name))
    for candidate in (below_src, os.path.normpath(name)):
        if os.path.exists(os.path.join(source_dir, candidate)):
            return candidate
    return below_src


def cycle_faults(rooms):
    by_name = {room["room"]: room for room in rooms}
    faults = []
    for room in rooms:
        for declared in room["declares"]:
            if declared not in by_name:
                faults.append("rooms.json: room %s declares %s, which is no room" % (room["room"], declared))
    state = {}

    def visit(name, trail):
        state[name] = "open"
        for declared in by_name[name]["declares"]:
            if declared not in by_name:
                continue
            if state.get(declared) == "open":
                loop = trail[trail.index(declared):] + [declared]
                faults.append("rooms.json: the declared rooms form a cycle: %s" % " -> ".join(loop))
            elif declared not in state:
                visit(declared, trail + [declared])
        state[name] = "done"

    for room in rooms:
        if room["room"] not in state:
            visit(room["room"], [room["room"]])
    return faults


def declaration_faults(rooms):
    faults = []
    for room in rooms:
        for declared in room["declares"] + room["external"]:
            allowed = SERVER_DECLARERS.get(declared)
            if allowed is not None and room["room"] not in allowed:
                faults.append("rooms.json: room %s declares %s, which only %s may" %
                              (room["room"], declared, " and ".join(allowed)))
    return faults


def include_path_faults(source_dir, rooms):
    tests = os.path.join(source_dir, "tests")
    faults = []
    for room in rooms:
        for folder in room["include_directories"]:
            if folder and within(os.path.normpath(folder), tests):
                faults.append("%s/CMakeLists.txt: room %s has %s on its include path" %
                              (room["folder"], room["room"], os.path.relpath(folder, source_dir)))
    return faults


def include_faults(source_dir, path, rooms):
    """The faults of one file's includes."""
    own = room_of(path, rooms) if within(path, "src") else None
    faults = []
    if within(path, "src") and own is None:
        faults.append("%s:1: lies in src/ but in no room's folder" % path)
    with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = "%s:%d: " % (path, number)
            library = header_library(name) if kind == "<" else None
            if name.startswith(DESKTOP_HEADERS) and not path.startswith(DESKTOP_FOLDERS) and not within(path, "tests"):
                faults.append(where + "includes <%s> outside src/platform and src/app/desktop" % name)
            elif library is not None and own is not None and library not in own["external"]:
                faults.append(where + "includes <%s> in room %s, which does not declare %s" % (name, own["room"], library))
            if not within(path, "src"):
                continue
            target = included_path(source_dir, path, kind, name)
            if within(target, "tests") or within(os.path.normpath(name), "tests"):
                faults.append(where + "includes %s from tests/" % name)
                continue
            room = room_of(target, rooms)
            if room is None or own is None or room is own or room["room"] in own["declares"]:
                continue
            faults.append(where + "includes %s of room %s, which room %s does not declare" %
                          (name, room["room"], own["room"]))
    return faults


def source_files(source_dir):
    for tree in CHECKED_TREES:
        for folder, subfolders, files in os.walk(os.path.join(source_dir, tree)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), source_dir)


def check(room_map):
    """Every fault of the tree the map describes, one line each."""
    source_dir = room_map["source_dir"]
    rooms = room_map["rooms"]
    faults = cycle_faults(rooms) + declaration_faults(rooms) + include_path_faults(source_dir, rooms)
    for path in source_files(source_dir):
        faults += include_faults(source_dir, path, rooms)
    return faults


def main(argv):
    if len(argv) != 2:
        print("usage: check_rooms.py <rooms.json>", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as map_file:
        room_map = json.load(map_file)
    faults = check(room_map)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
