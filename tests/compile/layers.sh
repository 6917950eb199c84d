#!/usr/bin/env bash
# Checks the includes of the core against its layers: a folder of
# gulm_codegen/src includes only from itself and from the folders its row of
# the table below names, and a folder's internal headers only from itself.
# With FILE and INCLUDE, checks a copy of SRC where FILE (a path under SRC)
# has `#include "INCLUDE"` added, and fails unless that include is refused.
#   layers.sh SRC [FILE INCLUDE]
set -euo pipefail
src=$1
if [ $# -eq 3 ]; then
  tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
  cp -r "$src/." "$tmp/"
  printf '#include "%s"\n' "$3" >> "$tmp/$2"
  if "$0" "$tmp" > "$tmp/out" 2>&1; then
    echo "the include of $3 in $2 was let through"; exit 1
  fi
  cat "$tmp/out"
  exit 0
fi
python3 - "$src" <<'PY'
import os, re, sys

# Each folder, lowest first, and the folders it may include from besides
# itself. A folder missing here fails the check: give it its row. The
# lexer reads source text, which the compiler never hands the plug-in: only
# the viewer (and the tests and tools) may use it.
LAYERS = {
    "base": [],
    "syntax/tree": ["base"],
    "syntax/views": ["syntax/tree", "base"],
    "syntax/quote": ["syntax/tree", "base"],
    "syntax/read": ["syntax/views", "syntax/tree", "base"],
    "syntax/lex": ["syntax/read", "syntax/views", "syntax/tree", "base"],
    "diagnostic": ["syntax/quote", "syntax/tree", "base"],
    "macro_input": ["diagnostic", "syntax/read", "syntax/views", "syntax/quote", "syntax/tree", "base"],
    "expand": ["macro_input", "diagnostic", "syntax/read", "syntax/views", "syntax/quote", "syntax/tree", "base"],
    "host": ["expand", "macro_input", "diagnostic", "syntax/read", "syntax/views", "syntax/quote", "syntax/tree",
             "base"],
    "viewer": ["host", "expand", "macro_input", "diagnostic", "syntax/lex", "syntax/read", "syntax/views",
               "syntax/quote", "syntax/tree", "base"],
}
# Headers that only their own folder includes.
INTERNAL = {
    "syntax/read/internal.h": "syntax/read",
}

src = os.path.realpath(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
problems = []
for top, dirs, files in os.walk(src):
    dirs.sort()
    for name in sorted(files):
        if not name.endswith((".h", ".cpp", ".def")):
            continue
        path = os.path.join(top, name)
        rel = os.path.relpath(path, src)
        folder = os.path.dirname(rel)
        if folder not in LAYERS:
            problems.append(f"{rel}: its folder `{folder}` has no row in the table of layers")
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m:
                    continue
                target = None
                for base in (top, src):
                    candidate = os.path.realpath(os.path.join(base, m.group(1)))
                    if os.path.isfile(candidate):
                        target = candidate
                        break
                if target is None:
                    problems.append(f"{rel}:{number}: `{m.group(1)}` is no file of the core")
                    continue
                if not target.startswith(src + os.sep):
                    problems.append(f"{rel}:{number}: `{m.group(1)}` is outside the core")
                    continue
                to = os.path.relpath(target, src)
                to_folder = os.path.dirname(to)
                if to_folder != folder and to_folder not in LAYERS[folder]:
                    problems.append(f"{rel}:{number}: `{folder}` may not include `{to}` (from `{to_folder}`)")
                elif to in INTERNAL and INTERNAL[to] != folder:
                    problems.append(f"{rel}:{number}: `{to}` is internal to `{INTERNAL[to]}`")
for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("every include of the core goes to its own layer or one below")
PY
