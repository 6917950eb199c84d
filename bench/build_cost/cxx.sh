#!/usr/bin/env bash
# The C++ compiler (CXX) of run.sh's clean builds, called by gulm_codegen's
# build script as `cxx.sh FLAGS… -c SOURCE -o OBJECT`. It runs COST_CXX
# (default c++) as it is and writes, into COST_OUT, OBJECT.time (wall, user
# and system seconds of that unit's compile) and OBJECT.cmd (the command,
# NUL-separated), which run.sh replays under cachegrind for the units'
# instruction counts.
set -euo pipefail
obj=unit
prev=
for a in "$@"; do
  [ "$prev" = -o ] && obj=$(basename "$a" .o)
  prev=$a
done
cxx=${COST_CXX:-c++}
{ printf '%s\0' "$PWD" "$cxx" "$@"; } > "$COST_OUT/cxx.$obj.cmd"
exec /usr/bin/time -f '%e %U %S' -o "$COST_OUT/cxx.$obj.time" "$cxx" "$@"
