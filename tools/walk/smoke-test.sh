#!/bin/sh
# Smoke test of walk: options are checked, and a few seconds of walking and firing in a real
# window (Xvfb on a free display) end cleanly without a single failure report.
# usage: smoke-test.sh WALK_BINARY
set -eu
walk=$1
"$walk" --help >/dev/null
for bad in "--map 15" "--map x" "--scale 0" "--seconds -1" "--bogus"; do
  # shellcheck disable=SC2086
  if "$walk" $bad >/dev/null 2>&1; then echo "smoke-test.sh: walk accepted $bad" >&2; exit 1; fi
done
command -v Xvfb >/dev/null || { echo "smoke-test.sh: Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || { echo "smoke-test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy
for mode in "" "--full-screen"; do
  # shellcheck disable=SC2086
  "$walk" --map 5 --auto-walk --seconds 2 $mode 2>"$work/walk.err"
  tail -n 1 "$work/walk.err"
  grep -q ", 0 failure reports," "$work/walk.err" || { cat "$work/walk.err" >&2; exit 1; }
done
