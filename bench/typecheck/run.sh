#!/usr/bin/env bash
# Type-check cost of parser functions: `cargo check` of crates of
# `#[parser]` functions (ours), against the same functions written by hand
# (twin), and against the plug-in of an earlier tree (before) when BEFORE
# names one. gen.py writes the crates:
#
#   long1000, long2000  one function with 1,000 or 2,000 `?`
#   small2000           2,000 small functions
#
# Only the crate's own check is timed: `cargo check -p CRATE` with
# CARGO_INCREMENTAL=0, after a warm-up that builds the plug-in and the
# runtime, touching the crate's lib.rs before every run. The runs of all
# crates are interleaved, so that a busy spell of the machine falls on all of
# them alike, and the figures are medians of RUNS runs.
#
# Usage: bench/typecheck/run.sh
# Environment: RUNS (5); BEFORE, the root of another checkout of this tree
# (for instance `git archive COMMIT | tar -x -C DIR`), whose gulm and
# gulm_codegen are measured as "before"; SHAPES (long1000,long2000,small2000).
# Everything it writes stays in bench/typecheck/{gen,target,results}.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$HERE"
RUNS=${RUNS:-5}
SHAPES=${SHAPES:-long1000,long2000,small2000}
T="$HERE/target"
RES="$HERE/results"
mkdir -p "$RES"
export CARGO_INCREMENTAL=0 CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
now() { date +%s.%N; }

# snapshot SIDE ROOT: copies ROOT's runtime and plug-in, so that edits to
# the tree during a run do not make cargo rebuild them between timed runs
# (`cp -a` keeps the files' times: an unchanged copy stays fresh).
snapshot() {
  local dir="$T/snapshot/$1"
  rm -rf "$dir"
  mkdir -p "$dir/gulm" "$dir/gulm_codegen"
  cp -a "$2/gulm/Cargo.toml" "$2/gulm/src" "$dir/gulm/"
  # The runtime's manifest names its examples, in the trees that have them.
  [ ! -d "$2/gulm/examples" ] || cp -a "$2/gulm/examples" "$dir/gulm/"
  cp -a "$2/gulm_codegen/Cargo.toml" "$2/gulm_codegen/build.rs" "$2/gulm_codegen/src" "$dir/gulm_codegen/"
  # The description of the C++ build, in the trees that have one.
  [ ! -e "$2/gulm_codegen/cxx_build.txt" ] || cp -a "$2/gulm_codegen/cxx_build.txt" "$dir/gulm_codegen/"
}

SIDES=(after)
snapshot after "$HERE/../.."
if [ -n "${BEFORE:-}" ]; then
  snapshot before "$BEFORE"
  SIDES+=(before)
fi

# The crates of each side, and a warm-up check of all of them.
for side in "${SIDES[@]}"; do
  python3 gen.py --out "gen/$side" --gulm "$T/snapshot/$side/gulm" --shapes "$SHAPES"
  (cd "gen/$side" && cargo check --workspace --target-dir "$T/$side" > "$RES/warmup-$side.log" 2>&1) ||
    { echo "!! warm-up of $side failed:" >&2; tail -40 "$RES/warmup-$side.log" >&2; exit 1; }
  if grep -q '^warning' "$RES/warmup-$side.log"; then
    echo "!! warnings in the $side crates:" >&2
    grep -A8 '^warning' "$RES/warmup-$side.log" | head -40 >&2
  fi
done

# The subjects: ours on each side; the twin, which does not use the
# plug-in, once.
SUBJECTS=()
IFS=, read -r -a SHAPE_LIST <<< "$SHAPES"
for shape in "${SHAPE_LIST[@]}"; do
  SUBJECTS+=("after:twin_$shape")
  for side in "${SIDES[@]}"; do SUBJECTS+=("$side:ours_$shape"); done
done

declare -A TIMES
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(rustc --version), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 0; r < RUNS; r++)); do
  for s in "${SUBJECTS[@]}"; do
    side=${s%%:*} crate=${s#*:}
    touch "gen/$side/$crate/src/lib.rs"
    t0=$(now)
    (cd "gen/$side" && cargo check -p "$crate" --target-dir "$T/$side" > "$RES/run.log" 2>&1) ||
      { echo "!! check of $crate ($side) failed:" >&2; tail -40 "$RES/run.log" >&2; exit 1; }
    t1=$(now)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    TIMES[$s]="${TIMES[$s]:-} $t"
    echo "   run $r $side $crate: $t s" >&2
  done
done

declare -A M
for s in "${SUBJECTS[@]}"; do
  M[$s]=$(printf '%s\n' ${TIMES[$s]} | median)
done
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "n/a"; else if (r + 0 <= g + 0) print "met"; else print "missed" }'; }
{
  echo
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(rustc --version)"
  echo "         load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "type-check (cargo check -p CRATE, CARGO_INCREMENTAL=0), wall s, median of $RUNS"
  printf '  %-10s %8s %8s %8s %13s %12s\n' shape twin before after "before/twin" "after/twin"
  for shape in "${SHAPE_LIST[@]}"; do
    tw=${M[after:twin_$shape]} af=${M[after:ours_$shape]} bf=${M[before:ours_$shape]:-nan}
    printf '  %-10s %8s %8s %8s %13s %12s\n' "$shape" "$tw" "$bf" "$af" "$(ratio "$bf" "$tw")" "$(ratio "$af" "$tw")"
  done
  if [[ " ${SHAPE_LIST[*]} " == *" long1000 "* && " ${SHAPE_LIST[*]} " == *" long2000 "* ]]; then
    g=$(ratio "${M[after:ours_long2000]}" "${M[after:ours_long1000]}")
    echo "  2,000 ? / 1,000 ?: after $g (goal <= 2.5: $(verdict "$g" 2.5)), before" \
         "$(ratio "${M[before:ours_long2000]:-nan}" "${M[before:ours_long1000]:-nan}")"
    l=$(ratio "${M[after:ours_long2000]}" "${M[after:twin_long2000]}")
    echo "  long2000 after / twin: $l (goal <= 8: $(verdict "$l" 8))"
  fi
  if [[ " ${SHAPE_LIST[*]} " == *" small2000 "* && -n "${BEFORE:-}" ]]; then
    s=$(ratio "${M[after:ours_small2000]}" "${M[before:ours_small2000]}")
    echo "  small2000 after / before: $s (goal <= 1: $(verdict "$s" 1))"
  fi
} | tee "$RES/summary.txt"
