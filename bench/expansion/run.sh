#!/usr/bin/env bash
# Expansion cost of the `parser` attribute against two other attributes that
# do the same amount of token work:
#
#   floor  expansion_floor: rebuilds every token tree and returns it
#   peer   expansion_peer: the same rewriting and wrapping as gulm_codegen,
#          written on the common syntax-tree crates (syn 1, quote, proc-macro2
#          from the system's crate directory)
#   ours   gulm_codegen, through the runtime crate gulm
#   bare   the same code with no attribute (what the compiler costs anyway)
#   expanded  the code that ours expands to, as plain source with no
#          attribute: what the compiler costs to read, resolve and print an
#          output of that size whichever macro makes it (peer and ours make
#          the same output, byte for byte)
#
# Each subject crate (written by gen.py) holds the same parser-style
# functions. Only the expansion is timed: `cargo rustc --lib --
# -Zunpretty=expanded` after a warm-up that builds the macros, touching the
# subject's lib.rs before every run; the figure is the median of RUNS runs.
# Then the same total amount of code as functions 10 and 100 times longer,
# the expansion of ours with a dev-profile build of the plug-in, and clean
# builds (fresh target directories, `-j 2`) of gulm_codegen alone and of the
# peer with its dependencies.
#
# Usage: bench/expansion/run.sh
# Environment: RUNS (5), BUILD_RUNS (3), FUNCTIONS (2000), BUILD_JOBS (2),
# SKIP_SCALING=1, SKIP_BUILDS=1.
# Everything it writes stays in bench/expansion/{gen,target,results}.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../common.sh"
cd "$HERE"
RUNS=${RUNS:-5}
BUILD_RUNS=${BUILD_RUNS:-3}
FUNCTIONS=${FUNCTIONS:-2000}
BUILD_JOBS=${BUILD_JOBS:-2}
T="$HERE/target"
RES="$HERE/results"
REGISTRY=/usr/share/cargo/registry
mkdir -p "$RES"

# -Zunpretty needs the unstable switch on the stable compiler; it is set for
# this script only, for every cargo call in it (so that the fingerprints of
# the warm-up builds stay valid for the timed runs).
export RUSTC_BOOTSTRAP=1
export CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR
# The peer's dependencies come from the system's crate directory, offline.
offline_cargo "$REGISTRY"

need_crates() {
  local missing=0
  for c in syn-1. quote-1. proc-macro2-1. unicode-ident-1.; do
    compgen -G "$REGISTRY/$c*" > /dev/null || missing=1
  done
  return $missing
}
if ! need_crates; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
    echo "installing the peer's crates from the system's packages" >&2
    apt-get install -y -q librust-syn-dev librust-quote-dev librust-proc-macro2-dev >&2
  fi
  need_crates || { echo "missing crates under $REGISTRY: apt-get install librust-syn-dev librust-quote-dev librust-proc-macro2-dev" >&2; exit 1; }
fi

# expand_cmd SUBJECT PROFILE: sets CMD to the command of one expansion,
# which writes the expanded code to stdout.
expand_cmd() {
  local flag=()
  [ "$2" = release ] && flag=(--release)
  CMD=("${CARGO[@]}" rustc "${flag[@]}" --target-dir "$T/$2" -p "subject_$1" --lib -- -Zunpretty=expanded)
}
expand() { expand_cmd "$1" "$2"; "${CMD[@]}"; }

# measure SUBJECT PROFILE TAG: warm-up (builds the macros, keeps the expanded
# code in results/TAG.SUBJECT.rs), then RUNS timed expansions. Sets WALL and
# CPU (medians, seconds) or FAILED.
measure() {
  local subject=$1 profile=$2 tag=$3 out="$RES/$3.$1.rs" err="$RES/$3.$1.err"
  WALL=nan CPU=nan FAILED=
  if ! expand "$subject" "$profile" > "$out" 2> "$err"; then
    FAILED=1
    echo "!! expansion of subject_$subject ($tag, $profile) failed; the compiler said:" >&2
    grep -v '^\s*\(Compiling\|Finished\|Locking\|Blocking\)' "$err" | head -40 >&2
    return 0
  fi
  touch "gen/subject_$subject/src/lib.rs"
  expand "$subject" "$profile" > /dev/null 2> "$err" || true
  local walls=() cpus=() r
  expand_cmd "$subject" "$profile"
  for ((r = 0; r < RUNS; r++)); do
    touch "gen/subject_$subject/src/lib.rs"
    timed /usr/bin/time -f '%U %S' -o "$RES/time.tmp" "${CMD[@]}" > /dev/null 2> "$err" ||
      { FAILED=1; echo "!! timed expansion of subject_$subject failed" >&2; tail -40 "$err" >&2; return 0; }
    walls+=("$ELAPSED")
    cpus+=("$(awk '{ printf "%.3f", $1 + $2 }' "$RES/time.tmp")")
  done
  WALL=$(printf '%s\n' "${walls[@]}" | median)
  CPU=$(printf '%s\n' "${cpus[@]}" | median)
  echo "   $tag $subject: wall ${walls[*]} -> $WALL s; cpu median $CPU s" >&2
}

