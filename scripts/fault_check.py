#!/usr/bin/env python3
"""Reads the traces of one fault-test run and fails on anything the programs disagree on.

    fault_check.py RUN_DIR KILLED_KIND VICTIM NETWORK   one run: prints its figures, exit 1 on a fault
    fault_check.py --summary RESULTS                    the figures of every run

A run folder holds trace1..3.txt (each beginning with a `clock` line, the wall clock at its
start), status1..3 (the lobbies' exit statuses) and killed_at (wall clock of the kill, ms).
"""
import json
import os
import statistics
import sys

PLAYERS = (1, 2, 3)


def read_trace(path):
    events = []
    base = None
    if not os.path.exists(path):
        return events
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 2 or not parts[0].isdigit():
                continue
            ms, word = int(parts[0]), parts[1]
            rest = parts[2] if len(parts) > 2 else ""
            if word == "clock" and base is None:
                base = int(rest) - ms
                continue
            events.append((ms + (base or 0), word, rest))
    return events


def first(events, word, rest=None, after=0):
    for t, w, r in events:
        if w == word and (rest is None or r == rest) and t >= after:
            return t
    return None


def check_run(folder, kind, victim, network):
    faults = []
    traces = {n: read_trace(os.path.join(folder, f"trace{n}.txt")) for n in PLAYERS}
    status = {}
    for n in PLAYERS:
        try:
            with open(os.path.join(folder, f"status{n}")) as f:
                status[n] = int(f.read().strip() or "-1")
        except OSError:
            status[n] = -1
    with open(os.path.join(folder, "killed_at")) as f:
        killed_at = int(f.read().strip() or "0")
    survivors = [n for n in PLAYERS if n != victim]
    if killed_at == 0 and kind != "deaf":
        faults.append("the run never got to the kill (a hang or a failed start)")
    for n in survivors:
        if status[n] != 0:
            faults.append(f"Player{n}'s lobby ended with {status[n]} (a script failed or hung)")

    # When each program began to leave on purpose (F12), or was killed.
    leaving = {n: first(traces[n], "input", "F12 down") for n in PLAYERS}
    if victim:
        leaving[victim] = killed_at

    # No removal of a live program: every DESTROY PLAYER comes after its subject left.
    for n in PLAYERS:
        for t, w, r in traces[n]:
            if w != "chat" or not r.endswith(" : DESTROY PLAYER"):
                continue
            name = r.split(" : ")[0]
            subject = int(name[len("Player"):]) if name.startswith("Player") else None
            if subject not in leaving or leaving[subject] is None or t < leaving[subject]:
                faults.append(f"Player{n} removed {name} while it was still there")

    # No split: one host at a time. The first host stays host in a member run; after the
    # host's kill exactly one survivor takes over. (After a survivor quits on purpose at the
    # end, the last one rightly takes over too: that does not count.)
    end = min([leaving[n] for n in survivors if leaving[n] is not None] or [2**62])
    took_over = [n for n in survivors if n != 1 and
                 any(w == "host" and r == "1" and t < end for t, w, r in traces[n])]
    if kind in ("member", "deaf") and took_over:
        faults.append(f"{took_over} became host while the host lived")
    if kind == "host" and len(took_over) != 1:
        faults.append(f"after the host's kill {len(took_over)} programs took over: {took_over}")

    # Hits and deaths: the same lines on every program, in the same order.
    def fight(n):
        return [r for t, w, r in traces[n]
                if w == "chat" and (r.endswith(" : Clean HIT!") or r.endswith(" : CRASHED!"))
                and (killed_at == 0 or n != victim or t < killed_at)]
    seen = {n: fight(n) for n in PLAYERS}
    for n in PLAYERS[1:]:
        if seen[n] != seen[1]:
            faults.append(f"hits differ: Player1 saw {seen[1]}, Player{n} saw {seen[n]}")
    if "Player1 : CRASHED!" not in seen[1]:
        faults.append("Player1 was never destroyed")

    # Lives: each hit the victim saw took life off it once.
    lives = [int(r) for _, w, r in traces[1] if w == "life"]
    drops = sum(1 for a, b in zip(lives, lives[1:]) if b < a)
    if drops != len([x for x in seen[1] if x.startswith("Player1 : ")]):
        faults.append(f"Player1's life fell {drops} times for {len(seen[1])} hits")

    # Tiles: the same trees and huts broken everywhere (and the tree Player2 starts in, at
    # least, broken).
    tiles = {n: sorted(r for _, w, r in traces[n] if w == "tile") for n in PLAYERS}
    if "18 15 1 2" not in tiles[2]:
        faults.append("Player2 did not shoot its way out of its tree")
    for n in PLAYERS[1:]:
        if tiles[n] != tiles[1]:
            faults.append(f"tiles differ: Player1 {tiles[1]}, Player{n} {tiles[n]}")

    # Every battle ends: the survivors still in it reach the results after the kill (in a
    # host run Player3 leaves the battle with ESC instead, which ends it for Player2).
    for n in (survivors if kind == "member" else [1, 2] if kind == "deaf" else [2]):
        if killed_at and first(traces[n], "scene", "50", after=killed_at) is None:
            faults.append(f"Player{n}'s battle never ended")
    results = {n: [r for _, w, r in traces[n] if w == "result"] for n in survivors}
    if 2 in results and results[2] and not results[2][0].startswith("10 "):
        faults.append(f"Player2 (still in play) has the result {results[2][0]}")

    # Figures: how long the victim took to go, and how long a hit took to reach the others.
    removal = []
    for n in survivors:
        t = first(traces[n], "chat", f"Player{victim} : DESTROY PLAYER", after=killed_at)
        if t is not None and killed_at:
            removal.append(t - killed_at)
        elif killed_at:
            faults.append(f"Player{n} never removed the killed Player{victim}")
    delivery = []
    own = [t for t, w, r in traces[1] if w == "chat" and r.startswith("Player1 : ")
           and (r.endswith("Clean HIT!") or r.endswith("CRASHED!"))]
    for n in (2, 3):
        other = [t for t, w, r in traces[n] if w == "chat" and r.startswith("Player1 : ")
                 and (r.endswith("Clean HIT!") or r.endswith("CRASHED!"))]
        delivery += [b - a for a, b in zip(own, other)]
    # A program that quits is seen to go at once (its goodbye), not after the silence limit.
    leave = []
    for n in PLAYERS:
        quit_at = first(traces[n], "input", "F12 down")
        if quit_at is None:
            continue
        for other in PLAYERS:
            t = first(traces[other], "chat", f"Player{n} : DESTROY PLAYER", after=quit_at)
            if other != n and t is not None:
                leave.append(t - quit_at)
    if any(t >= 1900 for t in leave):
        faults.append(f"a program that quit was seen to go only after {max(leave)} ms")
    print(json.dumps({"run": folder, "network": network, "killed": kind,
                      "removal_ms": removal, "hit_delivery_ms": delivery, "leave_ms": leave,
                      "faults": faults}))
    for fault in faults:
        print(f"  fault: {fault}", file=sys.stderr)
    return not faults


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def summary(path):
    runs = []
    with open(path) as f:
        for line in f:
            if line.startswith("{"):
                runs.append(json.loads(line))
    bad = sum(1 for r in runs if r["faults"])
    print(f"fault-test: {len(runs)} runs, {bad} with faults")
    for network in ("clean", "lossy"):
        for killed in ("member", "host"):
            times = [t for r in runs if r["network"] == network and r["killed"] == killed
                     for t in r["removal_ms"]]
            if times:
                print(f"fault-test: {network} link, killed {killed}: removed after "
                      f"{min(times)}..{max(times)} ms (median {statistics.median(times):.0f}, "
                      f"{len(times)} removals)")
        leave = [t for r in runs if r["network"] == network for t in r.get("leave_ms", [])]
        if leave:
            print(f"fault-test: {network} link: a program that quit was seen to go after "
                  f"median {statistics.median(leave):.0f} ms, at most {max(leave)} ms "
                  f"({len(leave)} leaves)")
        delivery = [t for r in runs if r["network"] == network for t in r["hit_delivery_ms"]]
        if delivery:
            print(f"fault-test: {network} link: a hit reached the others after median "
                  f"{statistics.median(delivery):.0f} ms, p90 {percentile(delivery, 0.9)} ms "
                  f"({len(delivery)} deliveries)")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--summary":
        summary(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    sys.exit(0 if check_run(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]) else 1)
