#!/usr/bin/env bash
# The compile-time cost of one tree against another: a clean build of the
# workspace and the expansion of bench/expansion's subject, each as wall
# time, CPU time and the instructions of the compilers, before against
# after.
#
# Usage: bench/build_cost/run.sh BEFORE AFTER
#   BEFORE, AFTER: checkouts of the project, for instance
#   `git archive REV | tar -x -C /tmp/before`.
# Environment:
#   RUNS (10)       pairs of timed clean builds, in ABBA order
#   EXP_RUNS (10)   timed expansions of each side, each side first in every
#                   other round
#   FUNCTIONS (2000)  functions of the expansion's subject (gen.py)
#   JOBS            cargo's -j for the clean builds (cargo's default)
#   SKIP_COUNTS=1   no instruction counts (they take about three minutes)
#   COST_WORK       the work directory (bench/build_cost/target)
#
# 1. Timed clean builds: `CARGO_INCREMENTAL=0 cargo build --workspace
#    --timings` in a new target directory each time, under /usr/bin/time;
#    the C++ compiler goes through cxx.sh, which times each unit and keeps
#    its command.
# 2. Timed expansions: `cargo rustc --release -p subject_ours --lib --
#    -Zunpretty=expanded` on bench/expansion/standalone.sh's workspaces
#    (the plug-in built beforehand, the subject's lib.rs touched each time).
# 3. Instruction counts (cachegrind, `--cache-sim=no`), all at once since
#    they do not depend on the machine's load: a clean build of the
#    workspace with every rustc of its crates under cachegrind (rustc.sh as
#    RUSTC_WORKSPACE_WRAPPER), the C++ units' commands of step 1 replayed
#    under cachegrind, and the compiler expanding the subject.
# summary.py prints the table (metric, before, after, after/before) and the
# critical path of each side, into results/summary.txt.
set -euo pipefail

