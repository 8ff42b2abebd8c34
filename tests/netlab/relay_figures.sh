#!/usr/bin/env bash
# Figures of the relay of last resort (docs/performance.md): in the home-network lab
# (tests/netlab/lab.sh) the host sits at a public address, Player2 behind a plain router and
# Player3 behind the router that maps every destination to a port of its own, so that the host
# relays Player2 and Player3. Each program (tests/netlab/relay_probe.cpp) sends every other a
# guaranteed probe every EVERY ms for SECONDS, answered at once, and prints per other player
# the link's type, the one-way delivery and the round trip (median and p90, ms).
#   tests/netlab/relay_figures.sh BUILD_DIR [SECONDS [EVERY]]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(cd "${1:?usage: relay_figures.sh BUILD_DIR [SECONDS [EVERY]]}" && pwd)"
SECONDS_RUN="${2:-20}"
EVERY="${3:-20}"
PROBE="$BUILD/tests/netlab/relay_probe"
[ -x "$PROBE" ] || { echo "relay figures: build first ($PROBE)"; exit 1; }

. "$HERE/lab.sh"
lab_begin
lab_public pub1
lab_home plain plain
lab_home random random
lab_ready
dir="$LAB_DIR/figures"
mkdir -p "$dir"
run() {  # number node connection role
  lab_exec "$2" env SORUMEDO_PORT_MAPPING=off "$PROBE" "$3" "$4" "Player$1" 3 "$SECONDS_RUN" \
    "$EVERY" 3000 >"$dir/out$1.txt" 2>"$dir/err$1.txt" &
  PIDS[$1]=$!
}
PIDS=()
run 1 pub1 "provider=internet" create
sleep 1
run 2 plain1 "provider=internet;host=$LAB_IP_pub1" join
sleep 2
run 3 random1 "provider=internet;host=$LAB_IP_pub1" join
status=0
for n in 1 2 3; do wait "${PIDS[$n]}" || { status=1; echo "Player$n: exit $?"; cat "$dir/err$n.txt"; }; done
for n in 1 2 3; do sed "s/^/Player$n: /" "$dir/out$n.txt"; done
exit "$status"
