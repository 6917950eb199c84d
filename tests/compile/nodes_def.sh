#!/usr/bin/env bash
# Compiles verify.cpp against a copy of the core's folders whose nodes.def has
# line LINE replaced by TEXT, and fails unless the compiler refuses it for
# the layout check; with no arguments, the copy is unchanged and must compile.
#   nodes_def.sh CXX SRC [LINE TEXT]
set -euo pipefail
cxx=$1; src=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cp -r "$src/base" "$src/syntax" "$tmp/"
if [ $# -eq 2 ]; then
  exec "$cxx" -std=c++20 -fsyntax-only -I"$tmp" "$tmp/syntax/tree/verify.cpp"
fi
python3 - "$tmp/syntax/tree/nodes.def" "$3" "$4" <<'PY'
import sys
path, kind, layout = sys.argv[1], sys.argv[2], sys.argv[3]
lines = open(path).read().split("\n")
hits = [i for i, l in enumerate(lines) if l.startswith("GULM_NODE(%s," % kind)]
assert len(hits) == 1, kind
family = lines[hits[0]].split(",")[1].strip()
lines[hits[0]] = 'GULM_NODE(%s, %s, "%s")' % (kind, family, layout)
open(path, "w").write("\n".join(lines))
PY
if "$cxx" -std=c++20 -fsyntax-only -I"$tmp" "$tmp/syntax/tree/verify.cpp" > "$tmp/out" 2>&1; then
  echo "a broken layout of $3 compiled"; exit 1
fi
if ! grep -q "bad layout of $3 in nodes.def" "$tmp/out"; then
  cat "$tmp/out"; echo "refused, but not by the layout check"; exit 1
fi
echo "refused: bad layout of $3 in nodes.def"
