#!/usr/bin/env python3
"""Reads the traces of one lab match (tests/netlab/match_test.sh) and says whether it played
as scripted: every lobby ended with 0; every program saw Player1 crash and the same trees
break; Player1 and Player3 saw the results, Player3 still in play and Player1 destroyed by
Player3.

With links (NEWER-OLDER=ROUTE, for example 3-2=punched), the newer program of each pair
must have written "link OLDER ROUTE" (it dialled), and the older one, unless it is the host
(Player1, which answers the dial a program joins by), "link NEWER ROUTE".

    check_match.py FOLDER [NEWER-OLDER=ROUTE...]   (trace1.txt .. trace3.txt, status1 ..)
"""
import os
import sys


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f]
    except OSError:
        return []


def words(line):
    # "<ms> <word> <rest>"
    parts = line.split(" ", 2)
    return (parts[1] if len(parts) > 1 else "", parts[2] if len(parts) > 2 else "")


def check(folder, links=()):
    problems = []
    traces = {}
    for n in (1, 2, 3):
        status = "".join(lines(os.path.join(folder, f"status{n}"))).strip()
        if status != "0":
            problems.append(f"lobby {n} ended with {status or 'nothing'}")
        traces[n] = [words(line) for line in lines(os.path.join(folder, f"trace{n}.txt"))]
        if not traces[n]:
            problems.append(f"no trace of Player{n}")
    for n, trace in traces.items():
        for word, rest in trace:
            if word == "fail":
                problems.append(f"Player{n}'s script failed: {rest}")
        if not any(w == "chat" and "Player1 : CRASHED!" in r for w, r in trace):
            problems.append(f"Player{n} did not see Player1 crash")
    tiles = {n: sorted(r for w, r in trace if w == "tile") for n, trace in traces.items()}
    if not tiles[2]:
        problems.append("Player2's shot broke no tree")
    for n in (1, 3):
        if tiles[n] != tiles[2]:
            problems.append(f"Player{n} saw the tiles {tiles[n]}, Player2 {tiles[2]}")
    results = {n: [r.split() for w, r in trace if w == "result"] for n, trace in traces.items()}
    if not results[3] or results[3][-1][0] != "10":
        problems.append(f"Player3's results: {results[3]} (expected still in play)")
    if not results[1] or results[1][-1][0] == "10" or results[1][-1][2:] != ["Player3"]:
        problems.append(f"Player1's results: {results[1]} (expected destroyed by Player3)")
    for spec in links:
        pair, route = spec.split("=")
        newer, older = (int(x) for x in pair.split("-"))
        sides = [(newer, older)] + ([(older, newer)] if older != 1 else [])
        for me, other in sides:
            seen = [r.split()[1] for w, r in traces[me] if w == "link" and r.split()[0] == str(other)]
            if seen != [route]:
                problems.append(f"Player{me}'s link to Player{other}: {seen or 'none'}, expected {route}")
    for p in problems:
        print(f"check_match: {p}")
    return not problems


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(64)
    sys.exit(0 if check(sys.argv[1], sys.argv[2:]) else 1)
