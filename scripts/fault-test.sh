#!/usr/bin/env bash
# Three-player matches over a lossy, slow network made of network namespaces on this machine.
#
# Three host namespaces hang off one bridge (in a namespace of its own). In each host nftables
# drops 10 % of the incoming UDP, and vde_switch + wirefilter add 60 +- 15 ms each way on its
# link, so a round trip between two hosts takes about 250 ms. Every run is one scripted match:
# the host (Player1) is shot to death by Player3 while Player2 breaks a tree; then one program is
# killed (a member or the host) and the others must remove it and end the battle. The traces
# are read afterwards (scripts/fault_check.py): any split, any disagreement on hits, deaths or
# broken tiles, any removal of a live program or any hang fails the run.
#
#   scripts/fault-test.sh [BUILD_DIR]           CI: 3 lossy runs (killed member, killed host,
#                                               one program deaf to the host) and 2 clean ones
#   scripts/fault-test.sh --bench [BUILD_DIR]   20 lossy runs and 6 clean ones, with figures
#   scripts/fault-test.sh --runs N NETWORK KIND [BUILD_DIR]
#                                               N runs of one kind (member, host or deaf) on one
#                                               network (lossy or clean), to loop on one case
#
# Needs root (network namespaces) and nft, vde_switch, wirefilter (scripts/install-deps.sh).
# Without them it says so and exits 77 (CTest counts that as skipped). Every namespace and
# process it made is removed at the end, also on Ctrl+C or a failure.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MODE=ci
if [ "${1:-}" = "--bench" ]; then
  MODE=bench
  shift
elif [ "${1:-}" = "--runs" ]; then
  MODE=runs
  RUNS="${2:-}" LOOP_NET="${3:-}" LOOP_KIND="${4:-}"
  if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || ! [[ "$LOOP_NET" =~ ^(lossy|clean)$ ]] ||
    ! [[ "$LOOP_KIND" =~ ^(member|host|deaf)$ ]]; then
    echo "fault-test: --runs N lossy|clean member|host|deaf [BUILD_DIR]" >&2
    exit 64
  fi
  shift 4
fi
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
GAME="$BUILD/sorumedo"
LOBBY="$BUILD/tools/lobby/lobby"
SKIP=77

