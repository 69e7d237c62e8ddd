#!/usr/bin/env bash
# Runs a command inside a private network namespace, so that nothing the
# UPnP SDK sends reaches the host's interfaces. The namespace has loopback
# and a bridge br0 holding 192.0.2.1/24 (TEST-NET-1) with multicast routed
# onto it; netns-peer.sh puts further hosts on that bridge.
# With --resolver-here, the namespace also gets a mount namespace of its own
# whose /etc/resolv.conf names 127.0.0.1, so that a test can play the
# resolver there.
# usage: netns-run.sh [--loopback-only] [--resolver-here] COMMAND [ARG...]
# Exits 77 (skipped) where namespaces cannot be made, or 1 when CI is set in
# the environment: CI must not pass without exercising the library.
set -euo pipefail
network=bridge
if [ "${1:-}" = "--loopback-only" ]; then
  network=loopback
  shift
fi
resolver=host
if [ "${1:-}" = "--resolver-here" ]; then
  resolver=here
  shift
fi
if ! unshare -n true 2>/dev/null; then
  if [ -n "${CI:-}" ]; then
    echo "netns-run: cannot create a network namespace here (needs root), and CI is set" >&2
    exit 1
  fi
  echo "netns-run: cannot create a network namespace here (needs root); skipping" >&2
  exit 77
fi
namespaces=(-n)
[ "$resolver" = here ] && namespaces+=(-m)
exec unshare "${namespaces[@]}" bash -c '
  set -e
  # Mounts made here stay in this namespace. Without a resolv.conf (or with
  # a dangling link) the C library asks 127.0.0.1 anyway.
  if [ "$1" = here ] && [ -e /etc/resolv.conf ]; then
    conf=$(mktemp)
    echo "nameserver 127.0.0.1" >"$conf"
    mount --bind "$conf" /etc/resolv.conf
    rm "$conf"
  fi
  shift
  ip link set lo up
  if [ "$0" = bridge ]; then
    # A bridge takes the lowest address of its ports unless given one: when
    # a peer left, the address would change and cut the others off until
    # their ARP entries expired.
    ip link add br0 address 02:00:00:00:02:01 type bridge mcast_snooping 0
    # A first port gives the bridge a carrier.
    ip link add veth0 type veth peer name veth1
    ip link set veth0 master br0
    ip addr add 192.0.2.1/24 dev br0
    ip link set veth0 up
    ip link set veth1 up
    ip link set br0 up
    ip route add 224.0.0.0/4 dev br0
    # The library starts discovery once the LAN'"'"'s addresses have passed
    # their duplicate check (about two seconds): the command starts then.
    for _ in $(seq 200); do ip -6 addr show tentative | grep -q inet6 || break; sleep 0.05; done
  fi
  exec "$@"
' "$network" "$resolver" "$@"
