#!/usr/bin/env bash
# Instruction counts of the timed work alone (parsing, or parsing and
# printing; not reading the file, not dropping the value), for each reader,
# on a smaller text: wall-clock time on a shared machine moves with the
# load, instruction counts do not. SIZE defaults to 5 MB. Needs valgrind;
# builds with run.sh's crate sources, so run run.sh (or `run.sh test`) once
# first.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../common.sh"
cd "$HERE"
SIZE=${SIZE:-5000000}
T="$HERE/target"
sources="$T/crates"
[[ -d "$sources" ]] || { echo "count.sh: run run.sh first, which links the crate sources" >&2; exit 2; }
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR
offline_cargo "$sources"
"${CARGO[@]}" build --release --quiet

data="$T/data-$SIZE.json"
[[ -s "$data" ]] || python3 gen.py "$data" "$SIZE"
printf '%-7s %15s %15s\n' reader parse 'parse and print'
for reader in gulm serde nom; do
  counts=()
  for what in parse print; do
    counts+=("$(callgrind_count "$T/callgrind.$reader-$what" 'json_bench::work' \
      "$T/release/json_bench" "$data" 1 "$reader-$what")")
  done
  printf '%-7s %15s %15s\n' "$reader" "${counts[@]}"
done
