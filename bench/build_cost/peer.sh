#!/usr/bin/env bash
# A user's first build of the plug-in against that of the syntax-tree peer
# (bench/expansion/peer on syn, quote and proc-macro2 from the system's
# crate directory), in wall time and in instructions.
#
#   bench/build_cost/peer.sh TREE
#
# TREE is a checkout of the project. Its gulm_codegen and gulm are copied
# beside the peer into one workspace of their own, without this project's
# profile settings, as a user's crate gets them. Then:
#
# 1. Timed clean builds, `CARGO_INCREMENTAL=0 cargo build -j J -p PACKAGE`
#    in a new target directory each time, for J in JOBS_LIST and PACKAGE in
#    gulm_codegen (the plug-in alone), gulm (the plug-in and the runtime) and
#    expansion_peer (the peer and its dependencies), RUNS rounds with the
#    three interleaved; medians, least and most. On a machine shared with
#    other builds these move with its load; the instructions do not.
# 2. One clean build of each with every rustc under cachegrind
#    (rustc.sh as RUSTC_WRAPPER, so that the dependencies count too) and every C++ unit too (cxx.sh's commands, replayed), at
#    the largest J of JOBS_LIST for the plug-in's units: the instructions of
#    each crate, and those of the build's critical path, the longest chain
#    of crates and units that wait for each other (for the peer: the
#    proc-macro2 build script, proc-macro2, syn, expansion_peer; for ours:
#    the build script, its longest C++ unit, gulm_codegen, then gulm).
#
# Environment: RUNS (5), JOBS_LIST ("2 4"), COST_WORK (target/peer).
# Writes results/peer.txt.
set -euo pipefail

