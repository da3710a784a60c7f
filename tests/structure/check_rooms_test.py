"""The room checker on a small tree: clean, then with each kind of wrong include or declaration once."""

import contextlib
import dataclasses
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
    "src/platform/audio/connection.cc": ["#include <pulse/context.h>", '#include "platform/base/status.h"'],
    "src/app/support/scheduler.h": ["#pragma once", '#include "platform/base/status.h"'],
    "src/app/audio/capture.cc": ['#include "app/support/scheduler.h"'],
    "src/app/desktop/x11_input.cc": ["#include <xcb/xcb.h>", "#include <QDBusConnection>",
                                     '#include "app/support/scheduler.h"'],
    "src/app/desktop/pulse_input.cc": ['#include "platform/audio/connection.h"', '#include "app/support/scheduler.h"'],
    "src/app/tray/menu.h": ["#pragma once", "#include <QString>"],
    "src/app/tray/menu.cc": ['#include "menu.h"', '#include "app/support/scheduler.h"',
                             '#include "app/tray/log_categories.h"'],
    "src/app/tray/status_item.cc": ["#include <QtDBus/QDBusConnection>", '#include "menu.h"'],
    "tests/support/fake_panel.h": ["#pragma once"],
    "tests/app/tray/menu_test.cc": ['#include "app/tray/menu.h"', '#include "app/desktop/x11_input.h"',
                                    '#include "support/fake_panel.h"', "#include <xcb/xcb.h>"],
    "demos/tray/tray_demo.cc": ['#include "app/tray/menu.h"', '#include "support/fake_panel.h"'],
}

# (room, declared rooms, declared libraries)
ROOMS = [
    ("platform_base", [], []),
    ("platform_x11", ["platform_base"], ["PkgConfig::XCB"]),
    ("platform_audio", ["platform_base"], ["PkgConfig::PULSE"]),
    ("app_support", ["platform_base"], []),
    ("app_audio", ["app_support"], []),
    ("app_desktop", ["app_support", "app_audio", "platform_x11", "platform_audio"], ["PkgConfig::XCB", "Qt6::DBus"]),
    ("app_tray", ["app_support"], ["Qt6::DBus"]),
]

MENU = "src/app/tray/menu.cc"


@dataclasses.dataclass
class Case:
    name: str
    expected: list
    added: dict = dataclasses.field(default_factory=dict)  # lines added per file
    declares: dict = dataclasses.field(default_factory=dict)  # rooms a room declares too
    external: dict = dataclasses.field(default_factory=dict)  # libraries a room declares too
    tests_on_path: tuple = ()  # rooms with tests/ on their include path


