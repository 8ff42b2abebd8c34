#!/usr/bin/env python3
"""Checks every #include of the game's folders against the layer map of docs/architecture.md.

The map is the table between "<!-- layer-map: begin -->" and "<!-- layer-map: end -->": one row
per floor, its files (`folder/` for a whole folder, `folder/name.*` for one file's stem) and the
floors it may include besides its own. The table between "<!-- outside-headers: begin -->" and
"<!-- outside-headers: end -->" names the libraries' headers (`<...>` includes) that only some
floors may include. Each edge the map does not allow is printed as "file:line: ..." and the
program exits with 1; a map it cannot read exits with 2.

The game's folders are the ones the map names. Every file in them with a C or C++ ending (and
every file of theirs that one of them includes, whatever its ending) is read the way the
compiler reads it: continued lines joined, comments blanked (a directive after a comment on the
same line counts), string literals skipped. An include is found as the compiler finds it: a
quoted name beside the including file first, then from the source root (which is on the
include path, so `<match/handlers.h>` is the game's own header when that file exists); a name
given by a macro is expanded through the object-like macros the file defines. These are faults
as well: a header outside the game's folders (`tools/`, `tests/`, ... or outside the tree), and
an include whose target cannot be told (a macro from elsewhere, a function-like macro).

    check_includes.py [--root DIR] [--map FILE]
"""

import argparse
import bisect
import os
import posixpath
import re
import sys

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp", ".tcc", ".inc",
                  ".def", ".c", ".cc", ".cpp", ".cxx", ".c++", ".ixx", ".cppm")
# Folders of the tree that are not the game's; quoted names starting with them are the tree's
# own headers even where the file is missing.
OTHER_FOLDERS = ("bench", "fuzz", "tests", "tools")
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*([A-Za-z_]\w*)(.*)$", re.S)
INCLUDES = ("include", "include_next", "import")
DEFINE = re.compile(r"^\s*([A-Za-z_]\w*)(\(?)(.*)$", re.S)
# What matters to finding directives: comments, raw strings, literals, numbers (digit
# separators and all, so that 1'000 opens no character literal) and line breaks. Whatever lies
# between them is kept as it stands.
LEXEME = re.compile(r"""/\*.*?(?:\*/|\Z)|//[^\n]*"""
                    r'|(?<!\w)(?:u8|u|U|L)?R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)"'
                    r"""|"(?:\\.|[^"\\\n])*"?|'(?:\\.|[^'\\\n])*'?"""
                    r"""|(?<![\w.])\.?\d(?:[eEpP][+-]|[\w.'])*|\n""", re.S)
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|\s+|.', re.S)
MAX_CHOICES = 64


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


def logical_lines(text):
    """[(line number, text)] of a source as the preprocessor sees its lines: continued lines
    joined, each comment one space (a line break inside one does not end the line), string and
    character literals and raw strings kept whole. The number is the physical line of the
    line's first non-blank character."""
    text = text.replace("\r\n", "\n")
    pieces = text.split("\\\n")
    src = "".join(pieces)
    splices, at = [], 0
    for piece in pieces[:-1]:
        at += len(piece)
        splices.append(at)  # where a continued line was joined, in the joined text

    def row(pos):
        return src.count("\n", 0, pos) + bisect.bisect_right(splices, pos) + 1

    lines, out, first = [], [], None

    def keep(piece, pos):
        nonlocal first
        if first is None:
            blank = len(piece) - len(piece.lstrip())
            if blank < len(piece):
                first = pos + blank
        out.append(piece)

    pos = 0
    for m in LEXEME.finditer(src):
        keep(src[pos:m.start()], pos)
        pos = m.end()
        piece = m.group(0)
        if piece == "\n":
            lines.append((first, "".join(out)))
            out, first = [], None
        elif piece.startswith(("/*", "//")):
            out.append(" ")
        else:
            keep(piece.replace("\n", " ") if m.group("delimiter") is not None else piece, m.start())
    keep(src[pos:], pos)
    lines.append((first, "".join(out)))
    return [(row(p), line) for p, line in lines if p is not None and DIRECTIVE.match(line)]


def expand(text, macros, active=frozenset()):
    """The texts `text` may become through the object-like macros (each name's definitions
    seen so far: a name defined in two branches of an #if may be either); None where one of
    them cannot be told here (a function-like macro)."""
    choices = [""]
    for token in TOKEN.findall(text):
        if token in macros and token not in active:
            alternatives = []
            for body in macros[token]:
                if body is None:
                    return None
                inner = expand(body, macros, active | {token})
                if inner is None:
                    return None
                alternatives.extend(inner)
        else:
            alternatives = [token]
        choices = [c + a for c in choices for a in alternatives][:MAX_CHOICES]
    return choices