# expanded_subject TAG: the subject whose source is ours' expansion at TAG,
# less the lines that the compiler injects into every crate.
expanded_subject() {
  mkdir -p gen/subject_expanded/src
  sed 's/subject_bare/subject_expanded/' gen/subject_bare/Cargo.toml > gen/subject_expanded/Cargo.toml.new
  if cmp -s gen/subject_expanded/Cargo.toml.new gen/subject_expanded/Cargo.toml; then
    rm gen/subject_expanded/Cargo.toml.new
  else
    mv gen/subject_expanded/Cargo.toml.new gen/subject_expanded/Cargo.toml
  fi
  strip_prelude < "$RES/$1.ours.rs" > gen/subject_expanded/src/lib.rs
}

# measure_all TAG: every subject at the shape now in gen/.
measure_all() {
  local s
  for s in bare floor peer ours; do
    measure "$s" release "$1"
    W[$1.$s]=$WALL C[$1.$s]=$CPU
  done
  if [ -s "$RES/$1.ours.rs" ] && [ -z "$FAILED" ]; then
    expanded_subject "$1"
    measure expanded release "$1"
  else
    WALL=nan CPU=nan
  fi
  W[$1.expanded]=$WALL C[$1.expanded]=$CPU
}

# Counts of what the rewriting must have produced in an expanded file.
count() { grep -o -- "$1" "$2" | wc -l | tr -d ' '; }

# The plug-in and the runtime are measured as they stand when the run
# starts: other work on the tree would otherwise make cargo rebuild them in
# the middle of the timed runs. `cp -a` keeps the files' times, so an
# unchanged snapshot stays fresh from one run of this script to the next.
SNAP="$T/snapshot"
rm -rf "$SNAP"
copy_plugin "$SNAP" "$HERE/../.."
SNAP_ID=$(cd "$SNAP" && find . -type f | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-12)
GEN=(python3 gen.py --out gen --gulm "$SNAP/gulm")

declare -A W C
echo "== machine: $(machine), $(rustc --version), load $(load)" >&2

# --- 1. the main comparison ------------------------------------------------
SHAPE=$("${GEN[@]}" --functions "$FUNCTIONS" --blocks 1)
echo "== expansion of $SHAPE (release macros, median of $RUNS)" >&2
measure_all main
TRIES=$(awk -v s="$SHAPE" 'BEGIN { split(s, f, /[ =]/); print f[2] * f[8] }')
CHECK_OURS="map_err x$(count '\.map_err::<_, fn(_) -> _>(|e| e\.into())' "$RES/main.ours.rs") (want $TRIES), wrappers x$(count '____parse_parser_info:' "$RES/main.ours.rs") (want $FUNCTIONS)"
CHECK_PEER="map_err x$(count '\.map_err::<_, fn(_) -> _>(|e| e\.into())' "$RES/main.peer.rs")"
if cmp -s "$RES/main.ours.rs" "$RES/main.peer.rs"; then SAME="byte-identical"; else SAME="DIFFERENT"; fi

# --- 2. ours with a dev-profile plug-in ----------------------------------
echo "== expansion by ours, dev profile" >&2
measure ours dev main
W[dev.ours]=$WALL C[dev.ours]=$CPU

# --- 3. scaling: the same amount of code in longer functions -------------
SCALES=("1:$FUNCTIONS")
if [ "${SKIP_SCALING:-0}" != 1 ]; then
  SCALES+=("20:$((FUNCTIONS / 10))" "211:$((FUNCTIONS / 100))")
