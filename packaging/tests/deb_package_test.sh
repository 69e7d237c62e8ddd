#!/usr/bin/env bash
# The Debian packages: built from the Debian source package in a clean copy
# of the tree, their contents, dependencies, symbols and lintian's verdict,
# then (as root) installed with dpkg -i, used from /usr by the autopkgtest,
# and removed, with nothing of them left behind. The suite's own tests are
# left out of that build (nocheck): they run beside it.
# usage: deb_package_test.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) after the archive checks where it cannot install: not
# root, or a package or one of its files is on the system already.
set -euo pipefail
source_dir=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mapfile -t debs < <(DEB_BUILD_OPTIONS=nocheck "$source_dir/scripts/package" "$work/build" | grep '\.deb$')
printf 'package: %s\n' "${debs[@]}"
mapfile -t packages < <(sed -n 's/^Package: //p' "$source_dir/debian/control")
[ "${#debs[@]}" -eq "${#packages[@]}" ] || fail "expected ${#packages[@]} packages, got ${#debs[@]}"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
rm -rf "$work/contents" "$work/control" "$work/autopkgtest"
mkdir -p "$work/contents" "$work/control" "$work/autopkgtest"
declare -A deb_of owner_of
files=()
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  deb_of[$package]=$deb
  dpkg-deb -x "$deb" "$work/contents/$package"
  dpkg-deb -e "$deb" "$work/control/$package"
  while read -r path; do
    owner_of[$path]=$package
    files+=("$path")
  done < <(cd "$work/contents/$package" && find . ! -type d | sed 's/^\.//' | sort)
done
for package in "${packages[@]}"; do
  [ -n "${deb_of[$package]:-}" ] || fail "no package $package"
done

# Contents: the system's layout, every deliverable in the package Debian
# would put it in, nothing else.
expect() { # PACKAGE PATH...
  local package=$1 path
  shift
  for path in "$@"; do
    [ "${owner_of[$path]:-}" = "$package" ] || fail "$path is not in $package (but in '${owner_of[$path]:-}')"
  done
}
expect vennic-suite /usr/bin/fontpick /usr/bin/kavrinpack /usr/bin/pixbake /usr/bin/ralvex /usr/bin/streaminfo \
  /usr/share/man/man1/ralvex.1.gz /usr/share/doc/vennic-suite/examples/lumen-browse.py
expect vennic-suite-dev /usr/include/kavrin.h /usr/include/kavrin/stream_writer.hpp /usr/include/lumen.h \
  /usr/include/lumen-upnp.h "$libdir/pkgconfig/kavrin.pc" "$libdir/pkgconfig/lumen.pc" \
  "$libdir/pkgconfig/lumenupnp.pc" /usr/share/gir-1.0/Lumen-0.gir /usr/share/gir-1.0/LumenUPnP-0.gir \
  /usr/share/man/man3/liblumenupnp.3.gz /usr/share/man/man3/liblumen.3.gz /usr/share/man/man3/libkavrin.3.gz \
  /usr/share/man/man3/lumen_backend_info_new_full.3.gz /usr/share/man/man3/KavrinStreamDecodeFrame.3.gz \
  /usr/share/man/man3/lumen_upnp_marshal_VOID__INT_STRING.3.gz
expect liblumen0 "$libdir/girepository-1.0/Lumen-0.typelib"
expect liblumenupnp0 "$libdir/girepository-1.0/LumenUPnP-0.typelib"
for library in libkavrin liblumen liblumenupnp; do
  expect "${library}0" "$libdir/$library.so.0" "$libdir/$library.so.0.2.0"
  expect vennic-suite-dev "$libdir/$library.so"
done
for package in "${packages[@]}"; do
  expect "$package" "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz"
done
printf '%s\n' "${files[@]}" | grep -v '^/usr/' && fail "files outside /usr"
[ "$(printf '%s\n' "${files[@]}" | sort | uniq -d)" = "" ] || fail "files in two packages"

# Installed in the system's directories, nothing needs a search path.
elf=()
for path in "${files[@]}"; do
  file=$work/contents/${owner_of[$path]}$path
  [ -L "$file" ] && continue
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && elf+=("$path")
done
[ "${#elf[@]}" -eq 8 ] || fail "expected 8 ELF files, found ${#elf[@]}"
for path in "${elf[@]}"; do
  dynamic=$(readelf -d "$work/contents/${owner_of[$path]}$path")
  grep -E 'RPATH|RUNPATH' <<<"$dynamic" >/dev/null && fail "search path left in $path"
  grep -E '\(FLAGS(_1)?\).*(BIND_NOW|NOW)' <<<"$dynamic" >/dev/null || fail "$path is not linked for immediate binding"
done

