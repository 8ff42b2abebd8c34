#!/usr/bin/env python3
"""Lists the mutable variables with static storage in each floor's objects and fails on any
that does not say why it must be one.

State belongs to the object that owns it and is handed on by argument or reference. What must
stay for the whole process (the pipe a signal handler writes to, a handler a C library calls
without a context, a choice computed once and never changed) says so where it is defined: the
comment block right above the definition, or a comment on its line, holds "Process-wide:" and
the reason.

Which variables: objects in .bss, .data, .tbss and .tdata of the floors' object files (not
.data.rel.ro, which is read-only once relocated), without the compiler's guard variables, type
information and vtables; namespace-scope variables, static members and function-local statics
alike. The source file is the object's (CMakeFiles/sorumedo_FLOOR.dir/PATH.o is built from
PATH).

    check_state.py --build DIR --root DIR [--objdump OBJDUMP] [--cxxfilt CXXFILT]

Prints every variable found (floor, file:line, name, reason) and exits with 1 when one has no
reason, with 2 when the build has no floor objects or a tool fails.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_includes import MapError, read_map  # noqa: E402

SECTION = re.compile(r"\s\.(bss|data|tbss|tdata)(\.\S*)?\s")
# The compiler's own: guard variables, type information, vtables, and the sanitizers' records.
SKIP = re.compile(r"^(_ZGV|_ZTI|_ZTS|_ZTV|DW\.ref|\.|__odr_asan|__asan|___asan|__ubsan|__sancov)")
MARK = "Process-wide:"


class SetupError(Exception):
    pass


def floors_of(build, root):
    """The floors of the layer map (docs/architecture.md), or, in a tree without one, every
    library of the build named sorumedo_FLOOR."""
    try:
        floors, _ = read_map(os.path.join(root, "docs", "architecture.md"))
        return [name for name, _, _ in floors]
    except (OSError, MapError):
        tops = glob.glob(os.path.join(build, "CMakeFiles", "sorumedo_*.dir"))
        return sorted(os.path.basename(t)[len("sorumedo_"):-len(".dir")] for t in tops)


def objects_of(build, root):
    """[(floor, object file, source path relative to the source root)]."""
    found = []
    for floor in floors_of(build, root):
        top = os.path.join(build, "CMakeFiles", "sorumedo_%s.dir" % floor)
        for obj in sorted(glob.glob(os.path.join(top, "**", "*.o"), recursive=True)):
            source = os.path.relpath(obj, top)[:-len(".o")]
            # An object whose source is gone is a leftover of an older tree, in no archive.
            if os.path.isfile(os.path.join(root, source)):
                found.append((floor, obj, source))
    return found


def mutable_symbols(objdump, obj):
    done = subprocess.run([objdump, "-t", obj], capture_output=True, text=True)
    if done.returncode != 0:
        raise SetupError("%s -t %s failed: %s" % (objdump, obj, done.stderr.strip()))
    names = []
    for line in done.stdout.splitlines():
        if " O " not in line or not SECTION.search(line) or ".data.rel.ro" in line:
            continue
        name = line.split()[-1]
        if not SKIP.match(name):
            names.append(name)
    return names


def demangle(cxxfilt, names):
    if not names:
        return []
    done = subprocess.run([cxxfilt], input="\n".join(names) + "\n", capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise SetupError("%s failed: %s" % (cxxfilt, done.stderr.strip()))
    return done.stdout.splitlines()


def short_name(demangled):
    """The variable's own name: what follows the last '::' outside brackets."""
    depth = 0
    cut = 0
    for i, c in enumerate(demangled):
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        elif c == ":" and depth == 0 and demangled[i - 1:i + 1] == "::":
            cut = i + 1
    return demangled[cut:].strip()


def comment_block(lines, i):
    """The comment ending at line i, in reading order."""
    text = []
    while i >= 0 and lines[i].strip().startswith("//"):
        text.insert(0, lines[i].strip()[2:].strip())
        i -= 1
    return " ".join(text)


def comment_above(lines, index):
    """The comments that may give a variable's reason: its own line's, the block right above it
    and, for a function's own static, the block above the function's first line."""
    blocks = [lines[index].split("//", 1)[1].strip()] if "//" in lines[index] else []
    blocks.append(comment_block(lines, index - 1))
    if lines[index].startswith((" ", "\t")):
        i = index - 1
        while i >= 0 and lines[i].startswith((" ", "\t")) and index - i <= 6:
            i -= 1
        # i is the function's first line (a signature's later lines are indented).
        blocks.append(comment_block(lines, i - 1))
    return [b for b in blocks if b]


def find_definition(root, source, name):
    """(line number, reason or None) of the variable's definition in its source file."""
    path = os.path.join(root, source)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return None, None
    definition = re.compile(r"(^|[\s*&>])%s\s*(\{|=|;|\[|\()" % re.escape(name))
    first = None
    for i, line in enumerate(lines):
        code = line.split("//", 1)[0]
        if not definition.search(code) or re.match(r"\s*(return|if|while|for)\b", code):
            continue
        if first is None:
            first = i + 1
        # A function's constant, made on its first call and never changed (a kernel chosen for
        # this processor), is no state.
        if re.search(r"\bstatic\s+const\s+[^*&=(]*\b%s\b" % re.escape(name), code):
            return i + 1, "constant once made"
        for block in comment_above(lines, i):
            if MARK in block:
                return i + 1, block.split(MARK, 1)[1].strip()
    return first, None


def check(build, root, objdump="objdump", cxxfilt="c++filt"):
    objects = objects_of(build, root)
    if not objects:
        raise SetupError("no floor objects under %s (build first)" % build)
    rows = []
    for floor, obj, source in objects:
        mangled = mutable_symbols(objdump, obj)
        for demangled in demangle(cxxfilt, mangled):
            name = short_name(demangled)
            line, reason = find_definition(root, source, name)
            rows.append((floor, source, line, demangled, reason))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--cxxfilt", default="c++filt")
    args = parser.parse_args()
    try:
        rows = check(args.build, args.root, args.objdump, args.cxxfilt)
    except SetupError as e:
        print("check_state: " + str(e), file=sys.stderr)
        return 2
    missing = 0
    for floor, source, line, name, reason in rows:
        where = "%s:%s" % (source, line if line else "?")
        if reason:
            print("%-8s %-48s %s  (%s)" % (floor, where, name, reason))
        else:
            missing += 1
            print("%-8s %-48s %s  NO REASON: own it in an object, or say "
                  "'%s' and why beside it" % (floor, where, name, MARK))
    print("check_state: %d mutable static variables, %d without a reason" % (len(rows), missing))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