fi
declare -A SHAPES
SHAPES[1]=$SHAPE
for sc in "${SCALES[@]:1}"; do
  blocks=${sc%%:*} n=${sc##*:}
  SHAPES[$blocks]=$("${GEN[@]}" --functions "$n" --blocks "$blocks")
  echo "== expansion of ${SHAPES[$blocks]}" >&2
  measure_all "b$blocks"
done
# Leave the main shape behind for whoever runs cargo here next.
"${GEN[@]}" --functions "$FUNCTIONS" --blocks 1 > /dev/null

# --- 4. clean builds -----------------------------------------------------
# build NAME PACKAGE PROFILE: median wall time of BUILD_RUNS clean builds.
build() {
  local dir="$T/clean-$1-$3" flag=() times=() r t0 t1
  [ "$3" = release ] && flag=(--release)
  for ((r = 0; r < BUILD_RUNS; r++)); do
    rm -rf "$dir"
    t0=$(now)
    if ! "${CARGO[@]}" build "${flag[@]}" -j "$BUILD_JOBS" --target-dir "$dir" -p "$2" > "$RES/build-$1-$3.log" 2>&1; then
      echo "!! clean build of $2 ($3) failed:" >&2
      tail -30 "$RES/build-$1-$3.log" >&2
      BUILT=nan
      return 0
    fi
    t1=$(now)
    times+=("$(elapsed "$t0" "$t1" 2)")
  done
  rm -rf "$dir"
  BUILT=$(printf '%s\n' "${times[@]}" | median)
  echo "   clean build $1 $3 -j $BUILD_JOBS: ${times[*]} -> $BUILT s" >&2
}
declare -A B
if [ "${SKIP_BUILDS:-0}" != 1 ]; then
  echo "== clean builds, -j $BUILD_JOBS, median of $BUILD_RUNS" >&2
  for p in release dev; do
    build ours gulm_codegen "$p"; B[ours.$p]=$BUILT
    build peer expansion_peer "$p"; B[peer.$p]=$BUILT
  done
fi

# --- report ----------------------------------------------------------------
minus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", a - b }'; }
SUBJECTS=(bare expanded floor peer ours)
{
  echo
  echo "machine: $(machine); $(rustc --version)"
  echo "         load average at the end: $(load)"
  echo "crate:   $SHAPE (lexical tokens, every delimiter counted)"
  echo "plug-in: snapshot of gulm_codegen and gulm taken at the start, sources hash $SNAP_ID"
  echo
  echo "expansion (cargo rustc --release --lib -- -Zunpretty=expanded), median of $RUNS"
  printf '  %-44s %8s %8s\n' subject "wall s" "cpu s"
  printf '  %-44s %8s %8s\n' "bare (no attribute)" "${W[main.bare]}" "${C[main.bare]}"
  printf '  %-44s %8s %8s\n' "expanded (ours' output as plain source)" "${W[main.expanded]}" "${C[main.expanded]}"
  printf '  %-44s %8s %8s\n' "floor" "${W[main.floor]}" "${C[main.floor]}"
  printf '  %-44s %8s %8s\n' "peer" "${W[main.peer]}" "${C[main.peer]}"
  printf '  %-44s %8s %8s\n' "ours" "${W[main.ours]}" "${C[main.ours]}"
  printf '  %-44s %8s %8s\n' "ours, dev-profile plug-in" "${W[dev.ours]}" "${C[dev.ours]}"
  echo
  r_floor=$(ratio "${W[main.ours]}" "${W[main.floor]}")
  r_peer=$(ratio "${W[main.ours]}" "${W[main.peer]}")
  echo "  ours / floor   $r_floor   (goal <= 1.5: $(verdict "$r_floor" 1.5))"
  echo "  ours / peer    $r_peer   (goal <= 0.2: $(verdict "$r_peer" 0.2))"
  echo "  peer / floor   $(ratio "${W[main.peer]}" "${W[main.floor]}")"
  echo "  ours dev / ours release   $(ratio "${W[dev.ours]}" "${W[main.ours]}")"
  echo "  beyond the cost of their output (subject - expanded): ours $(minus "${W[main.ours]}" "${W[main.expanded]}") s," \
       "peer $(minus "${W[main.peer]}" "${W[main.expanded]}") s, ratio" \
       "$(ratio "$(minus "${W[main.ours]}" "${W[main.expanded]}")" "$(minus "${W[main.peer]}" "${W[main.expanded]}")")"
  echo "  checks: ours $CHECK_OURS; peer $CHECK_PEER; peer output vs ours: $SAME"
  if [ "${#SCALES[@]}" -gt 1 ]; then
    echo
    echo "scaling: the same amount of code in longer functions, wall s (median of $RUNS)"
    printf '  %-10s %7s' "blocks x n" "tok/fn"
    for s in "${SUBJECTS[@]}"; do printf ' %8s' "$s"; done
    printf '\n'
    for sc in "${SCALES[@]}"; do
      blocks=${sc%%:*} n=${sc##*:}
      key=$([ "$blocks" = 1 ] && echo main || echo "b$blocks")
      tpf=$(echo "${SHAPES[$blocks]}" | sed 's/.*tokens_per_fn=\([0-9.]*\).*/\1/')
      printf '  %-10s %7s' "$blocks x$n" "$tpf"
      for s in "${SUBJECTS[@]}"; do printf ' %8s' "${W[$key.$s]}"; done
      printf '\n'
    done
    echo "  each macro's own cost: (subject - bare) per input token, us; ours also per function, ms,"
    echo "  and beyond its output (ours - expanded) per token"
    printf '  %-10s %9s %9s %9s %9s %12s\n' "blocks" floor peer ours "ours/fn" "ours-exp"
    for sc in "${SCALES[@]}"; do
      blocks=${sc%%:*} n=${sc##*:}
      key=$([ "$blocks" = 1 ] && echo main || echo "b$blocks")
      tpf=$(echo "${SHAPES[$blocks]}" | sed 's/.*tokens_per_fn=\([0-9.]*\).*/\1/')
      printf '  %-10s' "$blocks"
      for s in floor peer ours; do
        awk -v t="${W[$key.$s]}" -v b="${W[$key.bare]}" -v n="$n" -v k="$tpf" \
          'BEGIN { if (t == "nan" || b == "nan") printf " %9s", "n/a"; else printf " %9.3f", (t - b) * 1e6 / (n * k) }'
      done
      awk -v t="${W[$key.ours]}" -v b="${W[$key.bare]}" -v n="$n" \
        'BEGIN { if (t == "nan" || b == "nan") printf " %9s", "n/a"; else printf " %9.3f", (t - b) * 1e3 / n }'
      awk -v t="${W[$key.ours]}" -v b="${W[$key.expanded]}" -v n="$n" -v k="$tpf" \
        'BEGIN { if (t == "nan" || b == "nan") printf " %12s\n", "n/a"; else printf " %12.3f\n", (t - b) * 1e6 / (n * k) }'
    done
    # Linearity: the macro's own cost per token at the three lengths.
    lin() {
      for sc in "${SCALES[@]}"; do
        blocks=${sc%%:*}
        key=$([ "$blocks" = 1 ] && echo main || echo "b$blocks")
        echo "${W[$key.ours]} ${W[$key.$1]}"
      done | awk '$1 == "nan" || $2 == "nan" { bad = 1 } { d = $1 - $2; if (NR == 1 || d > hi) hi = d; if (NR == 1 || d < lo) lo = d }
                  END { if (bad || lo <= 0) print "n/a"; else printf "%.2f", hi / lo }'
    }
    l1=$(lin bare) l2=$(lin expanded)
    echo "  ours, max/min of its own cost per token over the lengths: $l1 beyond bare (goal <= 1.5: $(verdict "$l1" 1.5)),"
    echo "  $l2 beyond its output; the same total amount of code in every row, so a flat column is linear"
  fi
  if [ "${SKIP_BUILDS:-0}" != 1 ]; then
    echo
    echo "clean builds (fresh target dir, cargo build -j $BUILD_JOBS), median of $BUILD_RUNS, wall s"
    printf '  %-48s %8s %8s\n' "" release dev
    printf '  %-48s %8s %8s\n' "ours: gulm_codegen alone" "${B[ours.release]}" "${B[ours.dev]}"
    printf '  %-48s %8s %8s\n' "peer: expansion_peer + syn, quote, proc-macro2" "${B[peer.release]}" "${B[peer.dev]}"
    rb=$(ratio "${B[ours.dev]}" "${B[peer.dev]}")
    echo "  ours / peer: release $(ratio "${B[ours.release]}" "${B[peer.release]}"), dev $rb (goal <= 1: $(verdict "$rb" 1))"
  fi
} | tee "$RES/summary.txt"
