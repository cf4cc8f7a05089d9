#!/usr/bin/env bash
# check-layers.sh SRC: every #include of our own headers points to the file's own layer or one below it
# (app and main.cpp > forms > components > audio; resources/ is a leaf anyone above the engine may use),
# and the window definitions declare no component kinds of their own: those live in components/.
set -euo pipefail
src=${1:?the src folder}
faults=0
fault() { echo "FAULT: $*" >&2; faults=$((faults + 1)); }

rank() {
  case $1 in
    app) echo 3 ;; forms) echo 2 ;; components) echo 1 ;; audio) echo 0 ;; *) echo -1 ;;
  esac
}

while IFS= read -r file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  [ "$rel" = main.cpp ] && layer=app
  own=$(rank "$layer")
  while IFS= read -r included; do
    target=${included%%/*}
    if [ "$target" = resources ]; then
      [ "$own" -ge 1 ] || fault "$rel includes $included: the engine knows nothing of the window's images"
      continue
    fi
    theirs=$(rank "$target")
    [ "$theirs" -ge 0 ] || { fault "$rel includes $included, of no known layer"; continue; }
    [ "$theirs" -le "$own" ] || fault "$rel ($layer) includes $included ($target), a layer above it"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)

# Component kinds (T-prefixed aliases or classes) belong in components/, the forms only use them.
while IFS= read -r hit; do
  fault "a component kind declared in a window definition: $hit"
done < <(grep -HnE '^[[:space:]]*(using[[:space:]]+T[A-Za-z0-9]+[[:space:]]*=|class[[:space:]]+T[A-Za-z0-9]+\b)' \
  "$src"/forms/*.h "$src"/forms/*.cpp | grep -vE 'class (TMainForm|TAboutBox)\b' || true)

[ "$faults" -eq 0 ] && echo "layers hold"
exit $((faults > 0))
