#!/usr/bin/env bash
# Four players across the home-network lab (tests/netlab/lab.sh), all joining by the host's
# invite code alone: the host behind a mapping router (miniupnpd), Player2 behind another
# mapping router, Player3 behind a plain translating router, Player4 behind the router that maps
# every destination to a port of its own. Player4 and Player3 can reach each other by no road
# (the plain router lets in only what comes from where Player3 sent, and Player4 is seen at
# another port by everybody), so the host relays them; every other pair links to a mapping.
#
# Battle 1 plays to the results: Player2 and Player3 leave it (ESC), then the host; Player4,
# the last in play, sees Player3 leave only through the relay, and the host ends the battle.
# Battle 2: the host is killed (SIGKILL) once the battle runs. Player2, the oldest program
# linked to everybody, takes over and relays the pair; Player2 and Player3 leave the battle and
# Player4 again sees Player3 leave through the relay (the new host's now) and gets the results.
#
#   tests/netlab/invite_relay_test.sh BUILD_DIR    exit 77 (skipped) where the lab cannot be made
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$(cd "${1:?usage: invite_relay_test.sh BUILD_DIR}" && pwd)"
GAME="$BUILD/sorumedo"
LOBBY="$BUILD/tools/lobby/lobby"
[ -x "$GAME" ] && [ -x "$LOBBY" ] || { echo "netlab: build first ($GAME)"; exit 1; }

. "$HERE/lab.sh"
lab_begin
lab_home upnp upnp
lab_home upnpb upnp
lab_home plain plain
lab_home random random
lab_ready
NODES=(upnp1 upnpb1 plain1 random1)

dir="$LAB_DIR/invite-relay"
mkdir -p "$dir"
for n in 1 2 3 4; do
  printf 'timeout 60000\nwait scene 70\nwait players 4\nwait map 0\npress shot\n' >"$dir/script$n.txt"
done
cat >>"$dir/script1.txt" <<'EOF'
wait Player2.entered 1
wait Player3.entered 1
wait Player4.entered 1
press space
wait scene 41
wait chat Player2 : EXIT
wait chat Player3 : EXIT
wait 500
press esc
wait scene 70
# Battle 2, once Player4 is back from its results.
wait Player4.entered 0
wait Player2.entered 1
wait Player3.entered 1
wait Player4.entered 1
press shot
press space
wait scene 41
# The test kills this program here.
wait 60000
EOF
cat >>"$dir/script2.txt" <<'EOF'
wait scene 41
wait 2000
press esc
wait scene 70
wait 3000
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
wait 1500
press esc
wait scene 70
wait Player4.entered 0
wait 1000
quit
EOF
cat >>"$dir/script3.txt" <<'EOF'
wait scene 41
wait chat Player2 : EXIT
wait 500
press esc
wait scene 70
wait 3000
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
wait chat Player2 : EXIT
wait 500
press esc
wait scene 70
wait Player4.entered 0
wait 1000
quit
EOF
cat >>"$dir/script4.txt" <<'EOF'
wait scene 41
wait scene 50
wait 1000
press esc
wait scene 70
wait 2000
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
wait scene 50
wait 1000
press esc
wait scene 70
wait 1500
quit
EOF

PIDS=()
start_copy() {  # number lobby-arguments...
  local n="$1" node="${NODES[$(($1 - 1))]}"
  shift
  mkdir -p "$dir/home$n"
  # The lab's copies map on their routers: SORUMEDO_PORT_MAPPING is not passed on.
  lab_exec "$node" env -u SORUMEDO_DISCOVERY_PORT -u SORUMEDO_PORT_MAPPING \
    -u SORUMEDO_INVITE_ADDRESS HOME="$dir/home$n" \
    XDG_CONFIG_HOME="$dir/home$n/config" XDG_STATE_HOME="$dir/home$n/state" \
    XDG_DATA_HOME="$dir/home$n/data" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$LOBBY" --program "$GAME" "$@" --players "Player$n" --timeout 150 -e SORUMEDO_SEED=12345 \
    -e "SORUMEDO_TRACE=$dir/trace$n.txt" -e "SORUMEDO_SCRIPT=$dir/script$n.txt" \
    </dev/null >"$dir/lobby$n.log" 2>&1 &
  PIDS[$n]=$!
}

