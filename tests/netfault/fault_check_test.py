#!/usr/bin/env python3
"""The fault check on made-up runs: what it must pass (a goodbye at the end of a script and what
follows it, traces off by what their clock lines allow) and what it must fail (a removal of a
live program, a second take-over, two hosts at once).

    fault_check_test.py PATH/TO/fault_check.py
"""
import copy
import importlib.util
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

EPOCH = 1_798_900_000_000.0  # the wall clock (ms) the made-up runs start at


def load_checker(path):
    spec = importlib.util.spec_from_file_location("fault_check", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# A host run as the programs would trace it (times in ms from EPOCH, on one true clock): the
# host (Player1) is shot to death, killed at 5000; Player2 removes it and takes over; Player2's
# battle ends; Player2 quits at 10000 and says goodbye, upon which Player3 (the last one) takes
# over 45 us later; Player3 quits at 12000.
def host_run():
    shared = [(1000.0, "chat", "Player1 : Clean HIT!"), (1100.0, "chat", "Player1 : CRASHED!"),
              (1200.0, "tile", "18 15 1 2")]
    return {
        "kind": "host", "victim": 1, "killed_at": 5000.0,
        "events": {
            1: [(10.0, "host", "1"), (900.0, "life", "100"), (1000.0, "life", "84"),
                (1100.0, "life", "0")] + shared,
            2: [(10.0, "host", "0")] + shared +
               [(7000.0, "chat", "Player1 : DESTROY PLAYER"), (7000.1, "host", "1"),
                (8000.0, "scene", "50"), (8000.1, "result", "10 100 -"),
                (10000.0, "input", "F12 down")],
            3: [(10.0, "host", "0")] + shared +
               [(7000.05, "chat", "Player1 : DESTROY PLAYER"),
                (10000.040, "chat", "Player2 : DESTROY PLAYER"), (10000.045, "host", "1"),
                (12000.0, "input", "F12 down")],
        },
    }


# A member run: Player3 (in play) is killed at 5000; the host quits first at 10000, and Player2
# takes over from it 60 us later.
def member_run():
    run = host_run()
    shared = [(1000.0, "chat", "Player1 : Clean HIT!"), (1100.0, "chat", "Player1 : CRASHED!"),
              (1200.0, "tile", "18 15 1 2")]
    run["kind"], run["victim"] = "member", 3
    run["events"][1] = run["events"][1] + [
        (7000.0, "chat", "Player3 : DESTROY PLAYER"), (8000.0, "scene", "50"),
        (10000.0, "input", "F12 down")]
    run["events"][2] = [(10.0, "host", "0")] + shared + [
        (7000.2, "chat", "Player3 : DESTROY PLAYER"), (8000.0, "scene", "50"),
        (8000.1, "result", "10 100 -"), (10000.050, "chat", "Player1 : DESTROY PLAYER"),
        (10000.060, "host", "1"), (11500.0, "input", "F12 down")]
    run["events"][3] = [(10.0, "host", "0")] + shared
    return run


def write_run(folder, run, whole_ms=False, shift=None):
    """The run's folder as fault-test.sh leaves it. Each program's trace starts at its own
    moment; whole_ms writes stamps and clock as whole milliseconds (cut, as the older traces
    did); shift moves a program's times by so many ms, as a misaligned trace would be."""
    shift = shift or {}
    for n, events in run["events"].items():
        opened = EPOCH + 3.25 * n  # the programs start a little apart
        lines = []
        if whole_ms:
            lines.append(f"0 clock {int(opened)}")
        else:
            lines.append(f"0.000 clock {opened:.3f} 0.001")
        for t, word, rest in sorted(events):
            stamp = EPOCH + t + shift.get(n, 0.0) - opened
            lines.append(f"{int(stamp) if whole_ms else f'{stamp:.3f}'} {word} {rest}")
        with open(os.path.join(folder, f"trace{n}.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(folder, f"status{n}"), "w") as f:
            f.write("0\n")
    with open(os.path.join(folder, "killed_at"), "w") as f:
        f.write(f"{EPOCH + run['killed_at']:.3f}\n")


class FaultCheck(unittest.TestCase):
    checker = None

    def faults(self, run, **how):
        with tempfile.TemporaryDirectory() as folder:
            write_run(folder, run, **how)
            out, err = io.StringIO(), io.StringIO()
            with redirect_stdout(out), redirect_stderr(err):
                ok = self.checker.check_run(folder, run["kind"], run["victim"], "clean")
            lines = [line.strip()[len("fault: "):] for line in err.getvalue().splitlines()]
            self.assertEqual(ok, not lines)
            return lines

    def test_what_must_pass(self):
        cases = [
            ("a host run with a take-over after the last goodbye", host_run(), {}),
            ("a member run where the host quits first", member_run(), {}),
            # Traces of whole ms are off by up to 1 ms each: Player3's answer to Player2's
            # goodbye can look 1.5 ms early.
            ("whole-ms traces, Player3 1.5 ms early", host_run(),
             {"whole_ms": True, "shift": {3: -1.5}}),
            ("microsecond traces, Player3 2 us early", host_run(), {"shift": {3: -0.002}}),
        ]
        for what, run, how in cases:
            with self.subTest(what):
                self.assertEqual(self.faults(run, **how), [])

    def test_what_must_fail(self):
        def change(run, n, old, new):
            events = run["events"][n]
            events[events.index(old)] = new
            return run

        removed_live = change(host_run(), 3, (10000.040, "chat", "Player2 : DESTROY PLAYER"),
                              (9990.0, "chat", "Player2 : DESTROY PLAYER"))
        removed_before_kill = change(host_run(), 2, (7000.0, "chat", "Player1 : DESTROY PLAYER"),
                                     (4999.0, "chat", "Player1 : DESTROY PLAYER"))
        second_host = change(host_run(), 3, (10000.045, "host", "1"), (9000.0, "host", "1"))
        member_takes_over = change(member_run(), 2, (10000.060, "host", "1"),
                                   (6000.0, "host", "1"))
        cases = [
            ("a live program removed 10 ms before its goodbye", removed_live, {},
             "Player3 removed Player2 while it was still there"),
            ("the host removed before its kill", removed_before_kill, {},
             "Player2 removed Player1 while it was still there"),
            ("a second take-over before the goodbye", second_host, {},
             "after the host's kill 2 programs took over: [2, 3]"),
            ("two hosts at once", second_host, {}, "Player2 and Player3 were both host for"),
            ("a member takes over while the host lives", member_takes_over, {},
             "[2] became host while the host lived"),
            # The clock line says 1 us: an answer 1.5 ms before its cause is not an error of
            # the lining up.
            ("microsecond traces, Player3 1.5 ms early", host_run(), {"shift": {3: -1.5}},
             "Player3 removed Player2 while it was still there"),
        ]
        for what, run, how, expected in cases:
            with self.subTest(what):
                found = self.faults(copy.deepcopy(run), **how)
                self.assertTrue(any(f.startswith(expected) for f in found),
                                f"{expected!r} not in {found}")


if __name__ == "__main__":
    FaultCheck.checker = load_checker(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
