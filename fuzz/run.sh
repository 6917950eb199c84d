#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time
# (default 60 s each, all targets at once), starting from the corpus in
# fuzz/corpus/<target>. Fails when any target reports a crash, a sanitizer
# finding, a leak, a timeout or running out of memory; the input that did it
# is kept in the build directory's artifacts/<target>/.
#
#   fuzz/run.sh [seconds]
#
# FUZZ_BUILD_DIR names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
seconds="${1:-60}"
targets=("${fuzz_cpp_targets[@]}" bytes)

fuzz_build "$build"
# The runtime's byte primitives: a Rust target, built with cargo and linked
# with clang's libFuzzer beside the others.
fuzz/bytes/build.sh "$build/fuzz/gulm_fuzz_bytes"

pids=()
for t in "${targets[@]}"; do
  # New inputs go to a working corpus in the build directory; the one in
  # the repository stays as it is.
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$work" "$art"
  args=("${fuzz_limits[@]}" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$art/")
  fuzz_dict_args "$t"
  "$build/fuzz/gulm_fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    echo "fuzz $t: ok, ${runs:-?} runs"
    passed=$((passed + 1))
  else
    echo "fuzz $t: FAILED (log: $build/fuzz-$t.log)"
    grep -E 'ERROR|SUMMARY|property violated|Test unit written' "$build/fuzz-$t.log" | head -20 || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
