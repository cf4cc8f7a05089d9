#!/usr/bin/env bash
# check-layers.sh SRC: every #include of our own headers points to the file's own layer or one below it,
#   main.cpp (start-up) > forms > components > desktop > audio/engine > audio/output, audio/source
# where output and source are peers that know nothing of each other; resources/ is a leaf anyone above the
# engine may use. The window definitions declare no component kinds of their own: those live in components/.
set -euo pipefail
src=${1:?the src folder}
faults=0
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }

# The layer of a path under src: its folder, with audio's parts taken one level deeper.
layer_of() {
  case $1 in
    main.cpp) echo start-up ;;
    audio/*/*) local rest=${1#audio/}; echo "audio/${rest%%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo none ;;
  esac
}

rank() {
  case $1 in
    start-up) echo 5 ;; forms) echo 4 ;; components) echo 3 ;; desktop) echo 2 ;; audio/engine) echo 1 ;;
    audio/output | audio/source) echo 0 ;; *) echo -1 ;;
  esac
}

while IFS= read -r file; do
  rel=${file#"$src"/}
  layer=$(layer_of "$rel")
  own=$(rank "$layer")
  [ "$own" -ge 0 ] || { fault "$rel lies in no known layer"; continue; }
  while IFS= read -r included; do
    if [ "${included%%/*}" = resources ]; then
      [ "$own" -ge 2 ] || fault "$rel includes $included: the engine knows nothing of the window's images"
      continue
    fi
    target=$(layer_of "$included")
    theirs=$(rank "$target")
    [ "$theirs" -ge 0 ] || { fault "$rel includes $included, of no known layer"; continue; }
    [ "$theirs" -le "$own" ] || fault "$rel ($layer) includes $included ($target), a layer above it"
    [ "$theirs" -ne "$own" ] || [ "$target" = "$layer" ] ||
      fault "$rel ($layer) includes $included ($target), a peer it must know nothing of"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

# Component kinds (T-prefixed aliases or classes) belong in components/, the forms only use them.
while IFS= read -r hit; do
  fault "a component kind declared in a window definition: $hit"
done < <(grep -HnE '^[[:space:]]*(using[[:space:]]+T[A-Za-z0-9]+[[:space:]]*=|class[[:space:]]+T[A-Za-z0-9]+\b)' \
  "$src"/forms/*.h "$src"/forms/*.cpp | grep -vE 'class (TMainForm|TAboutBox)\b' || true)

[ "$faults" -eq 0 ] && echo "layers hold"
exit $((faults > 0))
