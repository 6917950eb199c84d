#!/usr/bin/env bash
# Peak memory of the compiler expanding a crate of FUNCTIONS (4000) parser
# functions (gen.py's shape), with the macros run on the compiler's own
# thread and with each expansion on a thread of its own, the way an IDE's
# long-lived macro server runs them:
#
#   cargo rustc --release -p subject_X --lib -- -Zunpretty=expanded
#         -Zproc-macro-execution-strategy=same-thread | cross-thread
#
# for ours (gulm_codegen through gulm) and for the floor macro, which only
# rebuilds its input's token trees. Anything a macro keeps per thread shows
# as the difference between the two peaks. The peak is that of the largest
# process (`/usr/bin/time -f %M` on cargo: the compiler), the median of RUNS.
#
# Usage: bench/expansion/memory.sh
# Environment: FUNCTIONS (4000), RUNS (3).
# It works in target/memory (a workspace of its own with a copy of the
# plug-in taken at the start) and writes results/memory.txt.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/standalone.sh"
FUNCTIONS=${FUNCTIONS:-4000}
RUNS=${RUNS:-3}
W="$HERE/target/memory"
RES="$HERE/results"
mkdir -p "$W" "$RES"
SHAPE=$(standalone "$W" "$HERE/../.." --functions "$FUNCTIONS" --subjects ours,floor)
cd "$W/ws"

# peak SUBJECT STRATEGY: sets PEAK (MB, median of RUNS) and keeps the
# expansion in $W/SUBJECT.STRATEGY.rs.
peak() {
  local cmd=(cargo rustc --offline --release -p "subject_$1" --lib -- -Zunpretty=expanded
             "-Zproc-macro-execution-strategy=$2")
  "${cmd[@]}" > "$W/$1.$2.rs" 2> "$W/err.txt" || { cat "$W/err.txt" >&2; exit 1; }
  local kbs=() r
  for ((r = 0; r < RUNS; r++)); do
    touch "subject_$1/src/lib.rs"
    /usr/bin/time -f %M -o "$W/peak.txt" "${cmd[@]}" > /dev/null 2> "$W/err.txt" ||
      { cat "$W/err.txt" >&2; exit 1; }
    kbs+=("$(cat "$W/peak.txt")")
  done
  PEAK=$(printf '%s\n' "${kbs[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }')
  echo "   $1 $2: ${kbs[*]} KB -> $PEAK MB" >&2
}

declare -A P
for s in floor ours; do
  for st in same-thread cross-thread; do
    peak "$s" "$st"
    P[$s.$st]=$PEAK
  done
  cmp -s "$W/$s.same-thread.rs" "$W/$s.cross-thread.rs" ||
    { echo "!! $s expands differently on its own thread" >&2; exit 1; }
done
[ "$(grep -c -- '____parse_parser_info:' "$W/ours.same-thread.rs")" = "$FUNCTIONS" ] ||
  { echo "!! ours did not expand every function" >&2; exit 1; }

{
  echo "machine: $(machine); $(rustc --version)"
  echo "crate:   $SHAPE"
  echo "peak RSS of the compiler (cargo rustc --release --lib -- -Zunpretty=expanded), median of $RUNS, MB"
  printf '  %-8s %12s %12s %10s\n' subject same-thread cross-thread difference
  for s in floor ours; do
    printf '  %-8s %12s %12s %10s\n' "$s" "${P[$s.same-thread]}" "${P[$s.cross-thread]}" \
      "$(awk -v a="${P[$s.cross-thread]}" -v b="${P[$s.same-thread]}" 'BEGIN { printf "%+.1f", a - b }')"
  done
  echo "  ours, a thread per expansion: $(awk -v a="${P[ours.cross-thread]}" -v b="${P[ours.same-thread]}" \
    'BEGIN { d = a - b; printf "%+.1f MB (goal <= 8 MB: %s)", d, d <= 8 ? "met" : "missed" }')"
} | tee "$RES/memory.txt"
