#!/usr/bin/env bash
# Type-check cost of parser functions: `cargo check` of crates of
# `#[parser]` functions (ours), against the same functions written by hand
# (twin), and against the plug-in of an earlier tree (before) when BEFORE
# names one. gen.py writes the crates:
#
#   long1000, long2000, long4000  one function with 1,000, 2,000 or 4,000 `?`
#   small2000                     2,000 small functions
#
# Two measures of the crate's own check, `cargo check -p CRATE` with
# CARGO_INCREMENTAL=0, after a warm-up that builds the plug-in and the
# runtime:
#
#   instructions  the compiler's, counted by valgrind's cachegrind
#                 (`--cache-sim=no`) through RUSTC_WORKSPACE_WRAPPER
#                 (cg_rustc.sh), which wraps only the crates of gen/: they
#                 are steady on a shared machine. One count per crate (they
#                 vary by well under 1% from run to run), JOBS at a time,
#                 each crate in a target directory of its own.
#   wall time     touching the crate's lib.rs before every run; the runs of
#                 all crates are interleaved, so that a busy spell of the
#                 machine falls on all of them alike, and the figures are
#                 medians of RUNS runs.
#
# Usage: bench/typecheck/run.sh
# Environment: RUNS (5); BEFORE, the root of another checkout of this tree
# (for instance `git archive main | tar -x -C DIR`), whose gulm and
# gulm_codegen are measured as "before"; SHAPES
# (long1000,long2000,long4000,small2000); JOBS (4), the instruction counts
# run at once; SKIP_INSTR=1 or SKIP_WALL=1 leaves out one of the measures.
# Everything it writes stays in bench/typecheck/{gen,target,results}
# (results/summary.txt is the table).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../common.sh"
cd "$HERE"
RUNS=${RUNS:-5}
JOBS=${JOBS:-4}
SHAPES=${SHAPES:-long1000,long2000,long4000,small2000}
T="$HERE/target"
RES="$HERE/results"
mkdir -p "$RES"
export CARGO_INCREMENTAL=0 CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER GULM_CG_OUT
if [ -z "${SKIP_INSTR:-}" ] && ! command -v valgrind > /dev/null; then
  echo "!! instruction counts need valgrind (or SKIP_INSTR=1)" >&2
  exit 1
fi

giga() { awk -v a="$1" 'BEGIN { if (a == "nan" || a == "") print "n/a"; else printf "%.2f", a / 1e9 }'; }