# Every library a package's files link is a dependency of that package:
# ours by their packages, the rest by the system's.
# (Every reader in a pipeline here reads to the end: with pipefail, one that
# stops early would fail the writer with SIGPIPE.)
for package in "${packages[@]}"; do
  depends=$(dpkg-deb -f "${deb_of[$package]}" Depends)
  for needed in $(for p in "${elf[@]}"; do
                    [ "${owner_of[$p]}" = "$package" ] && readelf -d "$work/contents/$package$p"
                  done | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort -u); do
    if [[ $needed =~ ^(libkavrin|liblumen|liblumenupnp)\.so\.0$ ]]; then
      owner=${BASH_REMATCH[1]}0
    else
      resolved=$(ldconfig -p | awk -v lib="$needed" '$1 == lib && /x86-64/ && !path {path = $NF} END {print path}')
      # dpkg knows a file by the path its package gave, /lib or /usr/lib.
      owner=$( (dpkg -S "$resolved" || dpkg -S "$(realpath "$resolved")") 2>/dev/null | awk -F: 'NR == 1 {print $1}')
    fi
    [ -n "$owner" ] || { fail "no package owns $needed"; continue; }
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "$needed of $package comes from $owner, which is not in Depends: $depends"
  done
done
dev_depends=$(dpkg-deb -f "${deb_of[vennic-suite-dev]}" Depends)
for needed in libkavrin0 liblumen0 liblumenupnp0 libglib2.0-dev; do
  [[ ", $dev_depends," == *", $needed"[\ ,]* ]] || fail "vennic-suite-dev does not depend on $needed"
done
for library in libkavrin liblumen liblumenupnp; do
  control=$work/control/${library}0
  grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "no ldconfig trigger in ${library}0"
  grep -q "^$library 0 ${library}0 " "$control/shlibs" || fail "$library not in the shlibs of ${library}0"
  [ -e "$control/postinst" ] || [ -e "$control/postrm" ] && fail "${library}0 runs ldconfig beside its trigger"
  # Every exported symbol, under the library's version node.
  node=$(tr '[:lower:]' '[:upper:]' <<<"${library#lib}")_0
  [ "$(grep -c "@$node " "$control/symbols")" -eq "$(grep -c . "$here/exported-symbols/$library.txt")" ] ||
    fail "the symbols file of ${library}0 does not list every export"
  [ "$(dpkg-deb -f "${deb_of[${library}0]}" Multi-Arch)" = same ] || fail "${library}0 is not Multi-Arch: same"
done
# (dpkg leaves the field out where the package has the source's name.)
for package in "${packages[@]}"; do
  [ "$(dpkg-deb -f "${deb_of[$package]}" Source)" = vennic-suite ] || [ "$package" = vennic-suite ] ||
    fail "$package names no source package"
done
[[ $(dpkg-deb -f "${deb_of[vennic-suite]}" Recommends) == *gir1.2-lumenupnp-0* ]] ||
  fail "the Python example's typelib is not recommended"
if command -v lintian >/dev/null; then
  # The source package and every binary one, as the upload lists them.
  lintian --fail-on error,warning "$work/build"/vennic-suite_*.changes || fail "lintian"
fi

# Ends before installing: skipped, unless the archive checks failed.
stop_before_install() {
  echo "$1" >&2
  [ "$failures" -eq 0 ] && exit 77
  exit 1
}
[ "$(id -u)" -eq 0 ] || stop_before_install "not root: the packages are not installed"
for package in "${packages[@]}"; do
  dpkg-query -W "$package" >/dev/null 2>&1 &&
    stop_before_install "$package is installed on this system already: not touching it"
done
for path in "${files[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] &&
    stop_before_install "$path exists on this system already: not installing over it"
done

# The real thing: dpkg -i, use, dpkg -r.
trap 'dpkg -P "${packages[@]}" >/dev/null 2>&1 || true' EXIT
dpkg -i "${debs[@]}" >/dev/null
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$package")" = "install ok installed" ] || fail "$package not installed"
  dpkg --verify "$package" || fail "installed files of $package differ from the package"
done
ldconfig -p | grep 'libkavrin.so.0 ' >/dev/null || fail "the loader's cache lacks libkavrin.so.0"

(cd "$source_dir" && AUTOPKGTEST_TMP=$work/autopkgtest debian/tests/installed-suite) || fail "autopkgtest"

dpkg -r "${packages[@]}" >/dev/null
for path in "${files[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] && fail "left after removal: $path"
done
ldconfig -p | grep 'libkavrin.so.0 ' >/dev/null && fail "the loader's cache still has libkavrin.so.0"
dpkg -P "${packages[@]}" >/dev/null
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep ' installed$' >/dev/null && fail "$package still installed"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed, used and removed cleanly"
