#!/usr/bin/env bash
# The home-network lab: network namespaces that stand for an "internet", hosts at public
# addresses on it, and homes, each behind a router that translates addresses the way home
# routers do. Everything it makes lives in namespaces of its own (named after the run), so
# every address, multicast and broadcast stays inside them, and runs side by side never meet.
#
# The internet is one bridge, 10.90.0.0/24. On it:
#   10.90.0.2:3478   a STUN responder (stun_responder.py): a router learns its external address
#   10.90.0.100 + n  the n-th public host (n from 0)
#   10.90.0.10 + n   the n-th home's router, its WAN side
# Every home's LAN is 192.168.1.0/24 (as in most homes): the router at 192.168.1.1, the home's
# hosts at 192.168.1.11, .12, ... A router translates what leaves its LAN to its WAN address
# (nftables masquerade) and lets in only replies to what went out (connection tracking, idle
# UDP mappings dropped after 30 s, 120 s once replies flowed); it does not loop a LAN host's
# packets to its own WAN address back in. Kinds of router:
#   plain    keeps one mapping per local port (the local port is kept when it is free), answers
#            no port-mapping protocol
#   random   a new, random external port for every destination (the hard case), answers none
#   upnp     as plain, and answers UPnP IGD, NAT-PMP and PCP on its LAN (Debian's miniupnpd,
#            which checks its external address through the lab's STUN responder first)
# With LAB_UDP_TIMEOUT=<s> in the environment the routers drop an idle UDP mapping after that
# many seconds instead (four times as many once replies flowed), to show keep-alives at work
# within a short test.
#
# As a command:
#   tests/netlab/lab.sh run [--public NAME]... [--home NAME:KIND[:HOSTS]]... -- COMMAND [ARG]...
# builds the lab, runs COMMAND (outside the namespaces, with the variables below in its
# environment; it enters a node with `ip netns exec "$LAB_NS_<node>" ...`), tears everything
# down whatever happens, and exits with COMMAND's status. A home NAME with HOSTS hosts (default
# 1) has the nodes NAME1, NAME2, ... behind the router node NAME. Variables:
#   LAB_DIR            a folder of the run's own (logs: stun.log, miniupnpd-<home>.log)
#   LAB_NS_<node>      the node's namespace
#   LAB_IP_<node>      its address: a public host's, a LAN host's (192.168.1.x), a router's WAN
#   LAB_LAN_<home>     the router's LAN address (192.168.1.1)
#   LAB_KIND_<home>    plain, random or upnp
#   LAB_STUN           10.90.0.2:3478
#   LAB_NODES          every node's name, space-separated
#
# As a library (bash): `. tests/netlab/lab.sh`, then lab_begin (once), lab_public NAME,
# lab_home NAME KIND [HOSTS], lab_ready, and lab_exec NODE COMMAND... to run something in a
# node; lab_end (the EXIT trap lab_begin sets calls it) ends every process in the namespaces
# and removes them. lab_begin sets the same LAB_* variables (not exported).
#
# Needs root (or CAP_NET_ADMIN), ip, nft and python3, and miniupnpd for an upnp home
# (scripts/install-deps.sh). Where the lab cannot be made it prints one line
# "netlab: SKIPPED: <why>" and exits 77, which CTest counts as skipped.

LAB_SKIP=77
LAB_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lab_skip() {
  echo "netlab: SKIPPED: $*"
  exit "$LAB_SKIP"
}

lab_fail() {
  echo "netlab: $*" >&2
  exit 1
}

LAB_NAMESPACES=()
LAB_NODES=""
LAB_PUBLIC_COUNT=0
LAB_HOME_COUNT=0
LAB_STUN="10.90.0.2:3478"