SELF=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$SELF/../common.sh"
EXP=$(cd "$SELF/../expansion" && pwd)
[ $# = 2 ] && [ -d "$1/gulm_codegen" ] && [ -d "$2/gulm_codegen" ] ||
  { echo "usage: $0 BEFORE AFTER (two checkouts of the project)" >&2; exit 2; }
declare -A TREE=([before]=$(cd "$1" && pwd) [after]=$(cd "$2" && pwd))
SIDES=(before after)
RUNS=${RUNS:-10}
EXP_RUNS=${EXP_RUNS:-10}
FUNCTIONS=${FUNCTIONS:-2000}
W=${COST_WORK:-$SELF/target}
RES="$SELF/results"
[ "$RUNS" -ge 1 ] || { echo "RUNS must be at least 1" >&2; exit 2; }
JOBS_ARG=()
[ -z "${JOBS:-}" ] || JOBS_ARG=(-j "$JOBS")

# Both sides build alike, whatever the caller's environment says.
unset GULM_WERROR CXX CXXFLAGS RUSTFLAGS RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER \
  CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR CARGO_INCREMENTAL RUSTC_BOOTSTRAP
export CARGO_TERM_COLOR=never

rm -rf "$W"
mkdir -p "$W/src" "$W/runs" "$W/count" "$W/exp" "$RES"
echo "== $(nproc) cores, $(rustc --version), load $(load)" >&2

# Copies of the two trees, so that nothing is written into them and edits
# to them during the run do not reach the builds.
for side in "${SIDES[@]}"; do
  mkdir -p "$W/src/$side"
  tar -C "${TREE[$side]}" --exclude=.git --exclude=target --exclude='./build*' \
    --exclude=./bench --exclude=./fuzz -cf - . | tar -C "$W/src/$side" -xf -
done

# --- 1. timed clean builds ---------------------------------------------------
# clean_build SIDE N: one clean build into $W/clean/SIDE, its figures into
# $W/runs/SIDE.N.
clean_build() {
  local out="$W/runs/$1.$2" t="$W/clean/$1"
  rm -rf "$t"
  mkdir -p "$out"
  if ! (cd "$W/src/$1" && COST_OUT="$out" CXX="$SELF/cxx.sh" CARGO_INCREMENTAL=0 \
        /usr/bin/time -f '%e %U %S' -o "$out/time" \
        cargo build --offline --workspace "${JOBS_ARG[@]}" --timings --target-dir "$t" > "$out/log" 2>&1); then
    echo "!! clean build of $1 failed:" >&2
    tail -30 "$out/log" >&2
    exit 1
  fi
  cp "$t/cargo-timings/cargo-timing.html" "$out/timings.html"
  echo "   $1: $(cut -d' ' -f1 "$out/time") s wall, load $(load)" >&2
}
echo "== $RUNS pairs of clean builds, ABBA" >&2
clean_build_round() { clean_build "$2" "$(printf %02d "$1")"; }
interleave --rotate "$RUNS" clean_build_round "${SIDES[@]}"

# --- 2. timed expansions -----------------------------------------------------
# standalone.sh names its own directory HERE and sets RUSTC_BOOTSTRAP for
# -Zunpretty.
HERE=$EXP
. "$EXP/standalone.sh"
EXPAND=(cargo rustc --offline --release -p subject_ours --lib -- -Zunpretty=expanded)
for side in "${SIDES[@]}"; do
  SHAPE=$(standalone "$W/exp/$side" "$W/src/$side" --functions "$FUNCTIONS" --subjects ours)
  # The warm-up builds the plug-in and keeps the expansion.
  (cd "$W/exp/$side/ws" && "${EXPAND[@]}" > "$W/exp/$side.rs" 2> "$W/exp/$side.err") ||
    { cat "$W/exp/$side.err" >&2; exit 1; }
done
cmp -s "$W/exp/before.rs" "$W/exp/after.rs" && SAME=byte-identical || SAME=DIFFERENT
echo "== $EXP_RUNS expansions of each side ($SHAPE), outputs $SAME" >&2
# timed_expansion ROUND SIDE
timed_expansion() {
  local side=$2
  cd "$W/exp/$side/ws"
  touch subject_ours/src/lib.rs
  timed /usr/bin/time -f '%U %S' -o "$W/exp/time.txt" "${EXPAND[@]}" > /dev/null 2> "$W/exp/$side.err" ||
    { cat "$W/exp/$side.err" >&2; exit 1; }
  awk -v w="$ELAPSED" '{ printf "%s %.3f\n", w, $1 + $2 }' "$W/exp/time.txt" >> "$W/exp/$side.wall"
}
interleave --rotate "$EXP_RUNS" timed_expansion "${SIDES[@]}"

# --- 3. instruction counts ---------------------------------------------------
# count_build SIDE: a clean build with each rustc of the workspace's crates
# under cachegrind (the C++ as it is: its units are counted apart).
count_build() {
  local out="$W/count/$1" t="$W/count-target/$1"
  rm -rf "$t"
  mkdir -p "$out" "$W/count-cxx/$1"
  (cd "$W/src/$1" && env -u RUSTC_BOOTSTRAP COST_OUT="$W/count-cxx/$1" CXX="$SELF/cxx.sh" \
     RUSTC_WORKSPACE_WRAPPER="$SELF/rustc.sh" COST_RUSTC_OUT="$out" CARGO_INCREMENTAL=0 \
     cargo build --offline --workspace --timings --target-dir "$t" > "$W/count/$1.log" 2>&1) ||
    { echo "!! counted build of $1 failed" >&2; tail -30 "$W/count/$1.log" >&2; return 1; }
  cp "$t/cargo-timings/cargo-timing.html" "$out/timings.html"
}
# count_cxx SIDE UNIT: the command of that C++ unit from the last timed
# build of SIDE, under cachegrind (the driver, cc1plus and the assembler),
# with the object written aside.
count_cxx() {
  local cmd=() dir i
  mapfile -d '' cmd < "$(ls -d "$W/runs/$1".* | tail -1)/cxx.$2.cmd"
  dir=${cmd[0]}
  cmd=("${cmd[@]:1}")
  for ((i = 1; i < ${#cmd[@]}; i++)); do
    [ "${cmd[i - 1]}" = -o ] && cmd[i]="$W/count/$1/$2.o"
  done
  (cd "$dir" && "${CG_IR[@]}" --trace-children=yes -q \
     --cachegrind-out-file="$W/count/$1/cxx.$2.%p" "${cmd[@]}") > "$W/count/$1.$2.log" 2>&1 ||
    { echo "!! counted compile of $2 ($1) failed" >&2; cat "$W/count/$1.$2.log" >&2; return 1; }
  rm -f "$W/count/$1/$2.o"
}
# count_expansion SIDE: the compiler expanding the subject, under cachegrind.
count_expansion() {
  mkdir -p "$W/count/exp-$1"
  cd "$W/exp/$1/ws"
  touch subject_ours/src/lib.rs
  RUSTC_WORKSPACE_WRAPPER="$SELF/rustc.sh" COST_RUSTC_OUT="$W/count/exp-$1" "${EXPAND[@]}" \
    > "$W/count/exp-$1.rs" 2> "$W/count/exp-$1.err" ||
    { echo "!! counted expansion of $1 failed" >&2; cat "$W/count/exp-$1.err" >&2; return 1; }
  cmp -s "$W/count/exp-$1.rs" "$W/exp/$1.rs" ||
    { echo "!! the counted expansion of $1 differs from its timed one" >&2; return 1; }
}
if [ "${SKIP_COUNTS:-0}" != 1 ]; then
  echo "== instruction counts, load $(load)" >&2
  pids=()
  for side in "${SIDES[@]}"; do
    mkdir -p "$W/count/$side"
    count_build "$side" & pids+=($!)
    count_expansion "$side" & pids+=($!)
    last=$(ls -d "$W/runs/$side".* | tail -1)
    for cmd in "$last"/cxx.*.cmd; do
      unit=$(basename "$cmd" .cmd)
      count_cxx "$side" "${unit#cxx.}" & pids+=($!)
    done
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  [ "$failed" = 0 ] || exit 1
  # The counted build compiles the C++ as it is; its own copies of the
  # units' times are not figures.
  rm -rf "$W/count-cxx" "$W/count-target"
fi

{
  echo "machine: $(machine); $(rustc --version); $(c++ --version | head -1)"
  echo "before:  ${TREE[before]}"
  echo "after:   ${TREE[after]}"
  echo "load average at the end: $(load)"
  echo "expansion subject: $SHAPE; outputs $SAME"
  echo
  python3 "$SELF/summary.py" "$W"
} | tee "$RES/summary.txt"
