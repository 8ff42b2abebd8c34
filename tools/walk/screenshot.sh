#!/bin/sh
# Takes a picture of tools/walk in a real window under Xvfb: the client area at the given scale.
# usage: screenshot.sh WALK_BINARY OUTPUT.png [SCALE] [MAP]   (WALK_OPTIONS: more options, e.g.
# --auto-walk)
set -eu
walk=$1
out=$2
scale=${3:-1}
map=${4:-3}
command -v Xvfb >/dev/null || { echo "screenshot.sh: Xvfb is not installed" >&2; exit 1; }
command -v import >/dev/null || { echo "screenshot.sh: ImageMagick's import is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; rm -rf "$work"' EXIT
# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || { echo "screenshot.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy
"$walk" --map "$map" --scale "$scale" --seconds 4 ${WALK_OPTIONS:-} &
wpid=$!
sleep 2.5
# The window's client area starts at (64, 64) on the screen without a window manager.
import -window root -crop "$((640 * scale))x$((480 * scale))+64+64" +repage "$out"
wait "$wpid"
