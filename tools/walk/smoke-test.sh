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
work=$(mktemp -d)
trap '[ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=scripts/xvfb.sh
. "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb 1400x1100 "$work/xvfb" || exit 1
export DISPLAY="$xvfb_display" XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy
for mode in "" "--full-screen"; do
  # shellcheck disable=SC2086
  "$walk" --map 5 --auto-walk --seconds 2 $mode 2>"$work/walk.err"
  tail -n 1 "$work/walk.err"
  grep -q ", 0 failure reports," "$work/walk.err" || { cat "$work/walk.err" >&2; exit 1; }
done
