#!/usr/bin/env bash
# The Python example, through the introspection data, against a backend
# device on the private test network: it prints the backend's properties
# when the device appears and again when it says byebye.
# usage: python_example_test.sh EXAMPLE TYPELIB_DIR... -- LIBRARY_DIR DEVICE PEER_SCRIPT
# Run inside netns-run.sh.
set -euo pipefail
example=$1
shift
typelibs=
while [ "$1" != -- ]; do typelibs=${typelibs:+$typelibs:}$1; shift; done
shift
libraries=$1 device=$2 peer=$3

work=$(mktemp -d)
trap 'kill "$browser" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/web"
mkfifo "$work/device-input"

GI_TYPELIB_PATH=$typelibs LD_LIBRARY_PATH=$libraries /usr/bin/python3 "$example" >"$work/out" 2>"$work/err" &
browser=$!

# The device stays up until its input closes.
"$peer" 2 "$device" "$work/web" uuid:python-example urn:tamsel-vennic-org:service:Backend:1 \
  192.0.2.2 demo "Demo backend" <"$work/device-input" >"$work/device-out" &
exec 3>"$work/device-input"

wait_for() {
  for _ in $(seq 150); do
    grep -q "^$1 " "$work/out" && return 0
    kill -0 "$browser" 2>/dev/null || break
    sleep 0.1
  done
  echo "no '$1' line from the example; it printed:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
}

wait_for found
# The example searches as it starts, and a device may delay its answers by
# up to the search's MX of 5 s. One arriving between the byebye's copies
# would announce the device again, so the byebye waits for them all.
sleep 6
exec 3>&-
wait_for lost
kill -TERM "$browser"
wait "$browser"

mapfile -t lines <"$work/out"
backend='host=192.0.2.2 username=demo name=Demo backend port=[0-9]+'
if [ "${#lines[@]}" -ne 2 ] || ! [[ ${lines[0]} =~ ^found\ $backend$ ]] ||
   ! [[ ${lines[1]} =~ ^lost\ $backend$ ]]; then
  echo "unexpected output:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
echo "the example saw the backend come and go: ${lines[0]}"
