#!/usr/bin/env bash
# Checks nodes.def, in a copy of the core's folders whose nodes.def has the
# line of KIND replaced by TEXT:
#   nodes_def.sh CXX SRC                  the copy unchanged: every line passes
#                                         the layout check (nodes_def.cpp) and
#                                         verify.cpp, which compiles the tables
#                                         generated from them, compiles
#   nodes_def.sh CXX SRC KIND TEXT        TEXT does not read: the layout check
#                                         refuses it
#   nodes_def.sh CXX SRC KIND TEXT stale  TEXT reads: the layout check takes it
#                                         and verify.cpp refuses the tables,
#                                         generated from the line before
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cxx=$1; src=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cp -r "$src/base" "$src/syntax" "$tmp/"
check() { "$cxx" -std=c++20 -fsyntax-only -I"$tmp" "$here/nodes_def.cpp"; }
tables() { "$cxx" -std=c++20 -fsyntax-only -I"$tmp" "$tmp/syntax/tree/verify.cpp"; }
if [ $# -eq 2 ]; then
  check
  tables
  exit 0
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
if [ "${5:-}" = stale ]; then
  check
  if tables > "$tmp/out" 2>&1; then
    echo "verify.cpp compiled the tables of the layout before the change of $3"; exit 1
  fi
  if ! grep -q "layouts_generated.h is not what nodes.def gives (the layout of $3)" "$tmp/out"; then
    cat "$tmp/out"; echo "refused, but not for its out-of-date tables"; exit 1
  fi
  echo "refused: layouts_generated.h is not what nodes.def gives (the layout of $3)"
  exit 0
fi
if check > "$tmp/out" 2>&1; then
  echo "a broken layout of $3 compiled"; exit 1
fi
if ! grep -q "bad layout of $3 in nodes.def" "$tmp/out"; then
  cat "$tmp/out"; echo "refused, but not by the layout check"; exit 1
fi
echo "refused: bad layout of $3 in nodes.def"
