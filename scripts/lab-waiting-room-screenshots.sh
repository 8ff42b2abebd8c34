#!/usr/bin/env bash
# A picture of the waiting room's link column with every kind of link, for the README: five
# players in the home-network lab (tests/netlab/lab.sh), each in a window on an Xvfb of its own,
# all joining the host at its public address. Player2 sits behind a router that maps ports
# (UPnP, NAT-PMP, PCP), Player3 and Player4 behind plain routers of two homes, Player5 behind the
# router that maps every destination to a port of its own. Player4 then sees the host direct,
# Player2 mapped, Player3 punched and Player5 relayed (through the host).
#   scripts/lab-waiting-room-screenshots.sh [BUILD_DIR] [OUT_DIR]
# writes OUT_DIR/waiting-room-links.png (Player4's window). Defaults: build/release, docs/images.
# Needs root, as the lab does (exit 77 without).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
out=$(mkdir -p "${2:-docs/images}" && cd "${2:-docs/images}" && pwd)
game="$build/sorumedo"
lobby="$build/tools/lobby/lobby"
if [ ! -x "$game" ] || [ ! -x "$lobby" ]; then
  echo "lab-waiting-room-screenshots.sh: build first" >&2
  exit 1
fi
for tool in Xvfb import xwininfo; do
  command -v $tool >/dev/null || { echo "lab-waiting-room-screenshots.sh: $tool is missing" >&2; exit 1; }
done

# shellcheck source=tests/netlab/lab.sh
. tests/netlab/lab.sh
lab_begin  # skips (77) without root or the lab's tools
xwork=$(mktemp -d)
declare -a displays xpids
# shellcheck source=scripts/xvfb.sh
. scripts/xvfb.sh
for n in 1 2 3 4 5; do
  start_xvfb 800x600 "$xwork/xvfb$n" || exit 1
  displays[$n]=$xvfb_display
  xpids[$n]=$xvfb_pid
done
trap 'for p in "${xpids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$xwork"; lab_end' EXIT
lab_public pub1
lab_home upnp upnp
lab_home plain plain
lab_home plainb plain
lab_home random random
lab_ready

nodes=(none pub1 upnp1 plain1 plainb1 random1)
dir="$LAB_DIR/shots"
mkdir -p "$dir"
for n in 1 2 3 4 5; do
  printf 'timeout 90000\nwait scene 70\nwait players 5\npress shot\n' >"$dir/script$n.txt"
done
# The host waits until everyone has entered and the relayed pair has linked, then a little
# longer, so that every round trip has been looked at again.
for n in 2 3 4 5; do printf 'wait Player%s.entered 1\n' $n >>"$dir/script1.txt"; done
printf 'wait 2500\nnote room\nwait 4000\nquit\n' >>"$dir/script1.txt"
for n in 2 3 4 5; do printf 'wait 12000\nquit\n' >>"$dir/script$n.txt"; done

pids=()
start_copy() {  # number
  local n=$1 role=(--create)
  [ "$n" = 1 ] || role=(--join --host "$LAB_IP_pub1" --join-wait 20000)
  mkdir -p "$dir/home$n"
  lab_exec "${nodes[$n]}" env -u SORUMEDO_DISCOVERY_PORT HOME="$dir/home$n" \
    XDG_CONFIG_HOME="$dir/home$n/config" XDG_STATE_HOME="$dir/home$n/state" \
    XDG_DATA_HOME="$dir/home$n/data" SDL_AUDIODRIVER=dummy DISPLAY="${displays[$n]}" \
    "$lobby" --program "$game" "${role[@]}" --provider internet --session "lab-links" \
    --players "Player$n" --timeout 120 -e SORUMEDO_FULL_SCREEN=0 -e SORUMEDO_WINDOW_TILE= \
    -e "SORUMEDO_TRACE=$dir/trace$n.txt" -e "SORUMEDO_SCRIPT=$dir/script$n.txt" \
    </dev/null >"$dir/lobby$n.log" 2>&1 &
  pids[$n]=$!
}
wait_for() {  # file text seconds
  local limit=$(($(date +%s) + $3))
  until [ -f "$1" ] && grep -qF -- "$2" "$1"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}
fail() {
  echo "lab-waiting-room-screenshots.sh: $*" >&2
  tail -n 5 "$dir"/lobby*.log >&2 || true
  exit 1
}

start_copy 1
wait_for "$dir/trace1.txt" "scene 70" 30 || fail "the host never reached the waiting room"
# One at a time, so that each newer program dials the older ones.
for n in 2 3 4 5; do
  start_copy "$n"
  wait_for "$dir/trace1.txt" "Player$n : ADD PLAYER" 40 || fail "Player$n never joined"
done
wait_for "$dir/trace1.txt" "note room" 60 || fail "not everyone entered"
shot() {  # player file
  local corner
  corner=$(DISPLAY="${displays[$1]}" xwininfo -name "そるめーど - Player$1" |
    awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x "+" y}')
  DISPLAY="${displays[$1]}" import -window root -crop "640x480+$corner" +repage "$out/$2"
}
shot 4 waiting-room-links.png
grep -h " link " "$dir/trace4.txt" | sed 's/^/Player4: /'
for n in 1 2 3 4 5; do wait "${pids[$n]}" || true; done
echo "lab-waiting-room-screenshots.sh: wrote $out/waiting-room-links.png"