lab_begin() {
  [ "$(id -u)" -eq 0 ] || lab_skip "needs root for network namespaces"
  local tool
  for tool in ip nft python3; do
    command -v "$tool" >/dev/null || lab_skip "$tool is not installed (scripts/install-deps.sh)"
  done
  # What runs killed before they could tear down left behind: empty namespaces of the lab whose
  # script is gone.
  local old pid
  for old in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^sl[0-9]+r[0-9]+-'); do
    pid="${old#sl}"
    pid="${pid%%r*}"
    if ! kill -0 "$pid" 2>/dev/null && [ -z "$(ip netns pids "$old" 2>/dev/null)" ]; then
      ip netns del "$old" 2>/dev/null || true
    fi
  done
  # Unique per run: the process id and a random part, short enough for interface names.
  LAB_TAG="sl$$r$RANDOM"
  LAB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/sorumedo-netlab.XXXXXX")"
  trap lab_end EXIT
  trap 'exit 130' INT TERM
  LAB_NS_inet="$LAB_TAG-inet"
  ip netns add "$LAB_NS_inet" 2>/dev/null || lab_skip "cannot make network namespaces here"
  LAB_NAMESPACES+=("$LAB_NS_inet")
  ip -n "$LAB_NS_inet" link set lo up
  # A bridge with no address of its own takes the lowest of its ports' and changes it as ports
  # come: a router that had asked for the STUN responder's address before a later port came (an
  # upnp router's miniupnpd asks at once) kept sending to the old one, which the bridge no longer
  # takes for itself, until its neighbour entry went stale (up to 45 s). A fixed address stays.
  ip -n "$LAB_NS_inet" link add br0 address 02:5a:00:00:00:02 type bridge
  ip -n "$LAB_NS_inet" addr add 10.90.0.2/24 dev br0
  ip -n "$LAB_NS_inet" link set br0 up
  ip netns exec "$LAB_NS_inet" python3 "$LAB_HERE/stun_responder.py" 10.90.0.2 3478 \
    </dev/null >"$LAB_DIR/stun.log" 2>&1 &
  disown
}

# Ends every process in the lab's namespaces and removes them; keeps LAB_DIR when
# SORUMEDO_KEEP_NETLAB_DIR=1.
lab_end() {
  local ns pid
  for ns in "${LAB_NAMESPACES[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  done
  for ns in "${LAB_NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  LAB_NAMESPACES=()
  if [ -n "${LAB_DIR:-}" ] && [ -d "$LAB_DIR" ]; then
    if [ "${SORUMEDO_KEEP_NETLAB_DIR:-0}" = 1 ]; then
      echo "netlab: kept $LAB_DIR"
    else
      rm -rf "$LAB_DIR"
    fi
  fi
}

lab_make_ns() {  # variable-suffix namespace
  ip netns add "$2" || lab_fail "cannot make namespace $2"
  LAB_NAMESPACES+=("$2")
  ip -n "$2" link set lo up
  # No IPv6: nothing of the game uses it, and it keeps router solicitations and the like off
  # the links.
  ip netns exec "$2" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  printf -v "LAB_NS_$1" '%s' "$2"
  LAB_NODES="${LAB_NODES:+$LAB_NODES }$1"
}

# A link from namespace $1 (interface $2) to the internet's bridge.
lab_plug_into_internet() {
  local port="p$((${#LAB_NAMESPACES[@]}))"
  ip -n "$LAB_NS_inet" link add "$port" type veth peer name "$2" netns "$1"
  ip -n "$LAB_NS_inet" link set "$port" master br0
  ip -n "$LAB_NS_inet" link set "$port" up
  ip -n "$1" link set "$2" up
}

lab_check_name() {
  [[ "$1" =~ ^[A-Za-z][A-Za-z0-9_]{0,11}$ ]] || lab_fail "bad node name '$1' (a letter, then letters, digits, _; at most 12)"
  case " $LAB_NODES inet " in *" $1 "*) lab_fail "node '$1' exists already (or is the internet's)" ;; esac
}