# snapshot SIDE ROOT: copies ROOT's runtime and plug-in, so that edits to
# the tree during a run do not make cargo rebuild them between timed runs.
snapshot() {
  rm -rf "$T/snapshot/$1"
  copy_plugin "$T/snapshot/$1" "$2"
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
MACHINE="$(machine); $(rustc --version)"
echo "== machine: $MACHINE, load $(load)" >&2

declare -A INSTR
if [ -z "${SKIP_INSTR:-}" ]; then
  # count SIDE CRATE: the compiler's instructions for the crate's check, in
  # a target directory of its own (warmed without counting, with the same
  # wrapper, so that cargo sees the same compiler), written to
  # results/instr-SIDE-CRATE.txt.
  count() {
    local side=$1 crate=$2 dir="$T/cg/$1-$2" out="$RES/cg-$1-$2.out" log="$RES/cg-$1-$2.log"
    export RUSTC_WORKSPACE_WRAPPER="$HERE/cg_rustc.sh"
    (cd "gen/$side" && cargo check -p gulm --target-dir "$dir" > "$log" 2>&1) &&
      touch "gen/$side/$crate/src/lib.rs" &&
      (cd "gen/$side" && GULM_CG_OUT="$out" cargo check -p "$crate" --target-dir "$dir" >> "$log" 2>&1) ||
      { echo "!! counting $crate ($side) failed:" >&2; tail -20 "$log" >&2; return 1; }
    awk '/^summary:/ { print $2 }' "$out" > "$RES/instr-$side-$crate.txt"
    echo "   instructions $side $crate: $(giga "$(cat "$RES/instr-$side-$crate.txt")") G" >&2
  }
  echo "== instruction counts, $JOBS at a time" >&2
  pids=()
  for s in "${SUBJECTS[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 1; done
    count "${s%%:*}" "${s#*:}" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || { echo "!! an instruction count failed" >&2; exit 1; }; done
  for s in "${SUBJECTS[@]}"; do INSTR[$s]=$(cat "$RES/instr-${s%%:*}-${s#*:}.txt"); done
fi

declare -A TIMES M
if [ -z "${SKIP_WALL:-}" ]; then
  echo "== wall time, $RUNS interleaved runs" >&2
  # timed_check ROUND SIDE:CRATE
  # check_crate SIDE CRATE
  check_crate() { (cd "gen/$1" && cargo check -p "$2" --target-dir "$T/$1"); }
  timed_check() {
    local s=$2 side=${2%%:*} crate=${2#*:}
    touch "gen/$side/$crate/src/lib.rs"
    timed check_crate "$side" "$crate" > "$RES/run.log" 2>&1 ||
      { echo "!! check of $crate ($side) failed:" >&2; tail -40 "$RES/run.log" >&2; exit 1; }
    TIMES[$s]="${TIMES[$s]:-} $ELAPSED"
    echo "   run $1 $side $crate: $ELAPSED s" >&2
  }
  interleave "$RUNS" timed_check "${SUBJECTS[@]}"
  for s in "${SUBJECTS[@]}"; do M[$s]=$(printf '%s\n' ${TIMES[$s]} | median); done
fi

has_shape() { [[ " ${SHAPE_LIST[*]} " == *" $1 "* ]]; }
{
  echo
  echo "machine: $MACHINE"
  echo "         load average at the end: $(load)"
  # table TITLE ARRAY FORMATTER
  table() {
    local -n v=$2
    echo "$1"
    printf '  %-10s %8s %8s %8s %13s %12s %14s\n' shape twin before after "before/twin" "after/twin" "after/before"
    for shape in "${SHAPE_LIST[@]}"; do
      tw=${v[after:twin_$shape]:-nan} af=${v[after:ours_$shape]:-nan} bf=${v[before:ours_$shape]:-nan}
      printf '  %-10s %8s %8s %8s %13s %12s %14s\n' "$shape" "$($3 "$tw")" "$($3 "$bf")" "$($3 "$af")" \
        "$(ratio "$bf" "$tw")" "$(ratio "$af" "$tw")" "$(ratio "$af" "$bf")"
    done
    # Growth: what doubling the `?` of the long function costs.
    for pair in long1000:long2000 long2000:long4000; do
      a=${pair%%:*} b=${pair#*:}
      has_shape "$a" && has_shape "$b" || continue
      echo "  $b / $a: twin $(ratio "${v[after:twin_$b]:-nan}" "${v[after:twin_$a]:-nan}")," \
           "before $(ratio "${v[before:ours_$b]:-nan}" "${v[before:ours_$a]:-nan}")," \
           "after $(ratio "${v[after:ours_$b]:-nan}" "${v[after:ours_$a]:-nan}")"
    done
  }
  keep() { echo "$1"; }
  if [ -z "${SKIP_INSTR:-}" ]; then
    table "type-check (cargo check -p CRATE, CARGO_INCREMENTAL=0), instructions (G), one count each" INSTR giga
    echo "  goals, on instructions:"
    for shape in long1000 long2000 long4000; do
      has_shape "$shape" || continue
      l=$(ratio "${INSTR[after:ours_$shape]}" "${INSTR[after:twin_$shape]}")
      echo "    $shape after / twin: $l (goal <= 2.0: $(verdict "$l" 2.0))"
    done
    if has_shape long2000 && has_shape long4000; then
      ga=$(ratio "${INSTR[after:ours_long4000]}" "${INSTR[after:ours_long2000]}")
      gt=$(ratio "${INSTR[after:twin_long4000]}" "${INSTR[after:twin_long2000]}")
      g=$(ratio "$ga" "$gt")
      echo "    long4000 / long2000, after against the twin's: $g (goal <= 1.10: $(verdict "$g" 1.10))"
    fi
    if has_shape small2000 && [ -n "${BEFORE:-}" ]; then
      s=$(ratio "${INSTR[after:ours_small2000]}" "${INSTR[before:ours_small2000]}" 3)
      echo "    small2000 after / before: $s (goal <= 1.000: $(verdict "$s" 1.000))"
    fi
  fi
  if [ -z "${SKIP_WALL:-}" ]; then
    table "type-check (cargo check -p CRATE, CARGO_INCREMENTAL=0), wall s, median of $RUNS" M keep
  fi
} | tee "$RES/summary.txt"