wait_for() {  # file text seconds [count]
  local limit=$(($(date +%s) + $3)) count="${4:-1}"
  until [ -f "$1" ] && [ "$(grep -cF -- "$2" "$1")" -ge "$count" ]; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

fail() {
  echo "netlab: invite-relay: $*"
  for n in 1 2 3 4; do
    echo "--- lobby $n (${NODES[$((n - 1))]})"
    tail -n 5 "$dir/lobby$n.log" 2>/dev/null || true
    echo "--- trace $n"
    grep -v " input \| life \| note " "$dir/trace$n.txt" 2>/dev/null | tail -n 25 || true
  done
  exit 1
}

started=$SECONDS
start_copy 1 --create --provider internet --session "lab$$"
wait_for "$dir/trace1.txt" " invite " 40 || fail "the host handed out no code"
code=$(sed -n 's/.* invite \([0-9A-Z-]*\).*/\1/p' "$dir/trace1.txt" | head -n 1)
grep -q " invite $code unreachable" "$dir/trace1.txt" && fail "the host's router gave no mapping"
wait_for "$dir/trace1.txt" "scene 70" 30 || fail "the host did not open its waiting room"
# One after another, so that the ids follow the players' numbers (the newer dials the older).
for n in 2 3 4; do
  start_copy "$n" --invite "$code" --join-wait 20000
  [ "$n" = 4 ] || wait_for "$dir/trace1.txt" "Player$n : ADD PLAYER" 40 || fail "Player$n did not join"
done
# Battle 2 runs: the host goes without a word.
wait_for "$dir/trace1.txt" "scene 41" 120 2 || fail "the second battle did not start"
sleep 1
for pid in $(ip netns pids "$LAB_NS_upnp1"); do kill -9 "$pid" 2>/dev/null || true; done
for n in 1 2 3 4; do
  status=0
  wait "${PIDS[$n]}" || status=$?
  echo "$status" >"$dir/status$n"
done
python3 - "$dir" <<'PY' || fail "the match did not play as it should"
import os, sys
folder = sys.argv[1]
def trace(n):
    try:
        with open(os.path.join(folder, f"trace{n}.txt"), encoding="utf-8", errors="replace") as f:
            return [tuple((line.rstrip("\n").split(" ", 2) + ["", ""])[1:3]) for line in f]
    except OSError:
        return []
problems = []
t = {n: trace(n) for n in (1, 2, 3, 4)}
for n in (2, 3, 4):
    status = open(os.path.join(folder, f"status{n}")).read().strip()
    if status != "0":
        problems.append(f"lobby {n} ended with {status}")
for n, lines in t.items():
    for word, rest in lines:
        if word == "fail":
            problems.append(f"Player{n}'s script failed: {rest}")
# Each pair's route, written by the newer (it dialled) and by the older unless it is the host:
# to a mapping where the older one's router maps, relayed where nothing else can work.
want = {(2, 1): "mapped", (3, 1): "mapped", (4, 1): "mapped",
        (3, 2): "mapped", (4, 2): "mapped", (4, 3): "relayed"}
for (newer, older), route in want.items():
    for me, other in [(newer, older)] + ([(older, newer)] if older != 1 else []):
        seen = [r.split()[1] for w, r in t[me] if w == "link" and r.split()[0] == str(other)]
        if seen != [route]:
            problems.append(f"Player{me}'s link to Player{other}: {seen or 'none'}, expected {route}")
# Player4 ends both battles in play, and saw Player3 leave each time: the second time after
# the host was gone, so through the new host's relay.
results = [r.split() for w, r in t[4] if w == "result"]
if len(results) != 2 or any(r[0] != "10" for r in results):
    problems.append(f"Player4's results: {results} (expected two, still in play)")
chats = [r for w, r in t[4] if w == "chat"]
gone = [i for i, c in enumerate(chats) if "Player1 : DESTROY PLAYER" in c]
exits = [i for i, c in enumerate(chats) if "Player3 : EXIT" in c]
if len(exits) != 2 or not gone or exits[1] < gone[0]:
    problems.append(f"Player4 did not see Player3 leave after the host went: {chats}")
# Player2 took over as host.
if ("host", "1") not in t[2]:
    problems.append("Player2 never became host")
for p in problems:
    print(f"check: {p}")
sys.exit(1 if problems else 0)
PY
echo "netlab: invite-relay (${NODES[*]}): ok in $((SECONDS - started)) s"
