#!/usr/bin/env bash
# desktop_test.sh SOURCE_DIR BUILD_DIR [IMAGE_DIR]: `scripts/play.sh 4` on a 1400 x 1100 desktop
# with a window manager (openbox, on an Xvfb of its own). The four game windows, frames
# included, must lie wholly on the screen without covering each other; each carries the game's
# icon and its title in both names; and one shrunk to 500 x 400 keeps a 640 x 480 client area.
# With IMAGE_DIR the desktop is saved as IMAGE_DIR/play-4-windows.png.
set -uo pipefail
source_dir=$1
build_dir=$2
image_dir=${3:-}
for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "desktop_test.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  if [ -n "${play_pid:-}" ] && kill -0 "$play_pid" 2>/dev/null; then
    kill -INT "$play_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$play_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$play_pid" 2>/dev/null
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "desktop_test.sh: $*" >&2; exit 1; }

screen_w=1400
screen_h=1100
# shellcheck source=scripts/xvfb.sh
. "$source_dir/scripts/xvfb.sh"
start_xvfb "${screen_w}x${screen_h}" "$work/xvfb" || fail "no X server"
pids+=("$xvfb_pid")
export DISPLAY="$xvfb_display"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; }
for _ in $(seq 100); do wm_running && break; sleep 0.1; done
wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
export SDL_AUDIODRIVER=dummy SORUMEDO_BUILD_DIR=$build_dir
# A discovery port of this run's own, held for the whole run as every test program holds its
# own: a port only looked up and let go could be taken again before the sessions bind it (the
# games' own ports come from the range just above the default one, where the system also hands
# out free ports). The holder binds a free port on every address, marks it shared (so the
# sessions' reusing sockets may join it while a plain bind may not), connects it to a peer that
# never sends (so it takes no datagram meant for a session) and holds 127.0.0.2 beside it; it
# ends with this script, also when the script is killed.
python3 -c '
import os, socket, sys, time
parent = os.getppid()
def held(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    return s
everywhere = held("0.0.0.0", 0)
port = everywhere.getsockname()[1]
everywhere.connect(("127.0.0.1", 9))
beside = held("127.0.0.2", port)
print(port, flush=True)
while os.getppid() == parent:
    time.sleep(1)
' >"$work/port" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
SORUMEDO_DISCOVERY_PORT=$(cat "$work/port")
[ -n "$SORUMEDO_DISCOVERY_PORT" ] || fail "no discovery port could be held"
export SORUMEDO_DISCOVERY_PORT
# Each copy quits by itself after a few minutes, should this script be stopped before it can
# stop them (the test's own time limit is the bound; a busy machine may take a minute or more to
# show all four windows, which must still be there when they are looked at). The joining copies
# look for the host's session as long as the end-to-end tests' do: a host that is slow to start
# is no failure.
cat >"$work/quit.txt" <<'SCRIPT'
wait 280000
quit
SCRIPT
(cd "$source_dir" && exec ./scripts/play.sh 4 --session "desktop-$$" --join-wait 60000 \
  -e "SORUMEDO_SCRIPT=$work/quit.txt") >"$work/play.log" 2>&1 &
play_pid=$!

# The test's own time limit bounds the waits below; each polls for what it waits for.
ids=()
for _ in $(seq 1200); do
  mapfile -t ids < <(xdotool search --onlyvisible --name "そるめーど - Player" 2>/dev/null)
  [ ${#ids[@]} -ge 4 ] && break
  kill -0 "$play_pid" 2>/dev/null || fail "play.sh ended early: $(tail -20 "$work/play.log")"
  sleep 0.2
done
[ ${#ids[@]} -eq 4 ] || fail "found ${#ids[@]} game windows, not 4: $(tail -20 "$work/play.log")"

# Reads every window's frame; false, with the reason in $why, while one is not yet framed and
# placed where it must be (the window manager frames and places each in its own time).
check_windows() {
  rects=()
  report=
  for id in "${ids[@]}"; do
    info=$(xwininfo -id "$id") || { why="window $id is gone"; return 1; }
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    left= right= top= bottom=
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    [[ ${bottom:-} =~ ^[0-9]+$ ]] || { why="window $id has no frame extents: is the window manager running?"; return 1; }
    [ "$w" -ge 640 ] && [ "$h" -ge 480 ] || { why="window $id has a client area of ${w} x ${h}"; return 1; }
    rect="$((x - left)) $((y - top)) $((x + w + right)) $((y + h + bottom))"
    report+="desktop_test.sh: window $id frame $rect (client ${w} x ${h} at $x,$y)"$'\n'
    read -r l t r b <<<"$rect"
    [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le $screen_w ] && [ "$b" -le $screen_h ] ||
      { why="window $id ($rect) is not wholly on the ${screen_w} x ${screen_h} screen"; return 1; }
    rects+=("$rect")
  done
  for ((i = 0; i < 4; i++)); do
    for ((j = i + 1; j < 4; j++)); do
      read -r l1 t1 r1 b1 <<<"${rects[i]}"
      read -r l2 t2 r2 b2 <<<"${rects[j]}"
      if [ "$l1" -lt "$r2" ] && [ "$l2" -lt "$r1" ] && [ "$t1" -lt "$b2" ] && [ "$t2" -lt "$b1" ]; then
        why="windows ${ids[i]} (${rects[i]}) and ${ids[j]} (${rects[j]}) overlap"
        return 1
      fi
    done
  done
}
why=
settled=
for _ in $(seq 600); do
  if check_windows; then settled=1; break; fi
  sleep 0.2
done
[ -n "$settled" ] || fail "$why"
printf '%s' "$report"
for id in "${ids[@]}"; do
  # (Read whole before grep: with pipefail an early-closing grep -q would fail the pipe.)
  xprop -id "$id" _NET_WM_ICON >"$work/icon.txt"
  grep -q "Icon (64 x 64)" "$work/icon.txt" || fail "window $id has no 64 x 64 icon"
  [[ $(xprop -id "$id" WM_NAME) == 'WM_NAME(COMPOUND_TEXT) = "そるめーど - Player'* ]] ||
    fail "window $id: WM_NAME is $(xprop -id "$id" WM_NAME)"
done

if [ -n "$image_dir" ]; then
  mkdir -p "$image_dir"
  import -window root "$image_dir/play-4-windows.png" || fail "cannot save the desktop"
  echo "desktop_test.sh: wrote $image_dir/play-4-windows.png"
fi

# Shrinking a window below the picture: the window manager keeps the smallest size.
xdotool windowsize "${ids[0]}" 500 400
# The request goes through the window manager; a size below the smallest one that it let
# through for a moment must be put right again (in the window manager's own time).
sleep 1
for _ in $(seq 300); do
  w=$(xwininfo -id "${ids[0]}" | awk '/Width:/ {print $2}')
  h=$(xwininfo -id "${ids[0]}" | awk '/Height:/ {print $2}')
  [ "$w" -ge 640 ] && [ "$h" -ge 480 ] && break
  sleep 0.1
done
[ "$w" -ge 640 ] && [ "$h" -ge 480 ] || fail "shrunk to 500 x 400, the window measures $w x $h"
echo "desktop_test.sh: four windows apart on the screen, icons and names right, shrinking refused"