lab_public() {  # NAME: a host at a public address
  lab_check_name "$1"
  local ns="$LAB_TAG-$1" address="10.90.0.$((100 + LAB_PUBLIC_COUNT))"
  LAB_PUBLIC_COUNT=$((LAB_PUBLIC_COUNT + 1))
  lab_make_ns "$1" "$ns"
  lab_plug_into_internet "$ns" eth0
  ip -n "$ns" addr add "$address/24" dev eth0
  printf -v "LAB_IP_$1" '%s' "$address"
}

lab_home() {  # NAME KIND [HOSTS]
  local home="$1" kind="$2" hosts="${3:-1}" m
  lab_check_name "$home"
  [[ "$hosts" =~ ^[1-8]$ ]] || lab_fail "a home has 1 to 8 hosts, not '$hosts'"
  case "$kind" in
    plain | random) ;;
    upnp) command -v miniupnpd >/dev/null || lab_skip "miniupnpd is not installed (scripts/install-deps.sh)" ;;
    *) lab_fail "router kind '$kind': plain, random or upnp" ;;
  esac
  local router="$LAB_TAG-$home" wan="10.90.0.$((10 + LAB_HOME_COUNT))"
  LAB_HOME_COUNT=$((LAB_HOME_COUNT + 1))
  lab_make_ns "$home" "$router"
  printf -v "LAB_IP_$home" '%s' "$wan"
  printf -v "LAB_LAN_$home" '%s' 192.168.1.1
  printf -v "LAB_KIND_$home" '%s' "$kind"
  lab_plug_into_internet "$router" wan
  ip -n "$router" addr add "$wan/24" dev wan
  ip -n "$router" link add lan address 02:5a:00:00:01:01 type bridge  # fixed, as the internet's
  ip -n "$router" addr add 192.168.1.1/24 dev lan
  ip -n "$router" link set lan up
  ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
  if [ -n "${LAB_UDP_TIMEOUT:-}" ]; then
    [[ "$LAB_UDP_TIMEOUT" =~ ^[1-9][0-9]*$ ]] || lab_fail "LAB_UDP_TIMEOUT must be a number of seconds"
    # The tracking module comes with the first rule that needs it: load it first.
    ip netns exec "$router" nft -f - <<<'table inet lab_ct { chain c { ct state new counter; }; }'
    ip netns exec "$router" nft delete table inet lab_ct
    ip netns exec "$router" sysctl -qw "net.netfilter.nf_conntrack_udp_timeout=$LAB_UDP_TIMEOUT" \
      "net.netfilter.nf_conntrack_udp_timeout_stream=$((4 * LAB_UDP_TIMEOUT))" ||
      lab_fail "cannot set the routers' UDP timeouts"
  fi
  for m in $(seq "$hosts"); do
    local node="$home$m" ns="$LAB_TAG-$home$m"
    lab_make_ns "$node" "$ns"
    ip -n "$router" link add "h$m" type veth peer name eth0 netns "$ns"
    ip -n "$router" link set "h$m" master lan
    ip -n "$router" link set "h$m" up
    ip -n "$ns" addr add "192.168.1.$((10 + m))/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" route add default via 192.168.1.1
    printf -v "LAB_IP_$node" '%s' "192.168.1.$((10 + m))"
  done
  local masquerade="masquerade"
  [ "$kind" = random ] && masquerade="masquerade fully-random"
  # The chains miniupnpd fills (its default table and chain names) are there on every router;
  # only an upnp router runs it.
  ip netns exec "$router" nft -f - <<EOF || lab_fail "nft refused the router's rules"
