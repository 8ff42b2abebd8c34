#!/usr/bin/env bash
# Three-player matches across the home-network lab (tests/netlab/lab.sh): in each arrangement
# the players join the host by its address with the Internet provider, play a scripted battle
# to the results, and the traces must show the same battle on every program.
#
#   tests/netlab/match_test.sh BUILD_DIR [ARRANGEMENT...]
#
# The battle, on map 0: Player1 (the host) walks down into the open row where Player3 shoots
# it to death; Player2 shoots its way out of the tree it starts in (the tree breaks on every
# program). Once Player3 has fired its last shot, Player2 leaves the battle (ESC), which
# leaves Player3 the last one in play:
# the host ends the battle and Player1 and Player3 see the results.
#
# Arrangements (which node each player runs on): see ARRANGEMENTS below; in relayed-pair,
# Player3 behind the router that maps every destination to a port of its own cannot reach
# Player2 behind a plain one by any road, and the host relays them. Needs root; without
# it (or without the lab's tools) it prints one line and exits 77 (skipped).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(cd "${1:?usage: match_test.sh BUILD_DIR [ARRANGEMENT...]}" && pwd)"
shift
GAME="$BUILD/sorumedo"
LOBBY="$BUILD/tools/lobby/lobby"
[ -x "$GAME" ] && [ -x "$LOBBY" ] || { echo "netlab: build first ($GAME)"; exit 1; }

# name: the nodes of Player1 (host), Player2 and Player3, then how each pair must link
# (NEWER-OLDER=ROUTE: the newer program dials the older one).
declare -A ARRANGEMENTS=(
  [public-plain]="pub1 pub2 plain1"
  [public-upnp]="pub1 pub2 upnp1"
  [public-random]="pub1 pub2 random1"
  [two-homes]="pub1 plain1 plainb1"
  [one-home]="pub1 plain1 plain2"
  [mapped-member]="pub1 upnp1 plainb1"
  [relayed-pair]="pub1 plain1 random1"
)
declare -A LINKS=(
  [public-plain]="2-1=direct 3-1=direct 3-2=direct"
  [public-upnp]="2-1=direct 3-1=direct 3-2=direct"
  [public-random]="2-1=direct 3-1=direct 3-2=direct"
  [two-homes]="2-1=direct 3-1=direct 3-2=punched"
  [one-home]="2-1=direct 3-1=direct 3-2=direct"
  [mapped-member]="2-1=direct 3-1=direct 3-2=mapped"
  [relayed-pair]="2-1=direct 3-1=direct 3-2=relayed"
)
ORDER=(public-plain public-random two-homes one-home public-upnp mapped-member relayed-pair)
[ $# -gt 0 ] && ORDER=("$@")
for name in "${ORDER[@]}"; do
  [ -n "${ARRANGEMENTS[$name]:-}" ] || { echo "netlab: no arrangement '$name'"; exit 64; }
done

. "$HERE/lab.sh"
# The routers forget an idle UDP mapping after 3 s (12 s once replies flowed) instead of 30 s:
# every match outlasts that several times, so the links' keep-alives are at work throughout.
LAB_UDP_TIMEOUT=3
lab_begin
lab_public pub1
lab_public pub2
lab_home plain plain 2
lab_home plainb plain
lab_home random random
lab_home upnp upnp
lab_ready

write_scripts() {  # folder
  local dir="$1" n
  for n in 1 2 3; do
    printf 'timeout 60000\nwait scene 70\nwait players 3\nwait map 0\npress shot\n' \
      >"$dir/script$n.txt"
  done
  cat >>"$dir/script1.txt" <<'EOF'
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
walk down 64
wait chat Player1 : CRASHED!
wait scene 50
wait 1000
quit
EOF
  cat >>"$dir/script2.txt" <<'EOF'
wait scene 41
wait 500
press shot
wait shot 0
wait chat Player1 : CRASHED!
wait 9000
press esc
wait scene 70
wait 1500
quit
EOF
  cat >>"$dir/script3.txt" <<'EOF'
wait scene 41
walk left 6
wait Player1.y >= 30
wait 1500
EOF
  for _ in 1 2 3 4 5; do
    printf 'press shot\nwait shot 0\n' >>"$dir/script3.txt"
  done
  printf 'wait chat Player1 : CRASHED!\nwait scene 50\nwait 1000\nquit\n' >>"$dir/script3.txt"
}

PIDS=()
start_copy() {  # folder number node host-address
  local dir="$1" n="$2" node="$3" role=(--create)
  [ "$n" = 1 ] || role=(--join --host "$4" --join-wait 20000)
  mkdir -p "$dir/home$n"
  lab_exec "$node" env -u SORUMEDO_DISCOVERY_PORT HOME="$dir/home$n" \
    XDG_CONFIG_HOME="$dir/home$n/config" XDG_STATE_HOME="$dir/home$n/state" \
    XDG_DATA_HOME="$dir/home$n/data" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$LOBBY" --program "$GAME" "${role[@]}" --provider internet --session "lab$$" \
    --players "Player$n" --timeout 120 -e SORUMEDO_SEED=12345 \
    -e "SORUMEDO_TRACE=$dir/trace$n.txt" -e "SORUMEDO_SCRIPT=$dir/script$n.txt" \
    </dev/null >"$dir/lobby$n.log" 2>&1 &
  PIDS[$n]=$!
}

wait_for() {  # file text seconds
  local limit=$(($(date +%s) + $3))
  until [ -f "$1" ] && grep -qF -- "$2" "$1"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

FAILED=0
run_arrangement() {
  local name="$1" dir="$LAB_DIR/$1" nodes n status ok=1
  read -r -a nodes <<<"${ARRANGEMENTS[$name]}"
  local host_var="LAB_IP_${nodes[0]}"
  mkdir -p "$dir"
  write_scripts "$dir"
  local started=$SECONDS
  start_copy "$dir" 1 "${nodes[0]}"
  wait_for "$dir/trace1.txt" "scene 70" 30 || ok=0
  # Player2 joins before Player3, so that Player3 dials Player2 (the newer program dials).
  start_copy "$dir" 2 "${nodes[1]}" "${!host_var}"
  [ "$ok" = 1 ] && { wait_for "$dir/trace1.txt" "Player2 : ADD PLAYER" 40 || ok=0; }
  start_copy "$dir" 3 "${nodes[2]}" "${!host_var}"
  for n in 1 2 3; do
    status=0
    wait "${PIDS[$n]}" || status=$?
    echo "$status" >"$dir/status$n"
  done
  # shellcheck disable=SC2086
  if python3 "$HERE/check_match.py" "$dir" ${LINKS[$name]}; then
    echo "netlab: $name (${ARRANGEMENTS[$name]}): ok in $((SECONDS - started)) s"
  else
    echo "netlab: $name (${ARRANGEMENTS[$name]}): FAILED"
    for n in 1 2 3; do
      echo "--- lobby $n (${nodes[$((n - 1))]}), exit $(cat "$dir/status$n")"
      tail -n 5 "$dir/lobby$n.log"
      echo "--- trace $n"
      grep -v " input \| life \| note " "$dir/trace$n.txt" 2>/dev/null | tail -n 25
    done
    FAILED=1
  fi
}

for name in "${ORDER[@]}"; do
  run_arrangement "$name"
done
exit "$FAILED"
