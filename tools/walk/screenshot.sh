#!/bin/sh
# Takes a picture of tools/walk in a real window under Xvfb: the client area at the given scale.
# usage: screenshot.sh WALK_BINARY OUTPUT.png [SCALE] [MAP]   (WALK_OPTIONS: more options, e.g.
# --auto-walk)
set -eu
walk=$1
out=$2
scale=${3:-1}
map=${4:-3}
command -v import >/dev/null || { echo "screenshot.sh: ImageMagick's import is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap '[ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=scripts/xvfb.sh
. "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb 1400x1100 "$work/xvfb" || exit 1
export DISPLAY="$xvfb_display"
export XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy
"$walk" --map "$map" --scale "$scale" --seconds 4 ${WALK_OPTIONS:-} &
wpid=$!
sleep 2.5
# The window's client area starts at (64, 64) on the screen without a window manager.
import -window root -crop "$((640 * scale))x$((480 * scale))+64+64" +repage "$out"
wait "$wpid"