table inet filter {
  chain input {
    type filter hook input priority 0; policy drop;
    iif lo accept
    ct state established,related accept
    iifname "lan" accept
  }
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan" oifname "wan" accept
    # Between two hosts of the home: bridged, but seen here where the kernel's bridge
    # filtering (br_netfilter) is loaded.
    iifname "lan" oifname "lan" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "wan" $masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
EOF
  if [ "$kind" = upnp ]; then
    local conf="$LAB_DIR/miniupnpd-$home.conf"
    cat >"$conf" <<EOF
ext_ifname=wan
listening_ip=lan
http_port=0
enable_natpmp=yes
enable_upnp=yes
ipv6_disable=yes
ext_perform_stun=yes
ext_stun_host=10.90.0.2
ext_stun_port=3478
secure_mode=yes
system_uptime=no
notify_interval=30
min_lifetime=120
max_lifetime=86400
lease_file=$LAB_DIR/miniupnpd-$home.leases
uuid=$(cat /proc/sys/kernel/random/uuid)
allow 1024-65535 192.168.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
    ip netns exec "$router" miniupnpd -d -f "$conf" -P "$LAB_DIR/miniupnpd-$home.pid" \
      </dev/null >"$LAB_DIR/miniupnpd-$home.log" 2>&1 &
    disown
  fi
}

lab_exec() {  # NODE COMMAND...
  local var="LAB_NS_$1"
  [ -n "${!var:-}" ] || lab_fail "no node '$1'"
  shift
  ip netns exec "${!var}" "$@"
}

# Waits until every host reaches the STUN responder and every upnp router's miniupnpd has
# its external address.
lab_ready() {
  local node var tries
  for node in $LAB_NODES; do
    var="LAB_KIND_$node"
    [ -n "${!var:-}" ] && continue  # a router
    tries=0
    until lab_exec "$node" python3 - <<'EOF' 2>/dev/null
import socket, struct, os
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
s.sendto(struct.pack("!HHI", 1, 0, 0x2112A442) + os.urandom(12), ("10.90.0.2", 3478))
s.recvfrom(2048)
EOF
    do
      tries=$((tries + 1))
      # A loaded machine may take some seconds to start everything (a router that kept a stale
      # address for the internet's bridge used to take up to 45 s: the bridges' addresses are
      # fixed now): up to 30 s, then what its router holds is shown.
      if [ "$tries" -ge 60 ]; then
        local home="${node%[0-9]}"
        lab_exec "$home" nft list ruleset >&2 2>/dev/null || true
        tail -n 5 "$LAB_DIR/miniupnpd-$home.log" >&2 2>/dev/null || true
        lab_fail "$node does not reach the internet"
      fi
    done
  done
  for node in $LAB_NODES; do
    var="LAB_KIND_$node"
    [ "${!var:-}" = upnp ] || continue
    tries=0
    until grep -q "Port forwarding is now enabled" "$LAB_DIR/miniupnpd-$node.log" 2>/dev/null &&
      grep -q "Listening for NAT-PMP/PCP" "$LAB_DIR/miniupnpd-$node.log" 2>/dev/null; do
      tries=$((tries + 1))
      [ "$tries" -lt 100 ] || { cat "$LAB_DIR/miniupnpd-$node.log" >&2; lab_fail "miniupnpd of $node did not start"; }
      sleep 0.1
    done
  done
}

lab_run() {
  local spec name kind hosts
  lab_begin
  while [ $# -gt 0 ]; do
    case "$1" in
      --public)
        lab_public "$2"
        shift 2
        ;;
      --home)
        IFS=: read -r name kind hosts <<<"$2"
        lab_home "$name" "$kind" "${hosts:-1}"
        shift 2
        ;;
      --)
        shift
        break
        ;;
      *) lab_fail "usage: lab.sh run [--public NAME]... [--home NAME:KIND[:HOSTS]]... -- COMMAND..." ;;
    esac
  done
  [ $# -gt 0 ] || lab_fail "no command to run"
  lab_ready
  export LAB_DIR LAB_STUN LAB_NODES
  local node var
  for node in $LAB_NODES inet; do
    for var in LAB_NS_$node LAB_IP_$node LAB_LAN_$node LAB_KIND_$node; do
      [ -n "${!var:-}" ] && export "${var?}"
    done
  done
  local status=0
  "$@" || status=$?
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    run)
      shift
      lab_run "$@"
      ;;
    *)
      echo "usage: $0 run [--public NAME]... [--home NAME:KIND[:HOSTS]]... -- COMMAND [ARG]..." >&2
      exit 64
      ;;
  esac
fi
