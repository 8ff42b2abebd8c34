#!/usr/bin/env python3
"""Checks what each floor's library needs against what the floors it may use define.

Every floor of the layer map (docs/architecture.md, the same table check_includes.py reads) is
one static library. `nm` lists, for each object file of each library, the symbols it defines
and the ones it needs. A need that no floor defines comes from outside the game (the C and C++
runtimes, SDL, ENet, the sanitizers' runtimes, ...) and is fine; so is one that the floor itself
or one of the floors its row names defines. A need that only other floors define (a higher one,
or one the floor may not use) is printed with both object files and their source files, and the
program exits with 1. A call upwards through a function declared by hand, with no #include the
include check could see, shows here.

Weak definitions (inline functions, templates, vtables, guard variables: nm's W, V and u) are
definitions of every floor that holds a copy: a need met by a copy in the floor itself or in a
floor it may use is fine, whatever copies higher floors hold too.

    check_symbols.py [--root DIR] [--map FILE] [--nm NM] --archive FLOOR=LIBRARY ...

Every floor of the map needs its library; a missing one, an unknown floor or an nm that fails
exits with 2.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_includes import MapError, read_map  # noqa: E402

# nm's letters: a need (undefined, weak undefined) and a global definition. Lower-case letters
# other than these are local to their object and meet no need of another one.
NEEDS = set("Uwv")
DEFINES = set("TDBRVWCGSAIiu")
LINE = re.compile(r"^(?P<file>.*?)(?:\[(?P<member>[^\]]*)\])?: (?P<name>\S+) (?P<kind>\S)(?: |$)")


class SetupError(Exception):
    pass


def read_symbols(nm, library, cache={}):
    """[(object file, symbol, kind)] of one archive (or object file)."""
    if not os.path.isfile(library):
        raise SetupError("no library %s" % library)
    stat = os.stat(library)
    key = (nm, os.path.abspath(library), stat.st_mtime_ns, stat.st_size)
    if key not in cache:
        cache[key] = list_symbols(nm, library)
    return cache[key]


def list_symbols(nm, library):
    done = subprocess.run([nm, "-A", "-P", library], capture_output=True, text=True)
    if done.returncode != 0:
        raise SetupError("%s %s failed: %s" % (nm, library, done.stderr.strip()))
    symbols = []
    for line in done.stdout.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        member = m.group("member") or os.path.basename(m.group("file"))
        symbols.append((member, m.group("name"), m.group("kind")))
    return symbols


def source_of(member, folders, root, cache={}):
    """The source file(s) an object file of the floor was built from ('x.cpp.o' from x.cpp)."""
    name = member[:-2] if member.endswith(".o") else member
    key = (root, tuple(folders), name)
    if key not in cache:
        found = []
        for folder in folders:
            for directory, _, files in os.walk(os.path.join(root, folder)):
                if name in files:
                    found.append(os.path.relpath(os.path.join(directory, name), root)
                                 .replace(os.sep, "/"))
        cache[key] = " or ".join(sorted(found)) if found else "?"
    return cache[key]


def demangle(nm, names):
    beside = os.path.join(os.path.dirname(shutil.which(nm) or nm), "c++filt")
    filt = beside if os.access(beside, os.X_OK) else shutil.which("c++filt")
    if not filt or not names:
        return {n: n for n in names}
    done = subprocess.run([filt], input="\n".join(names) + "\n", capture_output=True, text=True)
    plain = done.stdout.splitlines()
    if done.returncode != 0 or len(plain) != len(names):
        return {n: n for n in names}
    return dict(zip(names, plain))


def check(root, map_path, nm, archives):
    floors, _ = read_map(map_path)
    names = [name for name, _, _ in floors]
    unknown = set(archives) - set(names)
    if unknown:
        raise SetupError("libraries for floors the map does not have: %s" % sorted(unknown))
    missing = [name for name in names if name not in archives]
    if missing:
        raise SetupError("no library for the floors %s" % missing)
    allowed = {name: set(a) | {name} for name, _, a in floors}
    folders = {name: [p.rstrip("/") for p in patterns if p.endswith("/")]
               for name, patterns, _ in floors}

    with ThreadPoolExecutor(max_workers=min(8, len(names))) as pool:
        listed = dict(zip(names, pool.map(lambda n: read_symbols(nm, archives[n]), names)))

    defined_by = {}  # symbol -> {floor: [object files]}
    for floor, symbols in listed.items():
        for member, name, kind in symbols:
            if kind in DEFINES:
                defined_by.setdefault(name, {}).setdefault(floor, []).append(member)

    faults = {}  # (floor, symbol) -> [needing object files]
    for floor, symbols in listed.items():
        for member, name, kind in symbols:
            if kind not in NEEDS:
                continue
            where = defined_by.get(name)
            if not where or allowed[floor] & set(where):
                continue  # from outside the game, or met by the floor or a floor it may use
            faults.setdefault((floor, name), []).append(member)

    plain = demangle(nm, sorted({name for _, name in faults}))
    reports = []
    for (floor, name), members in sorted(faults.items()):
        users = ", ".join("%s (%s)" % (source_of(m, folders[floor], root), m)
                          for m in sorted(set(members)))
        providers = ", ".join("%s (%s: %s)" % (source_of(m, folders[other], root), other, m)
                              for other, ms in sorted(defined_by[name].items())
                              for m in sorted(set(ms)))
        reports.append("%s: %s needs %s [%s], met only by floors %s may not use: %s" %
                       (users, floor, plain[name], name, floor, providers))
    return reports


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--map", default=None)
    parser.add_argument("--nm", default=os.environ.get("NM") or "nm")
    parser.add_argument("--archive", action="append", default=[], metavar="FLOOR=LIBRARY")
    args = parser.parse_args()
    map_path = args.map or os.path.join(args.root, "docs", "architecture.md")
    try:
        archives = {}
        for item in args.archive:
            floor, sep, library = item.partition("=")
            if not sep or not floor or not library:
                raise SetupError("--archive wants FLOOR=LIBRARY, not %r" % item)
            if floor in archives:
                raise SetupError("two libraries for the floor %s" % floor)
            archives[floor] = library
        faults = check(args.root, map_path, args.nm, archives)
    except (MapError, SetupError, OSError) as error:
        print("%s: %s" % (os.path.basename(sys.argv[0]), error), file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print("%d need(s) met only by floors out of reach (%s)" % (len(faults), map_path))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
