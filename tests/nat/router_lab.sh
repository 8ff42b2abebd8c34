#!/usr/bin/env bash
# The port mapping against Debian's miniupnpd in the home-network lab (tests/netlab/lab.sh): a
# home behind a router that translates addresses and answers UPnP IGD, NAT-PMP and PCP.
# test_nat's RouterLab cases run in the home and ask its router; every datagram, the router's
# multicast included, stays inside the lab's namespaces.
#   router_lab.sh BUILD_DIR SOURCE_DIR        exit 77 (skipped) where the lab cannot be made
set -euo pipefail
build=$1
source_dir=$2
exec "$source_dir/tests/netlab/lab.sh" run --home home:upnp -- bash -c '
  status=0
  SORUMEDO_ROUTER_LAB=1 SORUMEDO_LAB_GATEWAY=$LAB_LAN_home SORUMEDO_LAB_EXTERNAL=$LAB_IP_home \
    SORUMEDO_LAB_ROUTER_NS=$LAB_NS_home SORUMEDO_LAB_INTERNET_NS=$LAB_NS_inet \
    ip netns exec "$LAB_NS_home1" "$1/tests/nat/test_nat" --gtest_filter="*RouterLab.*" ||
    status=$?
  [ "$status" -eq 0 ] || cat "$LAB_DIR/miniupnpd-home.log"
  exit "$status"' router_lab "$build"
