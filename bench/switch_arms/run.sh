#!/usr/bin/env bash
# What a long `switch!` costs the compiler: a `#[parser]` function whose
# body is one `switch!` of N arms (ours), against the same function with its
# expansion written out by hand (expanded: the compiler's own print of ours,
# wrapper included, so that the difference is what the macro costs), and
# against the chain alone in a plain function (twin: what a user would write
# without the plug-in). gen.py writes ours and twin; expanded comes from
# `-Zunpretty=expanded` of ours.
#
# Each subject is checked as `cargo check` does it with CARGO_INCREMENTAL=0
# (`rustc --emit=metadata -C debuginfo=2`, no incremental directory), with
# the compiler's default stack (RUST_MIN_STACK unset), against the runtime
# and the plug-in built by cargo in the dev profile, as users get them.
# Wall time: RUNS rounds, every subject once per round, interleaved, so that
# a busy spell of the machine falls on all of them alike; medians. Instructions:
# one run of each under `valgrind --tool=cachegrind --cache-sim=no`, the
# subjects side by side (the counts do not depend on the load).
#
# Usage: bench/switch_arms/run.sh
# Environment: RUNS (5); ARMS (1000,4000); CACHEGRIND (1; 0 skips it).
# Everything it writes stays in bench/switch_arms/{gen,target,results}.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../common.sh"
cd "$HERE"
RUNS=${RUNS:-5}
ARMS=${ARMS:-1000,4000}
CACHEGRIND=${CACHEGRIND:-1}
T="$HERE/target"
GEN="$HERE/gen"
RES="$HERE/results"
rm -rf "$GEN"
mkdir -p "$RES" "$GEN"
export CARGO_INCREMENTAL=0 CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR RUST_MIN_STACK

# The runtime and the plug-in, in a target directory of the benchmark's own.
(cd ../.. && cargo build -p gulm --target-dir "$T" > "$RES/build.log" 2>&1) ||
  { echo "!! cargo build -p gulm failed:" >&2; tail -40 "$RES/build.log" >&2; exit 1; }
DEPS="$T/debug/deps"
RLIB=$(ls -t "$DEPS"/libgulm-*.rlib | head -1)
# The compiler itself, not rustup's proxy, so that valgrind sees it.
RUSTC="$(rustc --print sysroot)/bin/rustc"

check() {  # check FILE OUTDIR
  "$RUSTC" --edition 2021 --crate-type lib --crate-name "$(basename "$1" .rs)" --emit=metadata -C debuginfo=2 \
    --extern gulm="$RLIB" -L dependency="$DEPS" --out-dir "$2" "$1"
}

python3 gen.py --out "$GEN" --arms "$ARMS"
IFS=, read -r -a ARM_LIST <<< "$ARMS"
SUBJECTS=()
for n in "${ARM_LIST[@]}"; do
  # The expansion as the compiler prints it, less the prelude lines that
  # only the compiler's own print carries.
  RUSTC_BOOTSTRAP=1 "$RUSTC" --edition 2021 --crate-type lib -Zunpretty=expanded \
    --extern gulm="$RLIB" -L dependency="$DEPS" "$GEN/ours_$n.rs" > "$GEN/expanded_$n.raw" 2> "$RES/expand-$n.log" ||
    { echo "!! expanding ours_$n failed:" >&2; tail -40 "$RES/expand-$n.log" >&2; exit 1; }
  strip_prelude < "$GEN/expanded_$n.raw" > "$GEN/expanded_$n.rs"
  SUBJECTS+=("ours_$n" "expanded_$n" "twin_$n")
done

# Warm-up: every subject compiles, without an error.
for s in "${SUBJECTS[@]}"; do
  mkdir -p "$GEN/out/$s"
  check "$GEN/$s.rs" "$GEN/out/$s" > "$RES/warmup-$s.log" 2>&1 ||
    { echo "!! $s does not compile:" >&2; tail -40 "$RES/warmup-$s.log" >&2; exit 1; }
done

declare -A IR
if [ "$CACHEGRIND" = 1 ]; then
  for s in "${SUBJECTS[@]}"; do
    "${CG_IR[@]}" --cachegrind-out-file="$GEN/out/$s/cachegrind.out" \
      "$RUSTC" --edition 2021 --crate-type lib --crate-name "$s" --emit=metadata -C debuginfo=2 \
      --extern gulm="$RLIB" -L dependency="$DEPS" --out-dir "$GEN/out/$s" "$GEN/$s.rs" > "$RES/cachegrind-$s.log" 2>&1 &
  done
  wait
  for s in "${SUBJECTS[@]}"; do
    IR[$s]=$(irefs < "$RES/cachegrind-$s.log" | tr -d ,)
    [ -n "${IR[$s]}" ] || { echo "!! no instruction count for $s:" >&2; tail -20 "$RES/cachegrind-$s.log" >&2; exit 1; }
  done
fi

declare -A TIMES
echo "== machine: $(machine), $($RUSTC --version), load $(load)" >&2
# timed_check ROUND SUBJECT
timed_check() {
  local s=$2
  timed check "$GEN/$s.rs" "$GEN/out/$s" > "$RES/run.log" 2>&1 ||
    { echo "!! $s failed:" >&2; tail -40 "$RES/run.log" >&2; exit 1; }
  TIMES[$s]="${TIMES[$s]:-} $ELAPSED"
  echo "   run $1 $s: $ELAPSED s" >&2
}
interleave "$RUNS" timed_check "${SUBJECTS[@]}"

gi() { awk -v v="${1:-}" 'BEGIN { if (v == "") print "-"; else printf "%.3f", v / 1e9 }'; }
{
  echo
  echo "machine: $(machine); $($RUSTC --version)"
  echo "         load average at the end: $(load)"
  echo "check (rustc --emit=metadata, as cargo check with CARGO_INCREMENTAL=0), default stack;"
  echo "wall s, median of $RUNS interleaved; instructions in G (cachegrind)"
  printf '  %-6s %9s %9s %9s %8s %8s %9s %9s %9s %8s %8s\n' arms ours expanded twin o/e o/t "Ir ours" "Ir exp" "Ir twin" o/e o/t
  for n in "${ARM_LIST[@]}"; do
    o=$(printf '%s\n' ${TIMES[ours_$n]} | median)
    e=$(printf '%s\n' ${TIMES[expanded_$n]} | median)
    w=$(printf '%s\n' ${TIMES[twin_$n]} | median)
    io=${IR[ours_$n]:-} ie=${IR[expanded_$n]:-} iw=${IR[twin_$n]:-}
    printf '  %-6s %9s %9s %9s %8s %8s %9s %9s %9s %8s %8s\n' "$n" "$o" "$e" "$w" "$(ratio "$o" "$e")" "$(ratio "$o" "$w")" \
      "$(gi "$io")" "$(gi "$ie")" "$(gi "$iw")" "$(ratio "${io:-nan}" "${ie:-nan}")" "$(ratio "${io:-nan}" "${iw:-nan}")"
  done
} | tee "$RES/summary.txt"
