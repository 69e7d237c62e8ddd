#!/usr/bin/env bash
# The Debian package: built from the tree, its contents and dependencies,
# then (as root) installed with dpkg -i, used from /usr, and removed, with
# nothing of it left behind.
# usage: deb_package_test.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) after the archive checks where it cannot install: not
# root, or the package or one of its files is on the system already.
set -euo pipefail
source_dir=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package" "$work/build" | tail -n 1)
echo "package: $deb"
rm -rf "$work/contents" "$work/control"
dpkg-deb -x "$deb" "$work/contents"
dpkg-deb -e "$deb" "$work/control"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
mapfile -t files < <(cd "$work/contents" && find . ! -type d | sed 's/^\.//' | sort)

# Contents: the system's layout, every deliverable, nothing else.
expected=(
  /usr/bin/fontpick /usr/bin/kavrinpack /usr/bin/pixbake /usr/bin/ralvex /usr/bin/streaminfo
  /usr/include/kavrin.h /usr/include/kavrin/stream_writer.hpp /usr/include/lumen.h
  /usr/include/lumen-upnp.h
  "$libdir/pkgconfig/kavrin.pc" "$libdir/pkgconfig/lumen.pc" "$libdir/pkgconfig/lumenupnp.pc"
  "$libdir/girepository-1.0/Lumen-0.typelib" "$libdir/girepository-1.0/LumenUPnP-0.typelib"
  /usr/share/gir-1.0/Lumen-0.gir /usr/share/gir-1.0/LumenUPnP-0.gir
  /usr/share/man/man1/ralvex.1.gz /usr/share/man/man3/liblumenupnp.3.gz
  /usr/share/doc/vennic-suite/copyright /usr/share/doc/vennic-suite/changelog.gz
  /usr/share/doc/vennic-suite/examples/lumen-browse.py
)
for library in libkavrin liblumen liblumenupnp; do
  expected+=("$libdir/$library.so" "$libdir/$library.so.0" "$libdir/$library.so.0.2.0")
done
for path in "${expected[@]}"; do
  printf '%s\n' "${files[@]}" | grep -xF "$path" >/dev/null || fail "not in the package: $path"
done
printf '%s\n' "${files[@]}" | grep -v '^/usr/' && fail "files outside /usr"

# Installed in the system's directories, nothing needs a search path.
elf=()
for path in "${files[@]}"; do
  [ -L "$work/contents$path" ] && continue
  [ "$(head -c 4 "$work/contents$path" | od -An -c | tr -d ' ')" = '177ELF' ] && elf+=("$path")
done
[ "${#elf[@]}" -eq 8 ] || fail "expected 8 ELF files, found ${#elf[@]}"
for path in "${elf[@]}"; do
  readelf -d "$work/contents$path" | grep -E 'RPATH|RUNPATH' >/dev/null && fail "search path left in $path"
done

# Every library the files link, but ours, is a dependency of the package.
depends=$(dpkg-deb -f "$deb" Depends)
ours='^(libkavrin|liblumen|liblumenupnp)\.so\.0$'
# (Every reader in a pipeline here reads to the end: with pipefail, one that
# stops early would fail the writer with SIGPIPE.)
for needed in $(for p in "${elf[@]}"; do readelf -d "$work/contents$p"; done |
                sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort -u); do
  [[ $needed =~ $ours ]] && continue
  resolved=$(ldconfig -p | awk -v lib="$needed" '$1 == lib && /x86-64/ && !path {path = $NF} END {print path}')
  # dpkg knows a file by the path its package gave, /lib or /usr/lib.
  owner=$( (dpkg -S "$resolved" || dpkg -S "$(realpath "$resolved")") 2>/dev/null | awk -F: 'NR == 1 {print $1}')
  [ -n "$owner" ] || { fail "no package owns $needed"; continue; }
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "$needed comes from $owner, which is not in Depends: $depends"
done
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"
for library in libkavrin liblumen liblumenupnp; do
  grep -q "^$library 0 vennic-suite " "$work/control/shlibs" || fail "$library not in shlibs"
done

# Ends before installing: skipped, unless the archive checks failed.
stop_before_install() {
  echo "$1" >&2
  [ "$failures" -eq 0 ] && exit 77
  exit 1
}
[ "$(id -u)" -eq 0 ] || stop_before_install "not root: the package is not installed"
dpkg-query -W vennic-suite >/dev/null 2>&1 &&
  stop_before_install "vennic-suite is installed on this system already: not touching it"
for path in "${files[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] &&
    stop_before_install "$path exists on this system already: not installing over it"
done

# The real thing: dpkg -i, use, dpkg -r.
trap 'dpkg -P vennic-suite >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Status}' vennic-suite)" = "install ok installed" ] || fail "not installed"
dpkg --verify vennic-suite || fail "installed files differ from the package"
ldconfig -p | grep 'libkavrin.so.0 ' >/dev/null || fail "the loader's cache lacks libkavrin.so.0"

env -u LD_LIBRARY_PATH /usr/bin/ralvex -h | grep '^kavrin recode' >/dev/null || fail "ralvex -h"
env -u LD_LIBRARY_PATH /usr/bin/streaminfo "$source_dir/samples/desktop.kavrin" |
  grep 'frame width      : 640' >/dev/null || fail "streaminfo"
[ "$(/usr/bin/pixbake || true)" = "usage: pixbake graphic.png > graphic.c" ] || fail "pixbake usage"
(/usr/bin/kavrinpack 2>&1 || true) | grep '^usage: kavrinpack' >/dev/null || fail "kavrinpack usage"
[ "$(man -w ralvex)" = /usr/share/man/man1/ralvex.1.gz ] || fail "man ralvex"
# A function's name leads to the library's page.
[ "$(man -w lumen_upnp_search)" = /usr/share/man/man3/liblumenupnp.3.gz ] || fail "man lumen_upnp_search"

# A consumer built with the system's pkg-config search path alone.
cc -Wall -Werror -o "$work/lumen_consumer" "$here/consumers/lumen_consumer.c" \
  $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs lumen) || fail "consumer does not build"
env -u LD_LIBRARY_PATH "$work/lumen_consumer" || fail "consumer does not run"

if /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  env -u GI_TYPELIB_PATH -u LD_LIBRARY_PATH /usr/bin/python3 -c '
import gi
gi.require_version("Lumen", "0")
gi.require_version("LumenUPnP", "0")
from gi.repository import Lumen, LumenUPnP
assert Lumen.BackendInfo.new_full("h", None, None, None, 1).props.port == 1
assert LumenUPnP.UPnP.__gtype__.name == "LumenUPnP"
' || fail "introspection data does not load from the system"
fi

dpkg -r vennic-suite >/dev/null
for path in "${files[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] && fail "left after removal: $path"
done
ldconfig -p | grep 'libkavrin.so.0 ' >/dev/null && fail "the loader's cache still has libkavrin.so.0"
dpkg -P vennic-suite >/dev/null
dpkg-query -W -f='${Status}' vennic-suite 2>/dev/null | grep ' installed$' >/dev/null && fail "still installed"

[ "$failures" -eq 0 ] || exit 1
echo "installed, used and removed cleanly"
