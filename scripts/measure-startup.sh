#!/bin/bash
# How soon the game shows its first picture in a real window under Xvfb: a host from the moment
# it is started, and a joining copy from the moment it found the host's session (and from its
# own start). Started as a lobby starts them (command line "lobby", settings in the
# environment); the times come from the traces ("picture first <us> found <us>", monotonic
# clock). Prints each run and the medians. SORUMEDO_FULL_SCREEN=0 or 1 picks the screen mode
# (else the stored setting's); WM=openbox runs a window manager on the X server first, as a
# desktop has one (without one, SDL waits in vain for the full-screen state to be granted).
# usage: [WM=openbox] scripts/measure-startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
game="$build/sorumedo"
[ -x "$game" ] || { echo "measure-startup.sh: $game is not built" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "measure-startup.sh: Xvfb is not installed" >&2; exit 1; }
exec python3 - "$game" "$runs" <<'EOF'
import os, signal, statistics, subprocess, sys, tempfile, time

game, runs = sys.argv[1], int(sys.argv[2])
work = tempfile.mkdtemp(prefix="sorumedo-startup-")
read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                         "-nolisten", "tcp", "-noreset"], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
os.close(write_fd)
display = ":" + os.read(read_fd, 32).decode().strip()
os.close(read_fd)
window_manager = None
if os.environ.get("WM"):
    window_manager = subprocess.Popen([os.environ["WM"], "--sm-disable"],
                                      env=dict(os.environ, DISPLAY=display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # let it take over the screen before the first program starts

def start(n, session, create):
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
               XDG_STATE_HOME=f"{work}/state", XDG_CONFIG_HOME=f"{work}/config",
               XDG_DATA_HOME=f"{work}/data", SORUMEDO_TRACE=f"{work}/trace{n}.txt",
               SORUMEDO_LOBBY_SESSION=session, SORUMEDO_LOBBY_PLAYER=f"Player{n}",
               SORUMEDO_LOBBY_CREATE="1" if create else "0", SORUMEDO_LOBBY_PROVIDER="local")
    started = time.monotonic_ns() // 1000
    process = subprocess.Popen([game, "lobby"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, started

def first_picture(n, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            for line in open(f"{work}/trace{n}.txt"):
                words = line.split()
                if len(words) >= 6 and words[1] == "picture" and words[2] == "first":
                    return int(words[3]), int(words[5])
        except FileNotFoundError:
            pass
        time.sleep(0.005)
    raise SystemExit(f"measure-startup.sh: copy {n} showed no picture")

host_ms, join_found_ms, join_start_ms = [], [], []
try:
    for run in range(runs):
        session = f"startup-{os.getpid()}-{run}"
        host, host_started = start(1, session, True)
        picture, _ = first_picture(1)
        host_ms.append((picture - host_started) / 1000)
        joiner, join_started = start(2, session, False)
        picture, found = first_picture(2)
        join_found_ms.append((picture - found) / 1000)
        join_start_ms.append((picture - join_started) / 1000)
        print(f"run {run + 1}: host {host_ms[-1]:.0f} ms after start; joiner "
              f"{join_found_ms[-1]:.0f} ms after it found the host, "
              f"{join_start_ms[-1]:.0f} ms after its start")
        for p in (joiner, host):
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)
        for n in (1, 2):
            os.remove(f"{work}/trace{n}.txt")
    print(f"median: host {statistics.median(host_ms):.0f} ms after start; joiner "
          f"{statistics.median(join_found_ms):.0f} ms after it found the host, "
          f"{statistics.median(join_start_ms):.0f} ms after its start")
finally:
    if window_manager is not None:
        window_manager.terminate()
        window_manager.wait()
    xvfb.terminate()
    xvfb.wait()
EOF