SELF=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$SELF/../common.sh"
EXP=$(cd "$SELF/../expansion" && pwd)
[ $# = 1 ] && [ -d "$1/gulm_codegen" ] || { echo "usage: $0 TREE (a checkout of the project)" >&2; exit 2; }
TREE=$(cd "$1" && pwd)
RUNS=${RUNS:-5}
JOBS_LIST=${JOBS_LIST:-"2 4"}
W=${COST_WORK:-$SELF/target/peer}
RES="$SELF/results"
unset GULM_WERROR CXX CXXFLAGS RUSTFLAGS RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER \
  CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR CARGO_INCREMENTAL RUSTC_BOOTSTRAP CARGO_BUILD_JOBS
export CARGO_TERM_COLOR=never CARGO_INCREMENTAL=0
offline_cargo

rm -rf "$W"
mkdir -p "$W/ws" "$W/runs" "$W/count" "$RES"
for crate in gulm gulm_codegen; do
  mkdir -p "$W/ws/$crate"
  tar -C "$TREE/$crate" --exclude=target -cf - . | tar -C "$W/ws/$crate" -xf -
done
cp -a "$EXP/peer" "$W/ws/peer"
printf '[workspace]\nresolver = "2"\nmembers = ["gulm", "gulm_codegen", "peer"]\n' > "$W/ws/Cargo.toml"
(cd "$W/ws" && "${CARGO[@]}" generate-lockfile -q)
PACKAGES=(gulm_codegen gulm expansion_peer)

# in_ws CMD...: CMD in the workspace.
in_ws() { (cd "$W/ws" && "$@"); }

# build PACKAGE J OUT [counted]: one clean build; OUT gets its wall time and
# the C++ units' commands.
build() {
  local t="$W/target.$1.$2" out=$3
  rm -rf "$t"
  mkdir -p "$out"
  local wrap=()
  [ -z "${4:-}" ] || wrap=(RUSTC_WRAPPER="$SELF/rustc.sh" COST_RUSTC_OUT="$out")
  timed in_ws env "${wrap[@]}" COST_OUT="$out" CXX="$SELF/cxx.sh" \
     "${CARGO[@]}" build -j "$2" -p "$1" --target-dir "$t" > "$out/log" 2>&1 ||
    { echo "!! build of $1 failed" >&2; tail -30 "$out/log" >&2; exit 1; }
  printf '%s\n' "$ELAPSED" > "$out/wall"
  # A counted build's C++ units are replayed from its directory.
  [ -n "${4:-}" ] || rm -rf "$t"
}

echo "== $(nproc) cores, load $(load); $RUNS rounds at -j $JOBS_LIST" >&2
# timed_build ROUND PACKAGE, at -j $j
timed_build() { build "$2" "$j" "$W/runs/$2.j$j.$1"; }
round_done() { echo "   -j $j round $1: load $(load)" >&2; }
for j in $JOBS_LIST; do
  # A different package first in each round.
  interleave --rotate --after round_done "$RUNS" timed_build "${PACKAGES[@]}"
done

jmax=$(printf '%s\n' $JOBS_LIST | sort -n | tail -1)
echo "== instruction counts, load $(load)" >&2
for p in gulm expansion_peer; do build "$p" "$jmax" "$W/count/$p" counted; done
# The plug-in at each J, whose C++ units depend on it; its units replayed
# under cachegrind with their objects written aside.
for j in $JOBS_LIST; do
  build gulm_codegen "$j" "$W/count/gulm_codegen.j$j" counted
  # The replays keep the C++ build's directory alive until they are done.
  for cmd in "$W/count/gulm_codegen.j$j"/cxx.*.cmd; do
    [ -e "$cmd" ] || continue
    unit=$(basename "$cmd" .cmd)
    mapfile -d '' c < "$cmd"
    c=("${c[@]:1}")
    for ((i = 1; i < ${#c[@]}; i++)); do [ "${c[i - 1]}" = -o ] && c[i]="$W/count/$unit.j$j.o"; done
    "${CG_IR[@]}" --trace-children=yes -q \
      --cachegrind-out-file="$W/count/gulm_codegen.j$j/cg.$unit.%p" "${c[@]}" > /dev/null 2>&1 &
  done
done
wait
rm -rf "$W/count"/*.o "$W"/target.*

# ir FILES...: the instructions of cachegrind's files, in G.
ir() { { cat "$@" 2>/dev/null || true; } | awk '/^(summary|totals):/ { t += $2 } END { printf "%.3f", t / 1e9 }'; }
spread() { sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { printf "%s–%s", a, b }'; }
{
  echo "machine: $(machine); $(rustc --version); $(c++ --version | head -1)"
  echo "tree: $TREE; load average at the end: $(load)"
  echo
  echo "clean build (cargo build -j J -p PACKAGE, CARGO_INCREMENTAL=0, dev profile), wall s: median (least–most) of $RUNS"
  printf '  %-16s' package
  for j in $JOBS_LIST; do printf ' %22s' "-j $j"; done
  echo
  declare -A M
  for p in "${PACKAGES[@]}"; do
    printf '  %-16s' "$p"
    for j in $JOBS_LIST; do
      M[$p.$j]=$(cat "$W/runs/$p.j$j".*/wall | median)
      printf ' %22s' "${M[$p.$j]} ($(cat "$W/runs/$p.j$j".*/wall | spread))"
    done
    echo
  done
  for j in $JOBS_LIST; do
    awk -v a="${M[gulm_codegen.$j]}" -v g="${M[gulm.$j]}" -v p="${M[expansion_peer.$j]}" -v j="$j" \
      'BEGIN { printf "  -j %s: gulm_codegen / peer %.2f, gulm / peer %.2f\n", j, a / p, g / p }'
  done
  echo
  echo "instructions (G, cachegrind), one clean build of each"
  gl=$(ir "$W/count/gulm"/rustc.gulm.gulm.*)
  p="$W/count/expansion_peer"
  for f in "$p"/rustc.*; do basename "$f" | cut -d. -f2,3; done | sort -u | while read -r k; do
    echo "  peer: $k $(ir "$p"/rustc."$k".*)"
  done
  pbs=$(ir "$p"/rustc.proc-macro2.build_script_build.*)
  pm=$(ir "$p"/rustc.proc-macro2.proc_macro2.*)
  sy=$(ir "$p"/rustc.syn.syn.*)
  pe=$(ir "$p"/rustc.expansion_peer.expansion_peer.*)
  all=$(ir "$p"/rustc.*)
  for j in $JOBS_LIST; do
    c="$W/count/gulm_codegen.j$j"
    bs=$(ir "$c"/rustc.gulm_codegen.build_script_build.*)
    cg=$(ir "$c"/rustc.gulm_codegen.gulm_codegen.*)
    longest=0
    units=
    for unit in $(ls "$c" | sed -n 's/^cg\.cxx\.\(.*\)\.[0-9]*$/\1/p' | sort -u); do
      u=$(ir "$c"/cg.cxx."$unit".*)
      units+=" $unit $u"
      longest=$(awk -v a="$longest" -v b="$u" 'BEGIN { print (b > a) ? b : a }')
    done
    allcxx=$(ir "$c"/cg.cxx.*)
    echo "  -j $j, ours: build script $bs, C++ units$units (all $allcxx), gulm_codegen $cg, gulm $gl"
    awk -v j="$j" -v bs="$bs" -v lo="$longest" -v cg="$cg" -v gl="$gl" -v ax="$allcxx" \
        -v pbs="$pbs" -v pm="$pm" -v sy="$sy" -v pe="$pe" -v all="$all" 'BEGIN {
      ours = bs + lo + cg; peer = pbs + pm + sy + pe
      printf "  -j %s, critical path: gulm_codegen %.3f, with gulm %.3f; peer %.3f (ours / peer %.2f, with gulm %.2f)\n", j, ours, ours + gl, peer, ours / peer, (ours + gl) / peer
      printf "  -j %s, all compilers: gulm_codegen %.3f; peer %.3f\n", j, bs + ax + cg, all }'
  done
} | tee "$RES/peer.txt"
