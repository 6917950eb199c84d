#!/usr/bin/env bash
# JSON parse speed: the JSON example (gulm/examples/json.rs) against
# serde_json::from_str into serde_json::Value, on a generated text of
# SIZE bytes (default 100 MB), RUNS runs each (default 5), medians.
#
# serde_json comes from Debian's package librust-serde-json-dev (with its
# dependencies librust-itoa-dev and librust-ryu-dev; serde from
# librust-serde-dev). CRATE_DIRS lists the directories that hold such
# unpacked crates, separated by `:` (default /usr/share/cargo/registry, where
# the packages install them); they are linked together into one offline
# crate source under target/, so a package unpacked elsewhere with
# `dpkg-deb -x` serves as well as an installed one.
#
# Everything it writes stays in bench/json/target; the text is generated on
# each run (gen.py) and never committed.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$HERE"
SIZE=${SIZE:-100000000}
RUNS=${RUNS:-5}
CRATE_DIRS=${CRATE_DIRS:-/usr/share/cargo/registry}
T="$HERE/target"
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

sources="$T/crates"
rm -rf "$sources"
mkdir -p "$sources"
IFS=: read -ra dirs <<<"$CRATE_DIRS"
for dir in "${dirs[@]}"; do
  for crate in "$dir"/*/; do
    ln -sfn "${crate%/}" "$sources/$(basename "$crate")"
  done
done
for c in serde_json- serde- itoa- ryu-; do
  compgen -G "$sources/$c[0-9]*" >/dev/null || {
    echo "run.sh: no $c* crate in $CRATE_DIRS; install librust-serde-json-dev or unpack it and set CRATE_DIRS" >&2
    exit 2
  }
done

cargo --offline \
  --config 'source.crates-io.replace-with="debian"' \
  --config "source.debian.directory=\"$sources\"" \
  build --release --quiet

data="$T/data.json"
python3 gen.py "$data" "$SIZE"
"$T/release/json_bench" "$data" "$RUNS"
