#!/usr/bin/env python3
"""Reads the traces of one fault-test run and fails on anything the programs disagree on.

    fault_check.py RUN_DIR KILLED_KIND VICTIM NETWORK   one run: prints its figures, exit 1 on a fault
    fault_check.py --summary RESULTS                    the figures of every run

A run folder holds trace1..3.txt (each beginning with a `clock` line: the wall clock at one
moment of the trace's own clock and how far it can be off), status1..3 (the lobbies' exit
statuses) and killed_at (the wall clock just before the kill, in ms since 1970, to the
microsecond; 0 when nobody was killed).

Lining the traces up. Every program of a run runs on one kernel (network namespaces share its
clocks), so one trace's times laid on the wall clock through its clock line are off by at most
what that line says (half the time its wall clock reading took) plus two roundings to the
microsecond: `align` below, a few microseconds when nothing got in the way. (Both clocks run at
the kernel's one rate, slewed alike; only setting the wall clock during a run would move one
against the other, and nothing here does.) Two programs' times are compared allowing for both
their errors, and nothing more: a program answers another's message at the earliest some tens
of microseconds later (a datagram from one namespace to another and a thread waking up), so
the allowance never swallows an answer that came first. Traces with whole milliseconds (older
ones) get 1 ms each, and the comparison still holds.
"""
import json
import os
import statistics
import sys

PLAYERS = (1, 2, 3)
ROUNDING_MS = 0.002  # the stamp and the wall clock are each cut to the microsecond
WHOLE_MS = 1.0       # a trace of whole milliseconds


def read_trace(path):
    """The events as (wall clock ms, word, rest), and how far those times can be off (ms)."""
    events = []
    base, align = None, None
    if not os.path.exists(path):
        return events, WHOLE_MS
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 2:
                continue
            try:
                ms = float(parts[0])
            except ValueError:
                continue
            word = parts[1]
            rest = parts[2] if len(parts) > 2 else ""
            if word == "clock" and base is None:
                fields = rest.split()
                try:
                    base = float(fields[0]) - ms
                    if "." in fields[0] and len(fields) > 1:
                        align = float(fields[1]) + ROUNDING_MS
                except (IndexError, ValueError):
                    base = None
                continue
            events.append((ms + (base or 0), word, rest))
    return events, (align if align is not None else WHOLE_MS)


def first(events, word, rest=None, after=float("-inf")):
    for t, w, r in events:
        if w == word and (rest is None or r == rest) and t >= after:
            return t
    return None


def host_spans(events, gone):
    """The stretches of time a program was host: from a `host 1` line to the next `host 0`,
    or to the moment the program went (it quit or was killed), or to the end of its trace."""
    spans, start = [], None
    for t, w, r in events:
        if w != "host":
            continue
        if r == "1" and start is None:
            start = t
        elif r == "0" and start is not None:
            spans.append((start, t))
            start = None
    if start is not None:
        end = gone if gone is not None else (events[-1][0] if events else start)
        spans.append((start, max(start, end)))
    return spans


