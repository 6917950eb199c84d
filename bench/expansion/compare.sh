#!/usr/bin/env bash
# Expansion time of ours with this tree's plug-in against another tree's,
# side by side: both are built, then their timed runs alternate (each side
# first in every other round), so that the machine's drift falls on both
# alike.
#
#   cargo rustc --release -p subject_ours --lib -- -Zunpretty=expanded
#
# over gen.py's crate of FUNCTIONS (2000) functions; the figure of each side
# is the median of RUNS, and the ratio is this tree's over the other's.
#
# Usage: bench/expansion/compare.sh OTHER_TREE
#   OTHER_TREE: a checkout of the project, for instance
#   `git worktree add --detach /tmp/before main`.
# Environment: FUNCTIONS (2000), RUNS (7).
# It works in target/compare and writes results/compare.txt.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# = 1 ] && [ -d "$1/gulm_codegen" ] || { echo "usage: $0 OTHER_TREE" >&2; exit 2; }
OTHER=$(cd "$1" && pwd)
. "$HERE/standalone.sh"
FUNCTIONS=${FUNCTIONS:-2000}
RUNS=${RUNS:-7}
W="$HERE/target/compare"
RES="$HERE/results"
mkdir -p "$RES"

SIDES=(this other)
declare -A TREE=([this]="$HERE/../.." [other]="$OTHER")
for side in "${SIDES[@]}"; do
  SHAPE=$(standalone "$W/$side" "${TREE[$side]}" --functions "$FUNCTIONS" --subjects ours)
  # The warm-up builds the plug-in and keeps the expansion.
  (cd "$W/$side/ws" && cargo rustc --offline --release -p subject_ours --lib -- -Zunpretty=expanded \
     > "$W/$side.rs" 2> "$W/$side.err") || { cat "$W/$side.err" >&2; exit 1; }
done
cmp -s "$W/this.rs" "$W/other.rs" && SAME=byte-identical || SAME=DIFFERENT

declare -A T C
# timed_expansion ROUND SIDE: one timed expansion of SIDE.
timed_expansion() {
  local side=$2
  cd "$W/$side/ws"
  touch subject_ours/src/lib.rs
  timed /usr/bin/time -f '%U %S' -o "$W/time.txt" \
    cargo rustc --offline --release -p subject_ours --lib -- -Zunpretty=expanded > /dev/null 2> "$W/$side.err" ||
    { cat "$W/$side.err" >&2; exit 1; }
  T[$side]+="$ELAPSED "
  C[$side]+="$(awk '{ printf "%.3f", $1 + $2 }' "$W/time.txt") "
}
# Each side goes first in every other round.
interleave --rotate "$RUNS" timed_expansion "${SIDES[@]}"
{
  echo "machine: $(machine); $(rustc --version)"
  echo "crate:   $SHAPE; outputs $SAME"
  echo "expansion time, alternating runs, $RUNS each, s: wall and user + system of the processes,"
  echo "median and least (on a busy machine the least is the steadier figure)"
  declare -A M N L
  for side in "${SIDES[@]}"; do
    M[$side]=$(printf '%s\n' ${T[$side]} | median)
    N[$side]=$(printf '%s\n' ${C[$side]} | median)
    L[$side]=$(printf '%s\n' ${C[$side]} | sort -g | head -1)
    printf '  %-6s wall %7s  cpu %7s  least cpu %7s   (wall %s)\n' "$side" "${M[$side]}" "${N[$side]}" "${L[$side]}" "${T[$side]% }"
  done
  echo "  this / other: wall $(ratio "${M[this]}" "${M[other]}" 3), cpu $(ratio "${N[this]}" "${N[other]}" 3)," \
       "least cpu $(ratio "${L[this]}" "${L[other]}" 3)"
} | tee "$RES/compare.txt"
