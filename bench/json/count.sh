#!/usr/bin/env bash
# Instruction counts of the timed work alone (parsing, or parsing and
# printing; not reading the file, not dropping the value), for each reader,
# on a smaller text: wall-clock time on a shared machine moves with the
# load, instruction counts do not. SIZE defaults to 5 MB. Needs valgrind;
# builds with run.sh's crate sources, so run run.sh (or `run.sh test`) once
# first.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$HERE"
SIZE=${SIZE:-5000000}
T="$HERE/target"
sources="$T/crates"
[[ -d "$sources" ]] || { echo "count.sh: run run.sh first, which links the crate sources" >&2; exit 2; }
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR
cargo --offline \
  --config 'source.crates-io.replace-with="debian"' \
  --config "source.debian.directory=\"$sources\"" \
  build --release --quiet

data="$T/data-$SIZE.json"
[[ -s "$data" ]] || python3 gen.py "$data" "$SIZE"
printf '%-7s %15s %15s\n' reader parse 'parse and print'
for reader in gulm serde nom; do
  counts=()
  for what in parse print; do
    out="$T/callgrind.$reader-$what"
    valgrind --tool=callgrind --toggle-collect='json_bench::work' --callgrind-out-file="$out" \
      "$T/release/json_bench" "$data" 1 "$reader-$what" 2>/dev/null
    counts+=("$(callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')")
  done
  printf '%-7s %15s %15s\n' "$reader" "${counts[@]}"
done