def header_name(operand, macros):
    """[(kind, name)] an include's operand names: kind '"' or '<'; None when it cannot be told."""
    operand = operand.strip()
    m = re.match(r'^"([^"\n]*)"|^<([^>\n]*)>', operand)
    if m:
        return [('"', m.group(1))] if m.group(1) is not None else [("<", m.group(2))]
    expanded = expand(operand, macros)
    if expanded is None:
        return None
    names = []
    for text in expanded:
        text = text.strip()
        m = re.match(r'^"([^"\n]*)"$|^<([^>\n]*)>$', text)
        if not m:
            return None
        names.append(('"', m.group(1)) if m.group(1) is not None else ("<", m.group(2).strip()))
    return names


def resolve(kind, name, path, root):
    """The repository path (relative to the root, '/'-separated) an include reaches, "../..."
    for one outside the tree, or None for a header from elsewhere (the system, the build's
    generated files)."""
    if os.path.isabs(name):
        inside = os.path.relpath(os.path.realpath(name), os.path.realpath(root))
        return inside.replace(os.sep, "/")
    here = posixpath.dirname(path)
    beside = posixpath.normpath(posixpath.join(here, name))
    top = posixpath.normpath(name)
    if kind == '"' and os.path.isfile(os.path.join(root, beside)):
        return beside
    if os.path.isfile(os.path.join(root, top)):
        return top
    if kind == '"':
        if name.startswith(("./", "../")):
            return beside
        first = top.split("/")[0]
        if "/" in top and (first in OTHER_FOLDERS or os.path.isdir(os.path.join(root, first))):
            return top
    return None


def game_folders(floors):
    return sorted({p.split("/")[0] for _, patterns, _ in floors for p in patterns})


def check(root, map_path):
    floors, outside = read_map(map_path)
    allowed = {name: set(a) | {name} for name, _, a in floors}
    folders = game_folders(floors)
    queue = []
    for folder in folders:
        for directory, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for file in sorted(files):
                if file.endswith(SOURCE_ENDINGS):
                    queue.append(os.path.relpath(os.path.join(directory, file), root)
                                 .replace(os.sep, "/"))
    seen = set(queue)
    faults = []
    while queue:
        path = queue.pop(0)
        own = floor_of(path, floors)
        if own is None:
            faults.append("%s:1: on no floor of the layer map" % path)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = logical_lines(f.read())
        macros = {}
        for number, line in lines:
            d = DIRECTIVE.match(line)
            if not d:
                continue
            word, rest = d.groups()
            if word == "define":
                m = DEFINE.match(rest)
                if m:
                    body = None if m.group(2) else m.group(3).strip()
                    macros.setdefault(m.group(1), []).append(body)
                continue
            if word == "undef":
                macros.pop(rest.strip(), None)
                continue
            if word not in INCLUDES:
                continue
            spelled = rest.strip()
            names = header_name(rest, macros)
            if names is None:
                faults.append("%s:%d: #%s %s: cannot tell which file it includes (a name "
                              "the file does not define, or a function-like macro)" %
                              (path, number, word, spelled))
                continue
            for kind, name in names:
                header = kind + name + ('"' if kind == '"' else ">")
                written = spelled if spelled[:1] in "\"<" else "%s: %s" % (spelled, header)
                target = resolve(kind, name, path, root)
                if target is None:  # a library's header, in brackets or in quotes
                    only = outside_floors(name, outside)
                    if only is not None and own not in only:
                        faults.append("%s:%d: %s may be included only by %s" %
                                      (path, number, header, ", ".join(sorted(only))))
                    continue
                if target == ".." or target.startswith("../"):
                    faults.append("%s:%d: %s reaches outside the source tree (%s)" %
                                  (path, number, own, written))
                    continue
                shown = written if target == name else "%s = %s" % (written, target)
                if target.split("/")[0] not in folders:
                    where = target.split("/")[0] + "/" if "/" in target else target
                    faults.append("%s:%d: %s may not include %s, outside the game's folders (%s)"
                                  % (path, number, own, where, shown))
                    continue
                theirs = floor_of(target, floors)
                if theirs is None:
                    faults.append("%s:%d: %s is on no floor of the layer map" %
                                  (path, number, shown))
                elif theirs not in allowed[own]:
                    faults.append("%s:%d: %s may not include %s (%s)" %
                                  (path, number, own, theirs, shown))
                elif target not in seen and os.path.isfile(os.path.join(root, target)):
                    seen.add(target)
                    queue.append(target)  # a file of the game included under any ending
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
