#!/usr/bin/env bash
# The instructions of the expansion with the plug-in built as a user's crate
# builds it: a crate that depends on `gulm` gets the plug-in from cargo's
# build-override profile, at opt-level 0 in dev and in release alike, with
# none of this workspace's profile settings. Two trees side by side, beside
# the peer (the same output from the syntax-tree crates) and the output read
# back as plain source (expanded):
#
#   bench/expansion/as_users.sh BEFORE AFTER
#
# For each profile (dev, release) and each subject, one count of
#   cargo rustc [--release] -p subject_X --lib -- -Zunpretty=expanded
# with the compiler under cachegrind (`--cache-sim=no`,
# bench/build_cost/rustc.sh), after a warm-up that builds the macros. The
# instructions are a property of the code, not of the machine's load, so the
# counts run at once. Besides the totals it gives the instructions spent in
# the plug-in's own functions: the Rust bridge (`gulm_codegen::`) and the
# C++ core (`gulm::`), without what they call in the standard libraries.
#
# Environment: FUNCTIONS (2000), JOBS (6: counts that run at once).
# Works in WORK (target/as_users), writes results/as_users.txt.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# = 2 ] && [ -d "$1/gulm_codegen" ] && [ -d "$2/gulm_codegen" ] ||
  { echo "usage: $0 BEFORE AFTER (two checkouts of the project)" >&2; exit 2; }
. "$HERE/standalone.sh"
FUNCTIONS=${FUNCTIONS:-2000}
JOBS=${JOBS:-6}
declare -A SAME V
W=${WORK:-$HERE/target/as_users}
RES="$HERE/results"
WRAP="$HERE/../build_cost/rustc.sh"
mkdir -p "$RES"
unset GULM_WERROR CXX CXXFLAGS RUSTFLAGS RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_INCREMENTAL
export CARGO_INCREMENTAL=0
offline_cargo

declare -A TREE=([before]=$(cd "$1" && pwd) [after]=$(cd "$2" && pwd))
for side in before after; do
  SHAPE=$(standalone "$W/$side" "${TREE[$side]}" --functions "$FUNCTIONS" --subjects ours)
done
# The peer and the plain subjects stand in the after side's workspace.
cp -a "$HERE/peer" "$W/after/peer"
python3 "$HERE/gen.py" --out "$W/after/ws" --gulm "$W/after/snap/gulm" --functions "$FUNCTIONS" \
  --subjects peer,bare > /dev/null

# expand SIDE SUBJECT PROFILE [WRAPPED_OUT]: one expansion, its output to
# stdout.
expand() {
  local flag=() dir=$W/$1/ws
  [ "$3" = release ] && flag=(--release)
  touch "$dir/subject_$2/src/lib.rs"
  if [ -n "${4:-}" ]; then
    (cd "$dir" && RUSTC_WORKSPACE_WRAPPER="$WRAP" COST_RUSTC_OUT="$4" \
       "${CARGO[@]}" rustc -q "${flag[@]}" -p "subject_$2" --lib -- -Zunpretty=expanded)
  else
    (cd "$dir" && "${CARGO[@]}" rustc -q "${flag[@]}" -p "subject_$2" --lib -- -Zunpretty=expanded)
  fi
}

RUNS_LIST=()
for profile in dev release; do
  for pair in before:ours after:ours after:peer after:bare; do
    side=${pair%%:*} subject=${pair#*:}
    expand "$side" "$subject" "$profile" > "$W/$profile.$side.$subject.rs"
    RUNS_LIST+=("$profile.$side.$subject")
  done
  # The plain subject: ours' expansion as source, less what the compiler
  # puts in front of every crate.
  mkdir -p "$W/after/ws/subject_expanded/src"
  sed 's/subject_bare/subject_expanded/' "$W/after/ws/subject_bare/Cargo.toml" > "$W/after/ws/subject_expanded/Cargo.toml"
  strip_prelude < "$W/$profile.after.ours.rs" > "$W/after/ws/subject_expanded/src/lib.rs"
  expand after expanded "$profile" > /dev/null
  RUNS_LIST+=("$profile.after.expanded")
done
for profile in dev release; do
  cmp -s "$W/$profile.before.ours.rs" "$W/$profile.after.ours.rs" && SAME[$profile]=1 || SAME[$profile]=0
done

echo "== counting ${#RUNS_LIST[@]} expansions" >&2
pids=()
for run in "${RUNS_LIST[@]}"; do
  IFS=. read -r profile side subject <<< "$run"
  rm -rf "$W/count/$run"
  mkdir -p "$W/count/$run"
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  expand "$side" "$subject" "$profile" "$W/count/$run" > /dev/null & pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || { echo "!! a counted expansion failed" >&2; exit 1; }; done

# instructions OUT_DIR: total, bridge and core instructions of the files in it.
instructions() {
  cat "$1"/rustc.* | awk '
    /^fn=/ { f = substr($0, 4); next }
    /^[0-9]/ { n = $2; if (f ~ /gulm_codegen::/) b += n; else if (f ~ /^gulm::|[^_a-z]gulm::/) c += n }
    /^(summary|totals):/ { t += $2 }
    END { printf "%.3f %.3f %.3f\n", t / 1e9, b / 1e9, c / 1e9 }'
}
{
  echo "machine: $(machine); $(rustc --version); $(c++ --version | head -1)"
  echo "before: ${TREE[before]}"
  echo "after:  ${TREE[after]}"
  echo "subject: $SHAPE"
  echo "instructions of the expansion (G, cachegrind), the plug-in built as a user's crate builds it"
  for profile in dev release; do
    echo
    echo "$profile profile (outputs of before and after $([ "${SAME[$profile]}" = 1 ] && echo byte-identical || echo DIFFERENT))"
    printf '  %-10s %8s %8s %8s\n' subject total bridge core
    for run in "$profile.before.ours" "$profile.after.ours" "$profile.after.peer" "$profile.after.expanded" "$profile.after.bare"; do
      read -r t b c <<< "$(instructions "$W/count/$run")"
      V[$run]=$t
      name=${run#$profile.}
      printf '  %-14s %8s %8s %8s\n' "$name" "$t" "$b" "$c"
    done
    e=${V[$profile.after.expanded]} p=${V[$profile.after.peer]}
    awk -v b="${V[$profile.before.ours]}" -v a="${V[$profile.after.ours]}" -v e="$e" -v p="$p" 'BEGIN {
      printf "  beyond the plain output: before %.3f G, after %.3f G, peer %.3f G\n", b - e, a - e, p - e
      printf "  (ours - expanded) / (peer - expanded): before %.3f, after %.3f\n", (b - e) / (p - e), (a - e) / (p - e)
      printf "  after / before: %.3f\n", a / b }'
  done
} | tee "$W/as_users.txt"
cp "$W/as_users.txt" "$RES/as_users.txt"
