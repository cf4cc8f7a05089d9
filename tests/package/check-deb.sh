#!/usr/bin/env bash
# check-deb.sh BUILD_DIR VERSION: builds the Debian package from a finished build folder the way the
# README says (cpack -G DEB), then checks its control fields, its file list with owners and modes, the
# unpacked tree (check-tree.sh) and lintian's verdict: errors fail, warnings are listed.
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
faults=0
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  echo "FAULT: cpack -G DEB failed" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb=$scratch/out/norrick_${version}_$arch.deb
[ -f "$deb" ] || { ls "$scratch/out" >&2; echo "FAULT: no norrick_${version}_$arch.deb" >&2; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name want; do
  got=$(field "$name")
  [ "$got" = "$want" ] || fault "control field $name is '$got', wanted '$want'"
done <<EOF
Package|norrick
Version|$version
Architecture|$arch
Maintainer|Norrick developers <norrick@example.invalid>
Section|sound
Priority|optional
EOF
[ "$(field Description | head -n 1)" = "cart machine with three decks for broadcast" ] ||
  fault "the description's first line is '$(field Description | head -n 1)'"
[ "$(field Description | wc -l)" -gt 2 ] || fault "the description has no long part"

# Dependencies come from the program's shared libraries (dpkg-shlibdeps), not from a hand-kept list:
# each library the executable links must show up as its package.
depends=$(field Depends)
owner_of() {  # the package owning a library file, whichever of /lib and /usr/lib dpkg recorded
  local path
  [ -n "$1" ] || return 0
  for path in "$1" "$(realpath "$1")" "${1#/usr}" "/usr$1"; do
    dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return
  done
  return 0
}
resolved=$(ldd "$build/src/norrick")
for library in $(objdump -p "$build/src/norrick" | sed -n 's/^ *NEEDED *//p'); do
  # "libx.so.1 => /path/libx.so.1 (0x...)", or "/path/ld-linux.so.2 (0x...)" for the loader
  path=$(awk -v l="$library" '$1 == l {print $3; exit} $1 ~ "/" l "$" {print $1; exit}' <<<"$resolved")
  owner=$(owner_of "$path")
  [ -n "$owner" ] || { fault "no Debian package owns $library ($path)"; continue; }
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fault "Depends lacks $owner (for $library): $depends"
done

# The file list: everything owned by root, programs 0755, other files 0644, folders 0755.
while read -r mode owner _ _ _ path; do
  [ "$owner" = root/root ] || fault "$path is owned by $owner"
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fault "folder $path has mode $mode" ;;
    *) case "$path" in
         ./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fault "program $path has mode $mode" ;;
         *) [ "$mode" = -rw-r--r-- ] || fault "file $path has mode $mode" ;;
       esac ;;
  esac
done < <(dpkg-deb -c "$deb")
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' &&
  fault "the package installs outside /usr"

# The unpacked package is the same desktop tree that cmake --install makes.
dpkg-deb -x "$deb" "$scratch/root"
"$here/check-tree.sh" "$scratch/root/usr" || fault "the unpacked package fails the tree checks"
file -b "$scratch/root/usr/bin/norrick" | grep -q ', stripped' || fault "the packaged program is not stripped"

# Lintian: errors fail; everything else is printed for the record.
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" >&2 || true
[ "$lintian_status" = 0 ] || fault "lintian reports errors"

exit $((faults > 0))
