#!/usr/bin/env bash
# Joining by the invite code alone across the home-network lab (tests/netlab/lab.sh): the host
# sits behind a router that answers UPnP, NAT-PMP and PCP, so it maps its port and hands out a
# code naming the router's address and the mapped port. A player at a public address and one
# behind a plain translating router join by that code alone (no session name, no address); one
# with the code of another session (the same address and port, another secret) is refused.
#   invite_lab.sh BUILD_DIR SOURCE_DIR        exit 77 (skipped) where the lab cannot be made
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
SOURCE="$(cd "$2" && pwd)"
GAME="$BUILD/sorumedo"
LOBBY="$BUILD/tools/lobby/lobby"
[ -x "$GAME" ] && [ -x "$LOBBY" ] || { echo "invite lab: build first ($GAME)"; exit 1; }

. "$SOURCE/tests/netlab/lab.sh"
lab_begin
lab_public pub1
lab_public pub2
lab_home upnp upnp
lab_home plain plain
lab_ready

dir="$LAB_DIR/invite"
mkdir -p "$dir"
printf 'timeout 60000\nwait scene 70\nwait players 3\nwait 3000\nquit\n' >"$dir/script1.txt"
printf 'timeout 60000\nwait scene 70\nwait players 3\nwait 1000\nquit\n' >"$dir/script2.txt"
cp "$dir/script2.txt" "$dir/script3.txt"
cp "$dir/script2.txt" "$dir/script4.txt"

PIDS=()
start_copy() {  # number node lobby-arguments...
  local n="$1" node="$2"
  shift 2
  mkdir -p "$dir/home$n"
  # The lab's copies map on their routers: SORUMEDO_PORT_MAPPING is not passed on.
  lab_exec "$node" env -u SORUMEDO_DISCOVERY_PORT -u SORUMEDO_PORT_MAPPING \
    -u SORUMEDO_INVITE_ADDRESS HOME="$dir/home$n" \
    XDG_CONFIG_HOME="$dir/home$n/config" XDG_STATE_HOME="$dir/home$n/state" \
    XDG_DATA_HOME="$dir/home$n/data" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$LOBBY" --program "$GAME" "$@" --players "Player$n" --timeout 90 \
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

fail() {
  echo "invite lab: $*"
  for n in 1 2 3 4; do
    echo "--- lobby $n"; tail -n 8 "$dir/lobby$n.log" 2>/dev/null || true
    echo "--- trace $n"; grep -v " input \| note " "$dir/trace$n.txt" 2>/dev/null | tail -n 12 || true
  done
  exit 1
}

start_copy 1 upnp1 --create --provider internet --session "lab$$"
wait_for "$dir/trace1.txt" " invite " 40 || fail "the host handed out no code"
code=$(sed -n 's/.* invite \([0-9A-Z-]*\).*/\1/p' "$dir/trace1.txt" | head -n 1)
grep -q " invite $code unreachable" "$dir/trace1.txt" && fail "the host's router gave no mapping"
python3 - "$code" "$LAB_IP_upnp" <<'PY' || fail "the code $code does not name the router"
import socket, sys
symbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
bits = "".join(format(symbols.index(c), "05b") for c in sys.argv[1].replace("-", "")[:15])
ip = socket.inet_ntoa(int(bits[:32], 2).to_bytes(4, "big"))
sys.exit(0 if ip == sys.argv[2] else 1)
PY
# The same address and port with another secret (the last data symbol changed, the check
# made again by the game's own reader: the lobby refuses codes that do not read).
wrong=$(python3 - "$code" <<'PY'
import sys
symbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
def mul(a, b):
    p = 0
    for bit in range(5):
        if (b >> bit) & 1: p ^= a
        a <<= 1
        if a & 0x20: a ^= 0x25
    return p
v = [symbols.index(c) for c in sys.argv[1].replace("-", "")]
v[14] ^= 1
s, power = 0, 1
for i in range(15):
    power = mul(power, 2)
    s ^= mul(v[i], power)
v[15] = s
t = "".join(symbols[x] for x in v)
print("-".join(t[i:i + 4] for i in range(0, 16, 4)))
PY
)
wait_for "$dir/trace1.txt" "scene 70" 30 || fail "the host did not open its waiting room"
start_copy 2 pub1 --invite "$code" --join-wait 20000
wait_for "$dir/trace1.txt" "Player2 : ADD PLAYER" 40 || fail "Player2 did not join by the code"
start_copy 3 plain1 --invite "$code" --join-wait 20000
start_copy 4 pub2 --invite "$wrong" --join-wait 3000
status4=0
wait "${PIDS[4]}" || status4=$?
for n in 1 2 3; do
  status=0
  wait "${PIDS[$n]}" || status=$?
  [ "$status" -eq 0 ] || fail "lobby $n ended with $status"
done
[ "$status4" -ne 0 ] || fail "the code of another session was let in"
grep -q "Player4" "$dir/trace1.txt" && fail "the host took Player4"
grep -q "Player3 : ADD PLAYER" "$dir/trace1.txt" || fail "Player3 did not join by the code"
echo "invite lab: the code $code let in a public player and one behind a plain router;" \
  "the code $wrong was refused"
