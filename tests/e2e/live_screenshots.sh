#!/bin/bash
# Pictures of a real three-player match, each program in its own Xvfb window: the host's
# waiting room, a battle as the shooter sees it, the destroyed host watching as an observer, and
# the host's results. Scripts drive the match (docs/testing.md); the pictures are taken when the
# traces say the moment has come.
# usage: tests/e2e/live_screenshots.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=${1:?build dir}
outdir=${2:?output dir}
game="$build/sorumedo"
lobby="$build/tools/lobby/lobby"
for tool in Xvfb import; do
  command -v $tool >/dev/null || { echo "live_screenshots.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$outdir"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/xvfb.sh

. "$(dirname "$0")/../../scripts/xvfb.sh"
declare -a displays
for n in 1 2 3; do
  start_xvfb 800x600 "$work/xvfb$n" || exit 1
  pids+=("$xvfb_pid")
  displays[$n]=$xvfb_display
done

# Player1 (host) is hit four times by Player2 and then watches; Player3 stands by, changes its
# character, and leaves the battle at the end, which ends it.
cat >"$work/s1.txt" <<'S'
timeout 60000
wait scene 70
wait players 3
press down
wait map 1
press right
press right
press shot
wait Player2.entered 1
wait Player3.entered 1
note room
wait 2500
press space
wait scene 41
walk right 6
wait chat Player1 : Clean HIT!
walk down 6
wait chat Player1 : Clean HIT!
walk left 6
wait chat Player1 : Clean HIT!
wait chat Player1 : CRASHED!
wait state 0
hold up
wait 600
release up
note observer
wait chat Player3 : EXIT
wait scene 50
wait 1000
note results
wait 2500
quit
S
cat >"$work/s2.txt" <<'S'
timeout 60000
wait scene 70
wait players 3
wait map 1
press right
press right
press right
press right
press right
press shot
wait scene 41
walk down 128
walk left 6
wait Player1.facing 1
press shot
wait chat Player1 : Clean HIT!
note battle
wait 1500
wait shot 0
wait Player1.facing 2
press shot
wait chat Player1 : Clean HIT!
wait shot 0
wait Player1.facing 3
press shot
wait chat Player1 : Clean HIT!
wait shot 0
press shot
wait chat Player1 : CRASHED!
wait chat Player1 : DESTROY PLAYER
quit
S
cat >"$work/s3.txt" <<'S'
timeout 60000
wait scene 70
wait players 3
press right
press right
press right
press right
press right
press right
press right
press right
press right
press right
press shot
wait scene 41
wait chat Player1 : CRASHED!
wait 4500
press esc
wait chat Player1 : DESTROY PLAYER
quit
S

# Each copy has a desktop of its own: no grid (SORUMEDO_WINDOW_TILE empty), every window at the
# default place that the crop below expects.
XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy \
  "$lobby" --program "$game" -n 2 --session "shots-$$" --timeout 120 -e SORUMEDO_SEED=3 \
  -e SORUMEDO_TRACE="$work/t{n}.txt" -e SORUMEDO_WINDOW_TILE= -e SORUMEDO_FULL_SCREEN=0 \
  --env-for 1 DISPLAY="${displays[1]}" --env-for 1 SORUMEDO_SCRIPT="$work/s1.txt" \
  --env-for 2 DISPLAY="${displays[2]}" --env-for 2 SORUMEDO_SCRIPT="$work/s2.txt" \
  >"$work/lobby1.txt" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q 'chat Player2 : ADD PLAYER' "$work/t1.txt" 2>/dev/null && break; sleep 0.1; done
XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy \
  "$lobby" --program "$game" -n 1 --join --players Player3 --session "shots-$$" --timeout 120 \
  -e SORUMEDO_SEED=3 -e SORUMEDO_TRACE="$work/t3.txt" -e SORUMEDO_FULL_SCREEN=0 \
  -e DISPLAY="${displays[3]}" -e SORUMEDO_SCRIPT="$work/s3.txt" >"$work/lobby2.txt" 2>&1 &
pids+=($!)

# shot NAME COPY TRACE-WORD TRACE-REST [DELAY]
shot() {
  local name=$1 copy=$2 word=$3 rest=$4 delay=${5:-0.5}
  for _ in $(seq 600); do
    grep -q "^[0-9.]* $word $rest\$" "$work/t$copy.txt" 2>/dev/null && break
    sleep 0.05
  done
  if ! grep -q "^[0-9.]* $word $rest\$" "$work/t$copy.txt" 2>/dev/null; then
    echo "live_screenshots.sh: copy $copy never traced '$word $rest'" >&2
    cat "$work"/lobby*.txt "$work/t$copy.txt" >&2
    exit 1
  fi
  sleep "$delay"
  # Without a window manager the client area starts at (64, 64).
  DISPLAY="${displays[$copy]}" import -window root -crop 640x480+64+64 +repage "$outdir/$name"
  echo "live_screenshots.sh: $outdir/$name"
}
shot waiting-room-live.png 1 note room 1.0
shot battle-live.png 2 note battle 0.25
shot observer-live.png 1 note observer 0.3
shot results-live.png 1 note results 0.2
wait "${pids[3]}" "${pids[4]}" || true
