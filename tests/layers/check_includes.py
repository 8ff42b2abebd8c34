#!/usr/bin/env python3
"""Checks every #include of the game's folders against the layer map of docs/architecture.md.

The map is the table between "<!-- layer-map: begin -->" and "<!-- layer-map: end -->": one row
per floor, its files (`folder/` for a whole folder, `folder/name.*` for one file's stem) and the
floors it may include besides its own. The table between "<!-- outside-headers: begin -->" and
"<!-- outside-headers: end -->" names the libraries' headers (`<...>` includes) that only some
floors may include. Each edge the map does not allow is printed as "file:line: ..." and the
program exits with 1; a map it cannot read exits with 2.

    check_includes.py [--root DIR] [--map FILE]
"""

import argparse
import os
import re
import sys

GAME_FOLDERS = ("app", "assets", "base", "dxctrl", "game", "match", "net", "platform", "render")
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class MapError(Exception):
    pass


def table_rows(text, name):
    match = re.search(r"<!--\s*%s:\s*begin\s*-->(.*?)<!--\s*%s:\s*end\s*-->" % (name, name),
                      text, re.S)
    if not match:
        raise MapError("no table '%s' in the map" % name)
    rows = []
    for line in match.group(1).splitlines():
        line = line.strip()
        if not line.startswith("|") or re.match(r"^\|[\s|:-]+\|$", line):
            continue
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows[1:]  # the first row names the columns


def read_map(path):
    """Returns (floors in table order: [(name, [patterns], {allowed})], [(header pattern, {floors})])."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    floors = []
    for row in table_rows(text, "layer-map"):
        if len(row) != 3:
            raise MapError("layer-map row without three cells: %s" % row)
        name = row[0].strip("` ")
        patterns = re.findall(r"`([^`]+)`", row[1])
        allowed = {w.strip("` ") for w in re.split(r"[,\s]+", row[2]) if re.match(r"^`?\w+`?$", w)}
        if not patterns:
            raise MapError("floor %s names no files" % name)
        floors.append((name, patterns, allowed))
    names = {name for name, _, _ in floors}
    for name, _, allowed in floors:
        unknown = allowed - names
        if unknown:
            raise MapError("floor %s may include unknown floors %s" % (name, sorted(unknown)))
    outside = []
    for row in table_rows(text, "outside-headers"):
        if len(row) != 2:
            raise MapError("outside-headers row without two cells: %s" % row)
        only = {w.strip("` ") for w in re.split(r"[,\s]+", row[1]) if w.strip("` ")}
        if only - names:
            raise MapError("outside headers allowed to unknown floors %s" % sorted(only - names))
        for pattern in re.findall(r"`([^`]+)`", row[0]):
            outside.append((pattern, only))
    return floors, outside


def floor_of(path, floors):
    """The floor of a repository path; a file pattern wins over a folder pattern."""
    stem = os.path.splitext(path)[0]
    for name, patterns, _ in floors:
        for p in patterns:
            if p.endswith(".*") and stem == p[:-2]:
                return name
    for name, patterns, _ in floors:
        for p in patterns:
            if p.endswith("/") and path.startswith(p):
                return name
    return None


def outside_floors(header, outside):
    for pattern, only in outside:
        if pattern.endswith("/") and header.startswith(pattern):
            return only
        if pattern.endswith("*") and header.startswith(pattern[:-1]):
            return only
        if header == pattern:
            return only
    return None


def check(root, map_path):
    floors, outside = read_map(map_path)
    allowed = {name: set(a) | {name} for name, _, a in floors}
    faults = []
    for folder in GAME_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for file in sorted(files):
                if not file.endswith(SOURCE_ENDINGS):
                    continue
                full = os.path.join(directory, file)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                own = floor_of(path, floors)
                if own is None:
                    faults.append("%s:1: on no floor of the layer map" % path)
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == "<":
                            only = outside_floors(target, outside)
                            if only is not None and own not in only:
                                faults.append("%s:%d: <%s> may be included only by %s" %
                                              (path, number, target, ", ".join(sorted(only))))
                            continue
                        if target.split("/")[0] not in GAME_FOLDERS:
                            continue  # generated or local headers
                        theirs = floor_of(target, floors)
                        if theirs is None:
                            faults.append("%s:%d: \"%s\" is on no floor of the layer map" %
                                          (path, number, target))
                        elif theirs not in allowed[own]:
                            faults.append("%s:%d: %s may not include %s (\"%s\")" %
                                          (path, number, own, theirs, target))
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--map", default=None)
    args = parser.parse_args()
    map_path = args.map or os.path.join(args.root, "docs", "architecture.md")
    try:
        faults = check(args.root, map_path)
    except (MapError, OSError) as error:
        print("%s: %s" % (map_path, error), file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the layer map (%s)" % (len(faults), map_path))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