skip() {
  echo "fault-test: SKIPPED: $*"
  exit "$SKIP"
}
[ -x "$GAME" ] && [ -x "$LOBBY" ] || { echo "fault-test: build first ($GAME)"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
for tool in ip nft vde_switch wirefilter ping python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done

TAG="srmf$$"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/sorumedo-fault.XXXXXX")"
NS_BR="$TAG-br"
NAMESPACES=()

# Ends what runs inside our own namespaces (the games, lobbies, switches and filters, all
# started here) and removes the namespaces.
teardown_network() {
  local ns pid
  for ns in "${NAMESPACES[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  done
  for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  NAMESPACES=()
}

cleanup() {
  teardown_network
  if [ "${SORUMEDO_KEEP_FAULT_DIR:-0}" = 1 ]; then
    echo "fault-test: kept $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

make_ns() {
  ip netns add "$1" 2>/dev/null || skip "cannot make network namespaces here"
  NAMESPACES+=("$1")
  ip -n "$1" link set lo up
}

# The network: $1 = lossy (10 % loss, 60 +- 15 ms per host) or clean.
build_network() {
  local kind="$1" i ns
  make_ns "$NS_BR"
  ip -n "$NS_BR" link add br0 type bridge
  ip -n "$NS_BR" link set br0 up
  for i in 1 2 3; do
    ns="$TAG-$i"
    make_ns "$ns"
    ip -n "$NS_BR" link add "h$i" type veth peer name eth0 netns "$ns"
    ip -n "$ns" addr add "10.77.0.$i/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$NS_BR" link set "h$i" up
    if [ "$kind" = lossy ]; then
      # The host's link goes through a hub and a wire filter that delays both directions.
      ip -n "$NS_BR" link add "bh$i" type bridge
      ip -n "$NS_BR" tuntap add "ta$i" mode tap
      ip -n "$NS_BR" tuntap add "tb$i" mode tap
      ip -n "$NS_BR" link set "h$i" master "bh$i"
      ip -n "$NS_BR" link set "ta$i" master "bh$i"
      ip -n "$NS_BR" link set "tb$i" master br0
      ip -n "$NS_BR" link set "bh$i" up
      ip -n "$NS_BR" link set "ta$i" up
      ip -n "$NS_BR" link set "tb$i" up
      ip netns exec "$NS_BR" vde_switch --daemon --hub --tap "ta$i" --sock "$WORK/sw$i" \
        </dev/null >"$WORK/switch$i.log" 2>&1
      ip netns exec "$NS_BR" setsid -f sh -c \
        "sleep infinity | wirefilter -v $WORK/sw$i:tap://tb$i -d 60+15" \
        </dev/null >"$WORK/wirefilter$i.log" 2>&1
      ip netns exec "$ns" nft -f - <<'EOF'
table inet sorumedo_loss {
  chain input {
    type filter hook input priority 0; policy accept;
    meta l4proto udp numgen random mod 100 < 10 drop
  }
}
EOF
    else
      ip -n "$NS_BR" link set "h$i" master br0
    fi
  done
  # Wait until every host answers every other (the switches take a moment).
  for i in 1 2 3; do
    for j in 1 2 3; do
      [ "$i" = "$j" ] && continue
      local tries=0
      until ip netns exec "$TAG-$i" ping -c 1 -W 1 "10.77.0.$j" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 20 ] || { echo "fault-test: 10.77.0.$i cannot reach 10.77.0.$j"; exit 1; }
      done
    done
  done
}

# Microseconds since 1970 as milliseconds with three decimals, as the traces count.
us_to_ms() { echo "${1:0:${#1}-3}.${1:${#1}-3}"; }

# The scripts of one run. $1 = member or host: which program is killed once the shooting is
# over. Map 0: Player1 starts at (320, 0) and walks down to row 2, where Player3, starting at
# (736, 64), shoots it to death along the open row (positions are plain sends, so Player3 may
# never see the last few pixels of that walk: it waits for half of it and then a while); Player2 starts inside the tree at (18, 15)
# and shoots its way out, which breaks the tree.
write_scripts() {
  local dir="$1" kill="$2" n
  # Every copy: into the waiting room, all three there, map 0, enter.
  for n in 1 2 3; do
    printf 'timeout 100000\nwait scene 70\nwait players 3\nwait map 0\npress shot\n' \
      >"$dir/script$n.txt"
  done
  cat >>"$dir/script1.txt" <<EOF
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
walk down 64
wait chat Player1 : CRASHED!
note shooting done
EOF
  cat >>"$dir/script2.txt" <<EOF
wait scene 41
wait 500
press shot
wait shot 0
wait chat Player1 : CRASHED!
wait 2000
note shooting done
EOF
  cat >>"$dir/script3.txt" <<EOF
wait scene 41
walk left 6
wait Player1.y >= 30
wait 1500
EOF
  for _ in 1 2 3 4 5 6 7; do
    printf 'press shot\nwait shot 0\n' >>"$dir/script3.txt"
  done
  printf 'wait chat Player1 : CRASHED!\nwait 2000\nnote shooting done\n' >>"$dir/script3.txt"
  if [ "$kill" = deaf ]; then
    # Nobody is killed: Player2 hears nothing from the host for 5 s while Player3 still hears
    # it. Player2 must stay a member (no removal, no session of its own); then Player3 leaves
    # the battle, which ends it for the other two.
    for n in 1 2; do
      printf 'wait chat Player3 : EXIT\nwait scene 50\nwait 1500\nquit\n' >>"$dir/script$n.txt"
    done
    printf 'wait 8000\npress esc\nwait scene 70\nwait 2500\nquit\n' >>"$dir/script3.txt"
  elif [ "$kill" = member ]; then
    # Player3 is killed while still in play: its removal ends the battle for the other two.
    for n in 1 2; do
      printf 'wait chat Player3 : DESTROY PLAYER\nwait scene 50\nwait 1500\nquit\n' \
        >>"$dir/script$n.txt"
    done
    printf 'wait 100000\n' >>"$dir/script3.txt"
  else
    # The host is killed (destroyed already); Player3 then leaves the battle, which ends it
    # for Player2.
    printf 'wait 100000\n' >>"$dir/script1.txt"
    printf 'wait chat Player3 : EXIT\nwait scene 50\nwait 1500\nquit\n' >>"$dir/script2.txt"
    printf 'wait chat Player1 : DESTROY PLAYER\nwait 1000\npress esc\nwait scene 70\nwait 2500\nquit\n' \
      >>"$dir/script3.txt"
  fi
}

# Starts copy $2 (1 creates, 2 and 3 join) in its namespace with the run's folder $1; its
# lobby's process id goes to PIDS[$2].
PIDS=()
start_copy() {
  local dir="$1" n="$2" role=(--create)
  [ "$n" = 1 ] || role=(--join --host 10.77.0.1 --join-wait 30000)
  mkdir -p "$dir/home$n"
  ip netns exec "$TAG-$n" env HOME="$dir/home$n" XDG_CONFIG_HOME="$dir/home$n/config" \
    XDG_STATE_HOME="$dir/home$n/state" XDG_DATA_HOME="$dir/home$n/data" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$LOBBY" --program "$GAME" "${role[@]}" --provider internet --session "fault$$" \
    --players "Player$n" --timeout 150 -e SORUMEDO_SEED=12345 \
    -e "SORUMEDO_TRACE=$dir/trace$n.txt" -e "SORUMEDO_SCRIPT=$dir/script$n.txt" \
    </dev/null >"$dir/lobby$n.log" 2>&1 &
  PIDS[$n]=$!
}

has_line() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }

