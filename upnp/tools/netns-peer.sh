#!/usr/bin/env bash
# Runs a command as another host on the bridge of netns-run.sh: in a
# namespace of its own, holding 192.0.2.N/24. Two processes of the UPnP SDK
# cannot share one address, so each backend device runs this way.
# usage: netns-peer.sh N COMMAND [ARG...]   (N from 2 to 254; run inside netns-run.sh)
set -euo pipefail
n=$1
shift
outside=peer${n}a inside=peer${n}b
ip link add "$outside" type veth peer name "$inside"
ip link set "$outside" master br0
ip link set "$outside" up
# The child says when its namespace exists, waits for its end of the pair
# to arrive, then sets it up.
sync_dir=$(mktemp -d)
trap 'rm -rf "$sync_dir"' EXIT
mkfifo "$sync_dir/ready"
exec 3<&0
unshare -n bash -c '
  echo >"$2"
  for _ in $(seq 500); do ip link show "$0" >/dev/null 2>&1 && break; sleep 0.01; done
  ip link set lo up
  ip addr add "192.0.2.$1/24" dev "$0"
  ip link set "$0" up
  ip route add 224.0.0.0/4 dev "$0"
  shift 2
  exec "$@"
' "$inside" "$n" "$sync_dir/ready" "$@" <&3 &
child=$!
read -r _ <"$sync_dir/ready"
ip link set "$inside" netns "$child"
status=0
wait "$child" || status=$?
ip link del "$outside" 2>/dev/null || true
exit "$status"
