#!/usr/bin/env bash
# The port mapping against Debian's miniupnpd, in network namespaces this script makes and
# removes: a home (LAN) behind a router that translates addresses (nftables masquerade) and
# runs miniupnpd (UPnP IGD, NAT-PMP, PCP), and an "internet" beside it with a STUN responder
# (miniupnpd maps only once it has checked its external address by STUN). test_nat's
# RouterLab tests run in the home and ask the router; every datagram, the routers' multicast
# included, stays inside these namespaces.
#   router_lab.sh BUILD_DIR SOURCE_DIR        exit 77 (skipped) where namespaces cannot be made
set -euo pipefail
build=$1
source_dir=$2
skip() { echo "router lab skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
for tool in ip nft miniupnpd python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "needs $tool"
done

tag=nm$$
lan=$tag-lan rtr=$tag-rtr wan=$tag-wan
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in "$lan" "$rtr" "$wan"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for ns in "$lan" "$rtr" "$wan"; do
  ip netns add "$ns" || skip "cannot make network namespaces here"
  ip -n "$ns" link set lo up
done
# Both links are made inside the namespaces: nothing appears on this machine's own network.
ip -n "$lan" link add l0 type veth peer name l1 netns "$rtr"
ip -n "$rtr" link add w0 type veth peer name w1 netns "$wan"
ip -n "$lan" addr add 192.168.77.2/24 dev l0
ip -n "$rtr" addr add 192.168.77.1/24 dev l1
ip -n "$rtr" addr add 10.77.0.2/24 dev w0
ip -n "$wan" addr add 10.77.0.1/24 dev w1
ip -n "$lan" link set l0 up
ip -n "$rtr" link set l1 up
ip -n "$rtr" link set w0 up
ip -n "$wan" link set w1 up
ip -n "$lan" route add default via 192.168.77.1
ip netns exec "$rtr" sysctl -qw net.ipv4.ip_forward=1
# A home router: replies and what the LAN sends go through, the rest only where miniupnpd
# opened it; everything leaving for the internet is translated.
ip netns exec "$rtr" nft -f - <<'NFT'
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "l1" accept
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
    oifname "w0" masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
NFT

ip netns exec "$wan" python3 "$source_dir/tests/nat/stun_responder.py" 10.77.0.1 3478 \
  >"$work/stun.log" 2>&1 &
pids+=($!)
cat >"$work/miniupnpd.conf" <<CONF
ext_ifname=w0
listening_ip=l1
http_port=0
enable_natpmp=yes
enable_upnp=yes
ext_perform_stun=yes
ext_stun_host=10.77.0.1
ext_stun_port=3478
secure_mode=yes
system_uptime=yes
min_lifetime=120
max_lifetime=86400
lease_file=$work/leases
uuid=8c4b9f3e-1d2a-4e5b-9c6d-7e8f90a1b2c3
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
ip netns exec "$rtr" miniupnpd -f "$work/miniupnpd.conf" -d -4 -P "$work/miniupnpd.pid" \
  >"$work/miniupnpd.log" 2>&1 &
pids+=($!)
# Ready once its SSDP and NAT-PMP sockets are up.
for _ in $(seq 100); do
  ip netns exec "$rtr" ss -uln 2>/dev/null | grep -q ':5351 ' && break
  sleep 0.1
done

status=0
SORUMEDO_ROUTER_LAB=1 SORUMEDO_LAB_GATEWAY=192.168.77.1 SORUMEDO_LAB_EXTERNAL=10.77.0.2 \
  SORUMEDO_LAB_ROUTER_NS=$rtr SORUMEDO_LAB_INTERNET_NS=$wan SORUMEDO_LAB_INTERNET=10.77.0.1 \
  ip netns exec "$lan" "$build/tests/nat/test_nat" --gtest_filter='*RouterLab.*' || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- miniupnpd"; cat "$work/miniupnpd.log"
  echo "--- stun"; cat "$work/stun.log"
fi
exit "$status"
