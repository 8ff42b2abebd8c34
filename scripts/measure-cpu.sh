#!/bin/bash
# Processor time of tools/walk during 10 seconds of walking in a real window under Xvfb, as a
# share of one core: with the message loop's idle waiting, and with SORUMEDO_BUSY_LOOP=1.
# usage: scripts/measure-cpu.sh [BUILD_DIR] [SECONDS] [SCALE]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
scale=${3:-1}
walk="$build/tools/walk/walk"
[ -x "$walk" ] || { echo "measure-cpu.sh: $walk is not built" >&2; exit 1; }
work=$(mktemp -d)
trap '[ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=scripts/xvfb.sh
. "$(dirname "$0")/xvfb.sh"
start_xvfb 1400x1100 "$work/xvfb" || exit 1
export DISPLAY="$xvfb_display" XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy

# Prints "<cpu seconds> <wall seconds> <walk's summary line>" for one run.
run() {
  local out="$work/run.txt"
  local TIMEFORMAT='%U %S %R'
  { time "$walk" --map 3 --auto-walk --scale "$scale" --seconds "$seconds" 2>"$work/walk.err" ; } 2>"$out"
  read -r user sys real <"$out"
  echo "$user $sys $real $(tail -n 1 "$work/walk.err")"
}

printf '%-22s %10s %10s %8s  %s\n' "loop" "cpu (s)" "wall (s)" "core" "walk says"
for mode in waiting busy; do
  if [ "$mode" = busy ]; then export SORUMEDO_BUSY_LOOP=1; else unset SORUMEDO_BUSY_LOOP; fi
  read -r user sys real rest < <(run)
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  share=$(awk -v c="$cpu" -v r="$real" 'BEGIN { print 100 * c / r }')
  label=$([ "$mode" = busy ] && echo "SORUMEDO_BUSY_LOOP=1" || echo "waiting (default)")
  printf '%-22s %10.2f %10.2f %7.1f%%  %s\n' "$label" "$cpu" "$real" "$share" "$rest"
done
