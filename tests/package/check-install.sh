#!/usr/bin/env bash
# check-install.sh BUILD_DIR: installs a finished build into a temporary DESTDIR with the prefix a
# package uses, checks the tree, and runs the installed program once to check its window class.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; echo "FAULT: cmake --install failed" >&2; exit 1; }
status=0
"$here/check-tree.sh" "$scratch/root/usr" || status=1
"$here/check-window-class.sh" "$scratch/root/usr" || status=1
exit $status
