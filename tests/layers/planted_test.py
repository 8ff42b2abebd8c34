#!/usr/bin/env python3
"""Both layer checks on small trees of their own: a clean tree passes them, and each planted
wrong edge is reported with its file (and line, for an include). The include checker is shown
every way an include can be written; the symbol checker gets small libraries built here with
the compiler (c++ -c, then ar), each floor one archive as in the build, with calls upwards
through functions declared by hand, which no include shows."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import check_includes  # noqa: E402
import check_symbols  # noqa: E402
CHECKER = os.path.join(HERE, "check_includes.py")
SYMBOLS = os.path.join(HERE, "check_symbols.py")
REAL_MAP = os.path.join(HERE, "..", "..", "docs", "architecture.md")
FLOORS = ("app", "replay", "match", "game", "net", "render", "dxctrl", "assets", "base", "platform")


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

CLEAN = {
    "platform/types.h": "#pragma once\n#include <cstdint>\n",
    "platform/system/window.cpp": '#include "platform/types.h"\n#include <SDL.h>\n',
    "base/state.h": '#pragma once\n#include "platform/types.h"\n',
    "game/bombs.cpp": '#include "base/state.h"\n#include "render/map_renderer.h"\n',
    "render/map_renderer.h": '#pragma once\n#include "dxctrl/surfaces.h"\n',
    "match/battle_start.cpp": '#include "match/entry_scene.h"\n#include "game/movement.h"\n',
    "match/entry_scene.h": '#pragma once\n#include "net/session.h"\n',
    "app/winmain.cpp": '#include "match/scenes.h"\n#include "platform/ui/message_box.h"\n',
    "match/handlers.h": "#pragma once\n",
    "tests/support/fake_directplay.h": "#pragma once\n",
    "tools/lobby/lobby.h": "#pragma once\n",
}


class PlantedIncludes(unittest.TestCase):
    def run_checker(self, files, map_path=REAL_MAP):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            done = subprocess.run([sys.executable, CHECKER, "--root", root, "--map", map_path],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def faults_of(self, files, map_path=REAL_MAP):
        """The checker's reports on a tree, run in this process (the table has many trees)."""
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            return check_includes.check(root, map_path)

    def test_a_clean_tree_passes(self):
        code, out = self.run_checker(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_is_named_by_file_and_line(self):
        H = '"match/handlers.h"'
        cases = [
            # (what is planted, the files, what the report must hold; None: no report)
            ("a lower floor", {"platform/system/gdi_palette.h":
                               '#pragma once\n\n#include "base/state.h"\n'},
             'platform/system/gdi_palette.h:3: platform may not include base'),
            ("a higher floor", {"game/dispatcher.cpp":
                                '#include "base/state.h"\n#include "match/scenes.h"\n'},
             'game/dispatcher.cpp:2: game may not include match'),
            ("base above itself", {"base/state.cpp": '#include "game/bombs.h"\n'},
             'base/state.cpp:1: base may not include game'),
            ("a scene from render", {"render/text_renderer.cpp": '#include "match/battle_start.h"\n'},
             'render/text_renderer.cpp:1: render may not include match'),
            ("after a comment line", {"net/session.cpp": '// handlers\n#include %s\n' % H},
             'net/session.cpp:2: net may not include match'),
            ("the top floor", {"dxctrl/setup.cpp": '#include "app/settings.h"\n'},
             'dxctrl/setup.cpp:1: dxctrl may not include app'),
            ("a library header", {"match/messages.cpp": '#include <enet/enet.h>\n'},
             'match/messages.cpp:1: <enet/enet.h> may be included only by platform'),
            ("a library header in quotes", {"match/messages.cpp": '#include "enet/enet.h"\n'},
             'match/messages.cpp:1: "enet/enet.h" may be included only by platform'),
            ("a library header by a macro", {"render/sprite_renderer.cpp":
                                             '#define VIDEO <SDL.h>\n#include VIDEO\n'},
             'render/sprite_renderer.cpp:2: <SDL.h> may be included only by platform'),
            ("a header at the root of the tree", {"base/maps.cpp": '#include "config.h"\n',
                                                  "config.h": "#pragma once\n"},
             "base/maps.cpp:1: base may not include config.h, outside the game's folders"),
            ("a spaced directive", {"render/sprite_renderer.cpp": '  #  include <SDL.h>\n'},
             'render/sprite_renderer.cpp:1: <SDL.h> may be included only by platform'),
            # The ways the include itself can hide.
            ("a path relative to the file", {"net/session.cpp": '#include "../match/handlers.h"\n'},
             'net/session.cpp:1: net may not include match ("../match/handlers.h" = match/handlers.h)'),
            ("a path relative to a missing file", {"net/lobby/x.cpp": '#include "../../match/nothing.h"\n'},
             'net/lobby/x.cpp:1: net may not include match ("../../match/nothing.h" = match/nothing.h)'),
            ("the source root in brackets", {"net/session.cpp": '#include <match/handlers.h>\n'},
             'net/session.cpp:1: net may not include match (<match/handlers.h>)'),
            ("a macro", {"net/session.cpp": '#define HANDLERS %s\n#include HANDLERS\n' % H},
             'net/session.cpp:2: net may not include match (HANDLERS: "match/handlers.h")'),
            ("a macro of a macro in brackets", {"net/session.cpp":
                '#define ROOT_HEADER <match/handlers.h>\n#define HANDLERS ROOT_HEADER\n'
                '#include HANDLERS\n'},
             'net/session.cpp:3: net may not include match (HANDLERS: <match/handlers.h>)'),
            ("either branch's macro", {"net/session.cpp":
                '#ifdef X\n#define HANDLERS "net/session.h"\n#else\n#define HANDLERS %s\n#endif\n'
                '#include HANDLERS\n' % H},
             'net/session.cpp:6: net may not include match'),
            ("a macro from elsewhere", {"net/session.cpp": '#include SESSION_HEADER\n'},
             'net/session.cpp:1: #include SESSION_HEADER: cannot tell which file it includes'),
            ("a function-like macro", {"net/session.cpp":
                '#define QUOTE(x) #x\n#include QUOTE(match/handlers.h)\n'},
             'net/session.cpp:2: #include QUOTE(match/handlers.h): cannot tell'),
            ("a tools header", {"net/session.cpp": '#include "tools/lobby/lobby.h"\n'},
             "net/session.cpp:1: net may not include tools/, outside the game's folders"),
            ("a tests header", {"game/bombs.cpp": '#include <tests/support/fake_directplay.h>\n'},
             "game/bombs.cpp:1: game may not include tests/, outside the game's folders"),
            ("a missing tests header", {"app/x.cpp": '#include "tests/support/recorder.h"\n'},
             "app/x.cpp:1: app may not include tests/, outside the game's folders"),
            ("a file outside the tree", {"base/maps.cpp": '#include "../../elsewhere.h"\n'},
             "base/maps.cpp:1: base reaches outside the source tree"),
            ("an .inl file", {"net/session.inl": '#include %s\n' % H},
             'net/session.inl:1: net may not include match'),
            ("an .ipp file", {"render/blit.ipp": '#include "game/bombs.h"\n'},
             'render/blit.ipp:1: render may not include game'),
            ("an .hh file", {"dxctrl/sheets.hh": '#include "render/map_renderer.h"\n'},
             'dxctrl/sheets.hh:1: dxctrl may not include render'),
            ("a file of any ending that is included", {
                "net/session.cpp": '#include "net/handlers.table"\n',
                "net/handlers.table": '\n#include %s\n' % H},
             'net/handlers.table:2: net may not include match'),
            ("after a comment on the line", {"net/session.cpp": '/* handlers */ #include %s\n' % H},
             'net/session.cpp:1: net may not include match'),
            ("after a comment of two lines", {"net/session.cpp":
                                              '/* the\n   handlers */ # include %s\n' % H},
             'net/session.cpp:2: net may not include match'),
            ("a comment inside the directive", {"net/session.cpp": '#/**/include/**/%s\n' % H},
             'net/session.cpp:1: net may not include match'),
            ("a continued line", {"net/session.cpp": '#include \\\n    %s\n' % H},
             'net/session.cpp:1: net may not include match'),
            ("a continued word", {"net/session.cpp": 'int a;\n#inc\\\nlude %s\n' % H},
             'net/session.cpp:2: net may not include match'),
            ("a digraph", {"net/session.cpp": '%%:include %s\n' % H},
             'net/session.cpp:1: net may not include match'),
            ("#import", {"net/session.cpp": '#import %s\n' % H},
             'net/session.cpp:1: net may not include match'),
            ("after literals that look like comments", {"net/session.cpp":
                'const char* a = "/*"; char q = \'"\'; int n = 1\'000;\n#include %s\n' % H},
             'net/session.cpp:2: net may not include match'),
            # What is no edge at all.
            ("a header of no known folder", {"game/movement.cpp":
                                             '#include "game/nowhere/thing.h"\n#include "nothing/x.h"\n'},
             None),
            ("commented out", {"net/session.cpp":
                               '// #include %s\n/* #include %s\n */\n' % (H, H)}, None),
            ("inside a raw string", {"net/session.cpp":
                                     'const char* s = R"x(\n#include %s\n)x";\n' % H}, None),
            ("a sibling by its own name", {"match/entry_scene.cpp": '#include "handlers.h"\n'},
             None),
            ("a lower floor by a relative path", {"game/bombs.cpp": '#include "../base/state.h"\n'},
             None),
            ("a system header named like a floor", {"platform/session/net.cpp":
                                                    '#include <net/if.h>\n'}, None),
            ("a macro naming an allowed floor", {"app/winmain.cpp":
                                                 '#define HANDLERS <match/handlers.h>\n'
                                                 '#include HANDLERS\n'}, None),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                faults = self.faults_of(dict(CLEAN, **files))
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(expected, faults[0])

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



def tool(variable, default):
    """A build tool from the environment (the build passes its own) or else from PATH."""
    return shutil.which(os.environ.get(variable) or default)


# One small source per floor, each calling the floor below it that its row allows, the way the
# game's floors do; a template and a C library call show what needs no floor.
LIBRARIES = {
    "platform/window.cpp": 'namespace sorumedo { int Ticks() { return 1; } }\n',
    "platform/box.h": 'template <class T> struct Box { T get() { return T(); } };\n',
    "base/state.cpp": '#include "platform/box.h"\n'
                      'namespace sorumedo { int Ticks(); int GameLock() { return Ticks(); }\n'
                      'int Boxed() { return Box<int>().get(); } }\n',
    "assets/ddf_loader.cpp": 'namespace sorumedo { int GameLock(); int LoadDdf() { return GameLock(); } }\n',
    "dxctrl/setup.cpp": 'namespace sorumedo { int LoadDdf(); int SetupDirectX() { return LoadDdf(); } }\n',
    "render/map_renderer.cpp": 'namespace sorumedo { int SetupDirectX(); int DrawMap() { return SetupDirectX(); } }\n',
    "net/session.cpp": '#include <cstdio>\n'
                       'namespace sorumedo { int GameLock(); bool SendTo(int id) {\n'
                       '  std::printf("%d", id); return GameLock() == id; } }\n',
    "game/bombs.cpp": 'namespace sorumedo { int DrawMap(); int MoveShots() { return DrawMap(); } }\n',
    "match/handlers.cpp": '#include "platform/box.h"\n'
                          'namespace sorumedo { int MoveShots(); bool SendTo(int);\n'
                          'int entryPhase = 0;\n'
                          'void HandleGameMessage(int id) { SendTo(id + MoveShots() + entryPhase); }\n'
                          'int Boxed2() { return Box<int>().get(); } }\n',
    "app/winmain.cpp": 'namespace sorumedo { void HandleGameMessage(int); }\n'
                       'int WinMain() { sorumedo::HandleGameMessage(0); return 0; }\n',
}


PLATFORM_CALLS_BASE = 'namespace sorumedo { int GameLock(); int LogLocked() { return GameLock(); } }\n'


class PlantedCalls(unittest.TestCase):
    """The symbol checker on per-floor archives compiled here."""

    @classmethod
    def setUpClass(cls):
        cls.cxx, cls.ar, cls.nm = tool("CXX", "c++"), tool("AR", "ar"), tool("NM", "nm")
        if not (cls.cxx and cls.ar and cls.nm):
            why = "no C++ compiler, ar or nm on PATH: the symbol wall is not tried on planted calls"
            print("skipped: " + why, file=sys.stderr)
            raise unittest.SkipTest(why)
        cls.scratch = tempfile.TemporaryDirectory()
        cls.objects = cls.compile(cls.scratch.name, LIBRARIES)  # the clean tree's, built once
        cls.archives = cls.archive(cls.scratch.name, cls.objects, FLOORS)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def compile(cls, root, files):
        """{source path: its object file} for the .cpp files, built in `root`."""
        write_tree(root, files)
        sources = [p for p in files if p.endswith(".cpp")]

        def build(path):
            out = os.path.join(root, "objects", path + ".o")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            done = subprocess.run([cls.cxx, "-std=c++20", "-O0", "-I", root, "-c",
                                   os.path.join(root, path), "-o", out],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("%s does not compile:\n%s" % (path, done.stderr))
            return out

        with ThreadPoolExecutor(max_workers=8) as pool:
            return dict(zip(sources, pool.map(build, sources)))

    @classmethod
    def archive(cls, root, objects, floors):
        """{floor: its archive in `root`} of the given floors, as the build archives them."""
        archives = {floor: os.path.join(root, "libsorumedo_%s.a" % floor) for floor in floors}

        def make(floor):
            members = [o for p, o in sorted(objects.items()) if p.startswith(floor + "/")]
            subprocess.run([cls.ar, "qcs", archives[floor]] + members, check=True)

        with ThreadPoolExecutor(max_workers=8) as pool:
            list(pool.map(make, floors))
        return archives

    def run_symbols(self, planted, in_process=True):
        """(the symbol checker's reports, the include checker's) on the clean libraries with
        `planted` files added or replaced; out of this process, the symbol checker's (exit
        code, output) instead of its reports. Only the floors planted on are archived again."""
        with tempfile.TemporaryDirectory() as root:
            objects = dict(self.objects)
            write_tree(root, {p: t for p, t in LIBRARIES.items() if p not in planted})
            objects.update(self.compile(root, planted))
            touched = sorted({p.split("/")[0] for p in planted})
            archives = dict(self.archives, **self.archive(root, objects, touched))
            includes = check_includes.check(root, REAL_MAP)
            if in_process:
                return check_symbols.check(root, REAL_MAP, self.nm, archives), includes
            args = [sys.executable, SYMBOLS, "--root", root, "--map", REAL_MAP, "--nm", self.nm]
            for floor in FLOORS:
                args += ["--archive", "%s=%s" % (floor, archives[floor])]
            done = subprocess.run(args, capture_output=True, text=True)
            return (done.returncode, done.stdout + done.stderr), includes

    def test_the_clean_libraries_pass(self):
        (code, out), includes = self.run_symbols({}, in_process=False)
        self.assertEqual(code, 0, out)
        self.assertEqual(includes, [])

    def test_a_call_upwards_fails_the_program(self):
        (code, out), _ = self.run_symbols({"platform/log.cpp": PLATFORM_CALLS_BASE},
                                          in_process=False)
        self.assertEqual(code, 1, out)
        self.assertIn("platform/log.cpp (log.cpp.o): platform needs sorumedo::GameLock()", out)
        self.assertIn("1 need(s) met only by floors out of reach", out)

    def test_each_call_upwards_is_named_with_both_files(self):
        cases = [
            # (what is planted, the files, what the report must hold; None: no report)
            ("platform calls base", {"platform/log.cpp": PLATFORM_CALLS_BASE},
             "platform/log.cpp (log.cpp.o): platform needs sorumedo::GameLock() "
             "[_ZN8sorumedo8GameLockEv], met only by floors platform may not use: "
             "base/state.cpp (base: state.cpp.o)"),
            ("base calls the scenes", {"base/error_log.cpp":
                'namespace sorumedo { void HandleGameMessage(int);\n'
                'void ErrorLog() { HandleGameMessage(3); } }\n'},
             "base/error_log.cpp (error_log.cpp.o): base needs sorumedo::HandleGameMessage(int) "
             "[_ZN8sorumedo17HandleGameMessageEi], met only by floors base may not use: "
             "match/handlers.cpp (match: handlers.cpp.o)"),
            ("dxctrl calls net", {"dxctrl/input.cpp":
                'namespace sorumedo { bool SendTo(int); bool ReadKeyboard() { return SendTo(1); } }\n'},
             "dxctrl/input.cpp (input.cpp.o): dxctrl needs sorumedo::SendTo(int) "
             "[_ZN8sorumedo6SendToEi], met only by floors dxctrl may not use: "
             "net/session.cpp (net: session.cpp.o)"),
            ("base reads a scene's variable", {"base/maps.cpp":
                'namespace sorumedo { extern int entryPhase; int MapNo() { return entryPhase; } }\n'},
             "base/maps.cpp (maps.cpp.o): base needs sorumedo::entryPhase"),
            ("net calls render, below it but not its to use", {"net/lobby.cpp":
                'namespace sorumedo { int DrawMap(); int Register() { return DrawMap(); } }\n'},
             "net/lobby.cpp (lobby.cpp.o): net needs sorumedo::DrawMap() [_ZN8sorumedo7DrawMapEv], "
             "met only by floors net may not use: render/map_renderer.cpp"),
            ("a template only a higher floor instantiates", {
                "base/maps.cpp": 'template <class T> struct Pair { T first(); };\n'
                                 'extern template struct Pair<int>;\n'
                                 'int MapNo() { return Pair<int>().first(); }\n',
                "match/results.cpp": 'template <class T> struct Pair { T first() { return T(); } };\n'
                                     'template struct Pair<int>;\n'},
             "base/maps.cpp (maps.cpp.o): base needs Pair<int>::first() [_ZN4PairIiE5firstEv], "
             "met only by floors base may not use: match/results.cpp (match: results.cpp.o)"),
            ("a template a lower floor instantiates too", {
                "base/maps.cpp": 'template <class T> struct Pair { T first(); };\n'
                                 'extern template struct Pair<int>;\n'
                                 'int MapNo() { return Pair<int>().first(); }\n',
                "platform/pair.cpp": 'template <class T> struct Pair { T first() { return T(); } };\n'
                                     'template struct Pair<int>;\n',
                "match/results.cpp": 'template <class T> struct Pair { T first() { return T(); } };\n'
                                     'template struct Pair<int>;\n'},
             None),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                faults, includes = self.run_symbols(files)
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(expected, faults[0])
                # No include shows any of these: only the symbols do.
                self.assertEqual(includes, [])

    def test_a_floor_without_its_library_stops_the_check(self):
        done = subprocess.run([sys.executable, SYMBOLS, "--map", REAL_MAP, "--nm", self.nm,
                               "--archive", "base=/nonexistent/libsorumedo_base.a"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("no library for the floors", done.stderr)


STATE = os.path.join(HERE, "check_state.py")

# Variables with static storage, each as the check must see it: (source, what the report holds).
STATE_SOURCES = {
    "base/owned.cpp": ("namespace sorumedo {\n"
                       "struct Match { int lives[8]; };\n"
                       "int Life(Match& m, int i) { return m.lives[i]; }\n"
                       "const int kLimits[2] = {1, 2};\n"
                       "int Limit(int i) { return kLimits[i]; } }\n"),
    "platform/wake.cpp": ("namespace sorumedo { namespace {\n"
                          "// Process-wide: the signal handler has no context to reach an owner by.\n"
                          "int wakeFd = -1;\n"
                          "}\n"
                          "int WakeFd() { return wakeFd; }\n"
                          "void SetWakeFd(int fd) { wakeFd = fd; }\n"
                          "int Count() {\n"
                          "  static int counted = 0;  // Process-wide: planted, said on its line.\n"
                          "  return ++counted; } }\n"),
    "match/phase.cpp": ("namespace sorumedo {\n"
                        "int entryPhase = 0;\n"
                        "int* Cache() {\n"
                        "  // Kept between calls.\n"
                        "  static int kept[4];\n"
                        "  return kept; } }\n"),
}


class PlantedState(unittest.TestCase):
    """The state check on object files compiled here, laid out as the build lays out a floor's."""

    def test_each_static_without_a_reason_is_named_with_its_file_and_line(self):
        cxx, objdump = tool("CXX", "c++"), tool("OBJDUMP", "objdump")
        if not (cxx and objdump and shutil.which("c++filt")):
            print("skipped: no compiler, objdump or c++filt: the state check is not tried",
                  file=sys.stderr)
            self.skipTest("no compiler, objdump or c++filt")
        with tempfile.TemporaryDirectory() as root:
            build = os.path.join(root, "build")
            write_tree(root, STATE_SOURCES)
            for path in STATE_SOURCES:
                floor = path.split("/")[0]
                obj = os.path.join(build, "CMakeFiles", "sorumedo_%s.dir" % floor, path + ".o")
                os.makedirs(os.path.dirname(obj), exist_ok=True)
                subprocess.run([cxx, "-O2", "-c", os.path.join(root, path), "-o", obj],
                               check=True)
            done = subprocess.run([sys.executable, STATE, "--build", build, "--root", root,
                                   "--objdump", objdump], capture_output=True, text=True)
            out = done.stdout + done.stderr
            self.assertEqual(done.returncode, 1, out)
            # What an object owns, and what is constant, is not static state.
            self.assertNotIn("lives", out)
            self.assertNotIn("kLimits", out)
            self.assertIn("platform/wake.cpp:3", out)
            self.assertIn("(the signal handler has no context", out)
            self.assertIn("platform/wake.cpp:8", out)
            for where, name in (("match/phase.cpp:2", "entryPhase"),
                                ("match/phase.cpp:5", "kept")):
                self.assertTrue([l for l in done.stdout.splitlines()
                                 if where in l and name in l and "NO REASON" in l], out)
            self.assertIn("4 mutable static variables, 2 without a reason", out)


if __name__ == "__main__":
    unittest.main()
