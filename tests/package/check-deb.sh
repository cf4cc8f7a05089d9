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

# The font the window asks for by name comes with the package: on this machine with the font taken away
# (and whatever apt would take away with it), apt's simulated install of the package brings it back.
[[ ", $depends," == *", fonts-dejavu-core"[,\ ]* ]] || fault "Depends lacks fonts-dejavu-core: $depends"
if ! apt-cache policy fonts-dejavu-core 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  echo "apt knows no fonts-dejavu-core (no package lists): the simulated install without it is skipped" >&2
elif dpkg-query -W -f='${db:Status-Status}' fonts-dejavu-core 2>/dev/null | grep -qx installed; then
  without=$(apt-get -s remove fonts-dejavu-core 2>/dev/null | awk '/^Remv / {print $2}' | tr '\n' ' ')
  awk -v RS= -v ORS='\n\n' -v drop="$without" '
    BEGIN { n = split(drop, names, " "); for (i = 1; i <= n; i++) gone[names[i]] = 1 }
    { match($0, /^Package: [^\n]*/); if (!(substr($0, 10, RLENGTH - 9) in gone)) print }
  ' /var/lib/dpkg/status >"$scratch/status-without-font"
  grep -q '^Package: fonts-dejavu-core$' "$scratch/status-without-font" && fault "the font is still in the trimmed dpkg status"
  apt-get -s -o Dir::State::status="$scratch/status-without-font" install "$deb" >"$scratch/apt-sim.log" 2>&1 ||
    fault "apt cannot install the package where the font is missing: $(tail -n 5 "$scratch/apt-sim.log")"
  grep -q '^Inst fonts-dejavu-core ' "$scratch/apt-sim.log" ||
    fault "installing the package where the font is missing leaves it missing: $(grep '^Inst' "$scratch/apt-sim.log" | tr '\n' ' ')"
else
  echo "fonts-dejavu-core is not installed here: the simulated install without it is skipped" >&2
fi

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