wait_for() {  # file text seconds
  local limit=$(($(date +%s) + $3))
  until has_line "$1" "$2"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

game_pid_in() {  # the game program running in namespace $1
  local pid
  for pid in $(ip netns pids "$1"); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = sorumedo ]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

RESULTS="$WORK/results.txt"
: >"$RESULTS"
FAILED=0

# One run: $1 = lossy or clean, $2 = member or host, $3 = its number.
run_once() {
  local net="$1" kill="$2" number="$3" dir="$WORK/run$3" victim ok=1 n
  mkdir -p "$dir"
  write_scripts "$dir" "$kill"
  start_copy "$dir" 1
  wait_for "$dir/trace1.txt" "scene 70" 30 || ok=0
  start_copy "$dir" 2
  [ "$ok" = 1 ] && { wait_for "$dir/trace1.txt" "Player2 : ADD PLAYER" 40 || ok=0; }
  start_copy "$dir" 3
  [ "$ok" = 1 ] && { wait_for "$dir/trace1.txt" "Player3 : ADD PLAYER" 40 || ok=0; }
  # Every program must be done shooting before the kill.
  for n in 1 2 3; do
    [ "$ok" = 1 ] && { wait_for "$dir/trace$n.txt" "note shooting done" 90 || ok=0; }
  done
  victim=3
  [ "$kill" = host ] && victim=1
  local killed_at=0 gpid
  if [ "$ok" = 1 ] && [ "$kill" = deaf ]; then
    victim=0
    ip netns exec "$TAG-2" nft -f - <<'EOF'
table inet sorumedo_deaf {
  chain input {
    type filter hook input priority -1; policy accept;
    ip saddr 10.77.0.1 meta l4proto udp drop
  }
}
EOF
    sleep 5
    ip netns exec "$TAG-2" nft delete table inet sorumedo_deaf
  elif [ "$ok" = 1 ]; then
    gpid=$(game_pid_in "$TAG-$victim") || ok=0
    if [ "$ok" = 1 ]; then
      # The wall clock right before the kill, read in this shell (no process started between).
      killed_at="${EPOCHREALTIME//[!0-9]/}"
      kill -9 "$gpid"
      killed_at=$(us_to_ms "$killed_at")
    fi
  fi
  if [ "$ok" = 0 ]; then
    # Stuck before the kill: stop the games so that the lobbies end now.
    for n in 1 2 3; do
      gpid=$(game_pid_in "$TAG-$n") && kill -9 "$gpid" 2>/dev/null || true
    done
  fi
  local status
  for n in 1 2 3; do
    status=0
    wait "${PIDS[$n]}" || status=$?
    echo "$status" >"$dir/status$n"
  done
  echo "$killed_at" >"$dir/killed_at"
  if python3 "$ROOT/scripts/fault_check.py" "$dir" "$kill" "$victim" "$net" >>"$RESULTS"; then
    echo "fault-test: run $number ($net, $kill): ok"
  else
    echo "fault-test: run $number ($net, $kill): FAILED (folder $dir)"
    tail -n 1 "$RESULTS"
    FAILED=1
    [ "$ok" = 1 ] || echo "fault-test: the run did not get as far as the kill"
  fi
}

run_series() {  # network kind, then the kind of each run: member, host or deaf
  local net="$1" kill
  shift
  build_network "$net"
  if [ "$net" = lossy ]; then
    echo "fault-test: round trip 10.77.0.1 -> 10.77.0.2: $(ip netns exec "$TAG-1" ping -c 5 -i 0.2 -q 10.77.0.2 | tail -1)"
  fi
  for kill in "$@"; do
    RUN_NUMBER=$((RUN_NUMBER + 1))
    run_once "$net" "$kill" "$RUN_NUMBER"
  done
  teardown_network
}

RUN_NUMBER=0
start=$(date +%s)
if [ "$MODE" = runs ]; then
  loop=()
  for _ in $(seq "$RUNS"); do loop+=("$LOOP_KIND"); done
  run_series "$LOOP_NET" "${loop[@]}"
elif [ "$MODE" = bench ]; then
  # 20 lossy runs: 8 with a killed member, 8 with a killed host, 4 with a deaf member.
  lossy=()
  for _ in 1 2 3 4; do lossy+=(member host member host deaf); done
  run_series lossy "${lossy[@]}"
  run_series clean member host member host member host
else
  run_series lossy member host deaf
  run_series clean member host
fi
python3 "$ROOT/scripts/fault_check.py" --summary "$RESULTS"
echo "fault-test: $RUN_NUMBER runs in $(($(date +%s) - start)) s"
exit "$FAILED"