def room_map(root, case):
    rooms = []
    for name, declares, external in ROOMS:
        folder = "src/" + name.replace("_", "/", 1)
        include_directories = [os.path.join(root, "src")]
        if name in case.tests_on_path:
            include_directories.append(os.path.join(root, "tests"))
        rooms.append({"room": name, "folder": folder, "declares": declares + case.declares.get(name, []),
                      "external": external + case.external.get(name, []),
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


CASES = [
    Case("clean tree", []),
    Case("room not declared", added={MENU: ['#include "app/desktop/x11_input.h"']},
         expected=[MENU + ":4: includes app/desktop/x11_input.h of room app_desktop, which room app_tray does not declare"]),
    Case("room not declared, reached by a relative path", added={MENU: ['#include "../desktop/x11_input.cc"']},
         expected=[MENU + ":4: includes ../desktop/x11_input.cc of room app_desktop, which room app_tray does not declare"]),
    Case("desktop header outside the desktop room",
         added={MENU: ["#include <pulse/context.h>"], "demos/tray/tray_demo.cc": ["#include <X11/Xlib.h>"]},
         expected=["demos/tray/tray_demo.cc:3: includes <X11/Xlib.h> outside src/platform and src/app/desktop",
                   MENU + ":4: includes <pulse/context.h> outside src/platform and src/app/desktop"]),
    Case("source including from tests",
         added={MENU: ['#include "../../../tests/support/fake_panel.h"', '#include "tests/support/fake_panel.h"']},
         expected=[MENU + ":4: includes ../../../tests/support/fake_panel.h from tests/",
                   MENU + ":5: includes tests/support/fake_panel.h from tests/"]),
    Case("tests on a room's include path", tests_on_path=("app_tray",),
         expected=["src/app/tray/CMakeLists.txt: room app_tray has tests on its include path"]),
    Case("cycle in the declared rooms", declares={"app_support": ["app_tray"], "app_tray": ["app_unknown"]},
         expected=["rooms.json: room app_tray declares app_unknown, which is no room",
                   "rooms.json: the declared rooms form a cycle: app_support -> app_tray -> app_support"]),
    Case("source outside every room", added={"src/app/stray.h": ["#pragma once"]},
         expected=["src/app/stray.h:1: lies in src/ but in no room's folder"]),
    # The tray that declares the X layer may include it: the declaration is the fault.
    Case("X layer declared outside the desktop room", added={MENU: ['#include "platform/x11/connection.h"']},
         declares={"app_tray": ["platform_x11"]},
         expected=["rooms.json: room app_tray declares platform_x11, which only app_desktop may"]),
    Case("sound-server layer declared outside the desktop room, by the capture too",
         declares={"app_tray": ["platform_audio"], "app_audio": ["platform_audio"]},
         expected=["rooms.json: room app_audio declares platform_audio, which only app_desktop may",
                   "rooms.json: room app_tray declares platform_audio, which only app_desktop may"]),
    Case("the capture reaching the sound-server layer itself",
         added={"src/app/audio/capture.cc": ['#include "platform/audio/connection.h"']},
         expected=["src/app/audio/capture.cc:2: includes platform/audio/connection.h of room platform_audio, "
                   "which room app_audio does not declare"]),
    Case("X library declared outside its layer and the desktop room", external={"app_support": ["PkgConfig::XCB"]},
         expected=["rooms.json: room app_support declares PkgConfig::XCB, which only platform_x11 and app_desktop may"]),
    Case("sound-server library declared outside its layer and the desktop room",
         external={"app_audio": ["PkgConfig::PULSE"]},
         expected=["rooms.json: room app_audio declares PkgConfig::PULSE, "
                   "which only platform_audio and app_desktop may"]),
    Case("X header in a layer that does not declare its library",
         added={"src/platform/base/status.h": ["#include <xcb/xcb.h>"]},
         expected=["src/platform/base/status.h:2: includes <xcb/xcb.h> in room platform_base, "
                   "which does not declare PkgConfig::XCB"]),
    Case("sound-server header in the desktop room without its library",
         added={"src/app/desktop/x11_input.cc": ["#include <pulse/def.h>"]},
         expected=["src/app/desktop/x11_input.cc:4: includes <pulse/def.h> in room app_desktop, "
                   "which does not declare PkgConfig::PULSE"]),
    Case("D-Bus header in a room that does not declare D-Bus",
         added={"src/app/support/scheduler.h": ["#include <QDBusConnection>"]},
         expected=["src/app/support/scheduler.h:3: includes <QDBusConnection> in room app_support, "
                   "which does not declare Qt6::DBus"]),
]


class CheckRoomsTest(unittest.TestCase):
    def test_each_kind_of_fault_is_found_where_it_is(self):
        for case in CASES:
            with self.subTest(case.name), tempfile.TemporaryDirectory() as root:
                write_tree(root, case.added)
                faults = check_rooms.check(room_map(root, case))
                self.assertEqual(sorted(faults), sorted(case.expected))

    def test_the_command_prints_the_faults_and_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {MENU: ["#include <xcb/xcb.h>"]})
            map_path = os.path.join(root, "rooms.json")
            with open(map_path, "w", encoding="utf-8") as map_file:
                json.dump(room_map(root, CASES[0]), map_file)
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                status = check_rooms.main(["check_rooms.py", map_path])
            self.assertEqual(status, 1)
            self.assertEqual(printed.getvalue(),
                             MENU + ":4: includes <xcb/xcb.h> outside src/platform and src/app/desktop\n")


if __name__ == "__main__":
    unittest.main()
