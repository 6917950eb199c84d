#!/usr/bin/env bash
# Compares two sets of corpora by the run CI makes: each fuzz target for the
# same time (default 60 s, as in CI) from the corpora at a git revision
# (OLD, default HEAD) and from the corpora in the working tree. Prints, per
# target and side, the corpus's files, its coverage when loaded (libFuzzer's
# edge count `cov`) and the coverage at the end of the run. Neither corpus
# is changed: each run writes its finds to a scratch copy. At most JOBS
# fuzzers at once (default 4).
#
#   fuzz/coverage.sh [seconds] [OLD] [target...]
#
# FUZZ_BUILD_DIR names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
seconds="${1:-60}"
old="${2:-HEAD}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${fuzz_cpp_targets[@]}")
jobs="${JOBS:-4}"

fuzz_build "$build" >/dev/null

scratch="$build/coverage"
rm -rf "$scratch"
mkdir -p "$scratch/old" "$scratch/new/fuzz"
git archive "$old" fuzz/corpus | tar -x -C "$scratch/old"
cp -r fuzz/corpus "$scratch/new/fuzz/"

# The options of fuzz/run.sh, CI's run.
run() {
  local t="$1" side="$2"
  local dir="$scratch/$side/fuzz/corpus/$t"
  local args=("${fuzz_limits[@]}" -max_total_time="$seconds"
              -artifact_prefix="$scratch/$side-$t-")
  fuzz_dict_args "$t"
  find "$dir" -type f | wc -l >"$scratch/$side-$t.files"
  "$build/fuzz/gulm_fuzz_$t" "${args[@]}" "$dir" >"$scratch/$side-$t.log" 2>&1
}

pids=()
for t in "${targets[@]}"; do
  for side in old new; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run "$t" "$side" &
    pids+=($!)
  done
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done

cov() { sed -n "s/.*$2 *cov: \([0-9]*\).*/\1/p" "$1" | tail -1; }
printf '| target | files (%s) | loaded | after %s s | files (now) | loaded | after %s s |\n' \
  "$(git rev-parse --short "$old")" "$seconds" "$seconds"
echo '| --- | ---: | ---: | ---: | ---: | ---: | ---: |'
for t in "${targets[@]}"; do
  row="| $t"
  for side in old new; do
    log="$scratch/$side-$t.log"
    row+=" | $(cat "$scratch/$side-$t.files") | $(cov "$log" INITED) | $(cov "$log" '')"
  done
  echo "$row |"
done
if [ "$failed" -ne 0 ]; then
  echo "coverage: a run failed; logs in $scratch" >&2
  exit 1
fi
