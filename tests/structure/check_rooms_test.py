"""The room checker on a small tree: clean, then with each kind of wrong include once."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_rooms  # noqa: E402

CLEAN_TREE = {
    "src/platform/base/status.h": ["#pragma once"],
    "src/platform/x11/connection.cc": ["#include <xcb/xcb.h>", '#include "platform/base/status.h"'],
    "src/app/support/scheduler.h": ["#pragma once", '#include "platform/base/status.h"'],
    "src/app/desktop/x11_input.cc": ["#include <xcb/xcb.h>", '#include "app/support/scheduler.h"'],
    "src/app/tray/menu.h": ["#pragma once", "#include <QString>"],
    "src/app/tray/menu.cc": ['#include "menu.h"', '#include "app/support/scheduler.h"',
                             '#include "app/tray/log_categories.h"'],
    "tests/support/fake_panel.h": ["#pragma once"],
    "tests/app/tray/menu_test.cc": ['#include "app/tray/menu.h"', '#include "app/desktop/x11_input.h"',
                                    '#include "support/fake_panel.h"', "#include <xcb/xcb.h>"],
    "demos/tray/tray_demo.cc": ['#include "app/tray/menu.h"', '#include "support/fake_panel.h"'],
}

ROOMS = [
    ("platform_base", []),
    ("platform_x11", ["platform_base"]),
    ("app_support", ["platform_base"]),
    ("app_desktop", ["app_support"]),
    ("app_tray", ["app_support"]),
]

MENU = "src/app/tray/menu.cc"


def room_map(root, declares_too=None, tests_on_path=()):
    rooms = []
    for name, declares in ROOMS:
        folder = "src/" + name.replace("_", "/", 1)
        include_directories = [os.path.join(root, "src")]
        if name in tests_on_path:
            include_directories.append(os.path.join(root, "tests"))
        rooms.append({"room": name, "folder": folder,
                      "declares": declares + (declares_too or {}).get(name, []),
                      "log_categories": [], "include_directories": include_directories})
    return {"source_dir": root, "rooms": rooms}


def write_tree(root, added_lines):
    for path, lines in CLEAN_TREE.items():
        lines = lines + added_lines.get(path, [])
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as source:
            source.write("\n".join(lines) + "\n")
    for path in added_lines:
        if path not in CLEAN_TREE:
            with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                source.write("\n".join(added_lines[path]) + "\n")


# (case, lines added per file, extra declared rooms, rooms with tests/ on their include path,
#  the faults expected)
CASES = [
    ("clean tree", {}, None, (), []),
    ("room not declared", {MENU: ['#include "app/desktop/x11_input.h"']}, None, (),
     [MENU + ":4: includes app/desktop/x11_input.h of room app_desktop, which room app_tray does not declare"]),
    ("room not declared, reached by a relative path", {MENU: ['#include "../desktop/x11_input.cc"']}, None, (),
     [MENU + ":4: includes ../desktop/x11_input.cc of room app_desktop, which room app_tray does not declare"]),
    ("desktop header outside the desktop room", {MENU: ["#include <pulse/context.h>"],
                                                  "demos/tray/tray_demo.cc": ["#include <X11/Xlib.h>"]},
     None, (),
     ["demos/tray/tray_demo.cc:3: includes <X11/Xlib.h> outside src/platform and src/app/desktop",
      MENU + ":4: includes <pulse/context.h> outside src/platform and src/app/desktop"]),
    ("source including from tests", {MENU: ['#include "../../../tests/support/fake_panel.h"',
                                            '#include "tests/support/fake_panel.h"']}, None, (),
     [MENU + ":4: includes ../../../tests/support/fake_panel.h from tests/",
      MENU + ":5: includes tests/support/fake_panel.h from tests/"]),
    ("tests on a room's include path", {}, None, ("app_tray",),
     ["src/app/tray/CMakeLists.txt: room app_tray has tests on its include path"]),
    ("cycle in the declared rooms", {}, {"app_support": ["app_tray"], "app_tray": ["app_unknown"]}, (),
     ["rooms.json: room app_tray declares app_unknown, which is no room",
      "rooms.json: the declared rooms form a cycle: app_support -> app_tray -> app_support"]),
    ("source outside every room", {"src/app/stray.h": ["#pragma once"]}, None, (),
     ["src/app/stray.h:1: lies in src/ but in no room's folder"]),
]


class CheckRoomsTest(unittest.TestCase):
    def test_each_kind_of_fault_is_found_where_it_is(self):
        for case, added, declares_too, tests_on_path, expected in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as root:
                write_tree(root, added)
                faults = check_rooms.check(room_map(root, declares_too, tests_on_path))
                self.assertEqual(sorted(faults), sorted(expected))

    def test_the_command_prints_the_faults_and_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {MENU: ["#include <xcb/xcb.h>"]})
            map_path = os.path.join(root, "rooms.json")
            with open(map_path, "w", encoding="utf-8") as map_file:
                json.dump(room_map(root), map_file)
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                status = check_rooms.main(["check_rooms.py", map_path])
            self.assertEqual(status, 1)
            self.assertEqual(printed.getvalue(),
                             MENU + ":4: includes <xcb/xcb.h> outside src/platform and src/app/desktop\n")


if __name__ == "__main__":
    unittest.main()
