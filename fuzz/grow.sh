#!/usr/bin/env bash
# Grows the committed corpora: runs each fuzz target for longer than CI does,
# with several workers, then merges what they found with fuzz/corpus/<target>
# and minimises the result (libFuzzer's -merge=1 keeps the smallest set of
# inputs that covers every feature either side covered) back into
# fuzz/corpus/<target>. CI's short run starts from those corpora, so what a
# long run learns stays learnt. One target at a time, so that the machine
# runs no more than WORKERS fuzzers at once.
#
#   fuzz/grow.sh [seconds per target] [workers] [target...]
#
# Defaults: 360 s, 4 workers, every target. Prints, per target, the corpus's
# size and coverage (libFuzzer's edge count `cov` and feature count `ft`
# after loading it) before and after. Fails, keeping the corpus as it was,
# when a target crashes; the input is in the build directory's
# grow-artifacts/<target>/.
# FUZZ_BUILD_DIR names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
seconds="${1:-360}"
workers="${2:-4}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${fuzz_cpp_targets[@]}")

fuzz_build "$build"


# "files KiB cov ft" of a corpus (KiB of content, not of disk blocks), from a
# run that only loads it.
measure() {
  local bin="$1" dir="$2" line
  line=$("$bin" "${fuzz_limits[@]}" -runs=0 "$dir" 2>&1 | grep -E '(INITED|DONE) .*cov:' | tail -1)
  local cov ft
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  echo "$(find "$dir" -type f | wc -l) $(( ($(du -sb "$dir" | cut -f1) + 1023) / 1024 )) ${cov:-?} ${ft:-?}"
}

report=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/gulm_fuzz_$t"
  corpus="fuzz/corpus/$t"
  work="$build/grow/$t"
  merged="$build/grow/$t-merged"
  art="$build/grow-artifacts/$t"
  rm -rf "$work" "$merged"
  mkdir -p "$work" "$merged" "$art"
  read -r files0 kb0 cov0 ft0 < <(measure "$bin" "$corpus")

  # Fork mode: the workers fuzz side by side and hand their finds to the
  # first directory, which every new worker reads; the committed corpus is
  # read, not written.
  args=("${fuzz_limits[@]}" -fork="$workers" -max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$art/")
  fuzz_dict_args "$t"
  echo "grow $t: ${seconds} s, $workers workers"
  if ! "$bin" "${args[@]}" "$work" "$corpus" >"$build/grow-$t.log" 2>&1; then
    echo "grow $t: FAILED (log: $build/grow-$t.log)"
    grep -E 'ERROR|SUMMARY|property violated|Test unit written' "$build/grow-$t.log" | head -20 || true
    exit 1
  fi

  "$bin" "${fuzz_limits[@]}" -merge=1 "$merged" "$corpus" "$work" >"$build/grow-$t-merge.log" 2>&1
  find "$corpus" -type f -delete
  cp "$merged"/* "$corpus"/
  read -r files1 kb1 cov1 ft1 < <(measure "$bin" "$corpus")
  report+=("$(printf '%-10s %5s %6s %6s %6s   %5s %6s %6s %6s' "$t" "$files0" "${kb0}K" "$cov0" "$ft0" \
    "$files1" "${kb1}K" "$cov1" "$ft1")")
done

printf '%-10s %5s %6s %6s %6s   %5s %6s %6s %6s\n' target files size cov ft files size cov ft
printf '%-10s %27s   %27s\n' "" "---------- before ---------" "---------- after ----------"
printf '%s\n' "${report[@]}"
echo "corpora: $(( $(du -sb fuzz/corpus | cut -f1) / 1024 ))K in all"