def check_run(folder, kind, victim, network):
    faults = []
    traces, align = {}, {}
    for n in PLAYERS:
        traces[n], align[n] = read_trace(os.path.join(folder, f"trace{n}.txt"))
    status = {}
    for n in PLAYERS:
        try:
            with open(os.path.join(folder, f"status{n}")) as f:
                status[n] = int(f.read().strip() or "-1")
        except OSError:
            status[n] = -1
    with open(os.path.join(folder, "killed_at")) as f:
        killed_at = float(f.read().strip() or "0")
    survivors = [n for n in PLAYERS if n != victim]
    if killed_at == 0 and kind != "deaf":
        faults.append("the run never got to the kill (a hang or a failed start)")
    for n in survivors:
        if status[n] != 0:
            faults.append(f"Player{n}'s lobby ended with {status[n]} (a script failed or hung)")

    # When each program began to leave: on purpose (its script's quit, F12, after which it
    # says goodbye), or killed. The kill's time is read just before the kill, so nothing the
    # kill caused can come before it, whatever the traces' errors.
    quit_at = {n: first(traces[n], "input", "F12 down") for n in PLAYERS}
    leaving = dict(quit_at)
    leave_err = dict(align)
    if victim:
        leaving[victim] = killed_at
        leave_err[victim] = 0.0

    def before(t, n, at, m):
        """Whether time t of Player n's trace surely comes before the moment `at` of Player
        m's leaving, allowing for both traces' errors."""
        return t < at - align[n] - leave_err[m]

    # No removal of a live program. Player n's DESTROY PLAYER of another is either the other's
    # goodbye (it quit on purpose, and said so after its F12) or the removal of the killed
    # program; one before its subject began to leave is a fault.
    for n in PLAYERS:
        for t, w, r in traces[n]:
            if w != "chat" or not r.endswith(" : DESTROY PLAYER"):
                continue
            name = r.split(" : ")[0]
            subject = int(name[len("Player"):]) if name.startswith("Player") and \
                name[len("Player"):].isdigit() else None
            if subject not in leaving or leaving[subject] is None or \
                    before(t, n, leaving[subject], subject):
                faults.append(f"Player{n} removed {name} while it was still there")

    # No split: never two hosts at once among the programs still there (a host's time ends
    # when it quits or is killed), and take-overs only where they belong: none while the host
    # lives, exactly one after the host's kill. A survivor's goodbye at the end of its script
    # rightly makes the last one host: a take-over at or after the first survivor's F12 (less
    # the traces' errors) belongs to that goodbye, not to the kill.
    spans = {n: host_spans(traces[n], leaving[n]) for n in PLAYERS}
    for a in PLAYERS:
        for b in PLAYERS:
            if b <= a:
                continue
            for sa, ea in spans[a]:
                for sb, eb in spans[b]:
                    overlap = min(ea, eb) - max(sa, sb)
                    if overlap > align[a] + align[b]:
                        faults.append(f"Player{a} and Player{b} were both host for "
                                      f"{overlap:.3f} ms")
    goodbyes = [(leaving[n], n) for n in survivors if leaving[n] is not None]
    end, ender = min(goodbyes) if goodbyes else (float("inf"), None)

    def took_over(n, after):
        """Whether Player n became host at or after `after` and surely before the first
        survivor's goodbye."""
        return any(w == "host" and r == "1" and t >= after - align[n] and
                   (ender is None or before(t, n, end, ender))
                   for t, w, r in traces[n])

    if kind == "host":
        # Before the kill nobody but the host was host; after it exactly one survivor is.
        early = [n for n in survivors if any(w == "host" and r == "1" and
                                             t < killed_at - align[n]
                                             for t, w, r in traces[n])]
    else:
        early = [n for n in survivors if n != 1 and took_over(n, float("-inf"))]
    if early:
        faults.append(f"{early} became host while the host lived")
    if kind == "host":
        takers = [n for n in survivors if took_over(n, killed_at)]
        if len(takers) != 1:
            faults.append(f"after the host's kill {len(takers)} programs took over: {takers}")

    # Hits and deaths: the same lines on every program, in the same order.
    def fight(n):
        return [r for t, w, r in traces[n]
                if w == "chat" and (r.endswith(" : Clean HIT!") or r.endswith(" : CRASHED!"))
                and (killed_at == 0 or n != victim or t < killed_at + align[n])]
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
        if killed_at and first(traces[n], "scene", "50", after=killed_at - align[n]) is None:
            faults.append(f"Player{n}'s battle never ended")
    results = {n: [r for _, w, r in traces[n] if w == "result"] for n in survivors}
    if 2 in results and results[2] and not results[2][0].startswith("10 "):
        faults.append(f"Player2 (still in play) has the result {results[2][0]}")

    # Figures: how long the victim took to go, and how long a hit took to reach the others.
    removal = []
    for n in survivors:
        t = first(traces[n], "chat", f"Player{victim} : DESTROY PLAYER",
                  after=killed_at - align[n])
        if t is not None and killed_at:
            removal.append(round(t - killed_at, 3))
        elif killed_at:
            faults.append(f"Player{n} never removed the killed Player{victim}")
    delivery = []
    own = [t for t, w, r in traces[1] if w == "chat" and r.startswith("Player1 : ")
           and (r.endswith("Clean HIT!") or r.endswith("CRASHED!"))]
    for n in (2, 3):
        other = [t for t, w, r in traces[n] if w == "chat" and r.startswith("Player1 : ")
                 and (r.endswith("Clean HIT!") or r.endswith("CRASHED!"))]
        delivery += [round(b - a, 3) for a, b in zip(own, other)]
    # A program that quits is seen to go at once (its goodbye), not after the silence limit.
    leave = []
    for n in PLAYERS:
        if quit_at[n] is None:
            continue
        for other in PLAYERS:
            if other == n:
                continue
            t = first(traces[other], "chat", f"Player{n} : DESTROY PLAYER",
                      after=quit_at[n] - align[n] - align[other])
            if t is not None:
                leave.append(round(t - quit_at[n], 3))
    if any(t >= 1900 for t in leave):
        faults.append(f"a program that quit was seen to go only after {max(leave)} ms")
    print(json.dumps({"run": folder, "network": network, "killed": kind,
                      "removal_ms": removal, "hit_delivery_ms": delivery, "leave_ms": leave,
                      "align_ms": round(max(align.values()), 3), "faults": faults}))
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
    align = [r["align_ms"] for r in runs if "align_ms" in r]
    if align:
        print(f"fault-test: traces lined up to {1000 * statistics.median(align):.0f} us "
              f"(median), {1000 * max(align):.0f} us at worst")
    for network in ("clean", "lossy"):
        for killed in ("member", "host"):
            times = [t for r in runs if r["network"] == network and r["killed"] == killed
                     for t in r["removal_ms"]]
            if times:
                print(f"fault-test: {network} link, killed {killed}: removed after "
                      f"{min(times):.0f}..{max(times):.0f} ms "
                      f"(median {statistics.median(times):.0f}, {len(times)} removals)")
        leave = [t for r in runs if r["network"] == network for t in r.get("leave_ms", [])]
        if leave:
            print(f"fault-test: {network} link: a program that quit was seen to go after "
                  f"median {statistics.median(leave):.1f} ms, at most {max(leave):.1f} ms "
                  f"({len(leave)} leaves)")
        delivery = [t for r in runs if r["network"] == network for t in r["hit_delivery_ms"]]
        if delivery:
            print(f"fault-test: {network} link: a hit reached the others after median "
                  f"{statistics.median(delivery):.0f} ms, p90 {percentile(delivery, 0.9):.0f} ms "
                  f"({len(delivery)} deliveries)")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--summary":
        summary(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    sys.exit(0 if check_run(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]) else 1)
