#!/usr/bin/env bash
# check-tree.sh PREFIX: checks an installed Norrick tree (an install into DESTDIR, or an unpacked
# package) the way a Linux desktop reads it: exactly the expected files, a desktop entry and an
# AppStream file that validate and point at each other, an icon theme whose larger sizes are the
# 32 x 32 icon with every pixel repeated, and a man page that renders without a warning.
# Prints every fault it finds and exits non-zero if there was one.
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
faults=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }

# The file set: nothing missing, nothing extra (another target's stray install rule, a test program).
expected=$(grep -v '^#' "$here/installed-files.txt" | sort)
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
  fault "installed files differ from installed-files.txt (< expected, > installed):"
  diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' >&2 || true
fi

# The executable.
exe=$prefix/bin/norrick
if [ -x "$exe" ] && file -b "$exe" | grep -q '^ELF .* executable'; then :; else
  fault "bin/norrick is not an executable ELF program: $(file -b "$exe" 2>&1)"
fi

# The desktop entry: valid, with the fields a menu and a task bar need.
desktop=$prefix/share/applications/norrick.desktop
desktop-file-validate "$desktop" >&2 || fault "desktop-file-validate rejects norrick.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
while IFS='|' read -r key want; do
  got=$(entry "$key")
  [ "$got" = "$want" ] || fault "norrick.desktop: $key is '$got', wanted '$want'"
done <<'EOF'
Type|Application
Name|Norrick
GenericName|Cart machine
Exec|norrick
Icon|norrick
Terminal|false
StartupWMClass|norrick
EOF
[ -n "$(entry Comment)" ] || fault "norrick.desktop has no Comment"
for category in AudioVideo Audio Player; do
  [[ ";$(entry Categories)" == *";$category;"* ]] || fault "norrick.desktop: Categories lacks $category"
done
[ -x "$prefix/bin/$(entry Exec | cut -d' ' -f1)" ] || fault "norrick.desktop: Exec names no installed program"

# The AppStream file, validated against the tree it sits in (its launchable must be there).
appstreamcli validate-tree --no-net "$(dirname "$prefix")" >&2 || fault "appstreamcli rejects the tree"
metainfo=$prefix/share/metainfo/invalid.example.norrick.metainfo.xml
for element in '<launchable type="desktop-id">norrick.desktop</launchable>' \
  '<binary>norrick</binary>' '<screenshot type="default">' '<description>'; do
  grep -qF "$element" "$metainfo" || fault "metainfo lacks $element"
done

# The icons: the 32 x 32 picture of the recipe (red above the diagonal, white below), and each
# larger size exactly that picture scaled by a whole factor without blur.
icon() { echo "$prefix/share/icons/hicolor/$1x$1/apps/$(entry Icon).png"; }
pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }
base=$(icon 32)
if [ -f "$base" ]; then
  [ "$(identify -format '%wx%h' "$base")" = 32x32 ] || fault "the 32x32 icon is $(identify -format '%wx%h' "$base")"
  [ "$(pixel "$base" 31,0)" = "srgb(255,0,0)" ] || fault "icon pixel 31,0 is $(pixel "$base" 31,0), wanted red"
  [ "$(pixel "$base" 0,31)" = "srgb(255,255,255)" ] || fault "icon pixel 0,31 is $(pixel "$base" 0,31), wanted white"
  for size in 64 128 256; do
    big=$(icon $size)
    [ -f "$big" ] || { fault "no ${size}x$size icon named by the desktop entry's Icon"; continue; }
    [ "$(identify -format '%wx%h' "$big")" = "${size}x$size" ] || fault "the ${size}x$size icon has the wrong size"
    convert "$base" -sample "${size}x$size" "$scratch/sampled.png"
    differing=$(compare -metric AE "$scratch/sampled.png" "$big" null: 2>&1 || true)
    [ "$differing" = 0 ] || fault "the ${size}x$size icon is not the 32x32 icon scaled without blur ($differing pixels differ)"
  done
else
  fault "no 32x32 icon named by the desktop entry's Icon ($base)"
fi

# The man page: section 1, renders without warnings, and says what an operator looks for.
man_page=$prefix/share/man/man1/norrick.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null || echo "man failed")
[ -z "$warnings" ] || fault "the man page renders with warnings: $warnings"
zcat "$man_page" | groff -ww -man -Tutf8 -z 2>&1 | grep . >&2 && fault "groff -ww warns on the man page"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$man_page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "SOUND DEVICE" FILES "EXIT STATUS"; do
  grep -qx "$heading" <<<"$rendered" || fault "the man page has no $heading section"
done
grep -q 'JACK' <<<"$rendered" || fault "the man page does not say how the sound device is chosen"
grep -q 'status 0' <<<"$rendered" || fault "the man page does not give the exit status"

exit $((faults > 0))
