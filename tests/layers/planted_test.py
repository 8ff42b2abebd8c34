#!/usr/bin/env python3
"""The include checker on small trees of its own: a clean tree passes, and each planted wrong
include is reported with its file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_includes.py")
REAL_MAP = os.path.join(HERE, "..", "..", "docs", "architecture.md")

CLEAN = {
    "platform/types.h": "#pragma once\n#include <cstdint>\n",
    "platform/system/window.cpp": '#include "platform/types.h"\n#include <SDL.h>\n',
    "base/state.h": '#pragma once\n#include "platform/types.h"\n',
    "game/bombs.cpp": '#include "base/state.h"\n#include "render/map_renderer.h"\n',
    "render/map_renderer.h": '#pragma once\n#include "dxctrl/surfaces.h"\n',
    "match/battle_start.cpp": '#include "match/entry_scene.h"\n#include "game/movement.h"\n',
    "match/entry_scene.h": '#pragma once\n#include "net/session.h"\n',
    "app/winmain.cpp": '#include "match/scenes.h"\n#include "platform/ui/message_box.h"\n',
}


class PlantedIncludes(unittest.TestCase):
    def run_checker(self, files, map_path=REAL_MAP):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, CHECKER, "--root", root, "--map", map_path],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_a_clean_tree_passes(self):
        code, out = self.run_checker(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_is_named_by_file_and_line(self):
        cases = [
            # (file, its text, what the report must hold)
            ("platform/system/gdi_palette.h", '#pragma once\n\n#include "base/state.h"\n',
             'platform/system/gdi_palette.h:3: platform may not include base'),
            ("game/dispatcher.cpp", '#include "base/state.h"\n#include "match/scenes.h"\n',
             'game/dispatcher.cpp:2: game may not include match'),
            ("base/state.cpp", '#include "game/bombs.h"\n',
             'base/state.cpp:1: base may not include game'),
            ("render/text_renderer.cpp", '#include "match/battle_start.h"\n',
             'render/text_renderer.cpp:1: render may not include match'),
            ("net/session.cpp", '// handlers\n#include "match/handlers.h"\n',
             'net/session.cpp:2: net may not include match'),
            ("dxctrl/setup.cpp", '#include "app/settings.h"\n',
             'dxctrl/setup.cpp:1: dxctrl may not include app'),
            ("match/messages.cpp", '#include <enet/enet.h>\n',
             'match/messages.cpp:1: <enet/enet.h> may be included only by platform'),
            ("render/sprite_renderer.cpp", '  #  include <SDL.h>\n',
             'render/sprite_renderer.cpp:1: <SDL.h> may be included only by platform'),
            ("game/movement.cpp", '#include "game/nowhere/thing.h"\n#include "nothing/x.h"\n',
             None),  # a header of no known folder is not the checker's business
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                code, out = self.run_checker(dict(CLEAN, **{path: text}))
                if expected is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(expected, out)

    def test_a_file_on_no_floor_is_reported(self):
        with tempfile.TemporaryDirectory() as d:
            narrow = os.path.join(d, "map.md")
            with open(REAL_MAP, encoding="utf-8") as f:
                text = f.read().replace("| app | `app/` |", "| app | `app/winmain.*` |")
            with open(narrow, "w", encoding="utf-8") as f:
                f.write(text)
            code, out = self.run_checker(dict(CLEAN, **{"app/help.cpp": "\n"}), narrow)
            self.assertEqual(code, 1, out)
            self.assertIn("app/help.cpp:1: on no floor of the layer map", out)

    def test_an_unreadable_map_stops_the_check(self):
        with tempfile.TemporaryDirectory() as d:
            broken = os.path.join(d, "map.md")
            with open(broken, "w", encoding="utf-8") as f:
                f.write("# no tables here\n")
            code, out = self.run_checker(CLEAN, broken)
            self.assertEqual(code, 2, out)
            self.assertIn("no table 'layer-map'", out)


if __name__ == "__main__":
    unittest.main()
