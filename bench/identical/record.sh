#!/usr/bin/env bash
# Records what the plug-in of the tree ROOT makes of a corpus, into OUT, so
# that a change meant to keep the expansions as they are can be checked with
# `diff -r` against a record of the tree before it:
#
#   bench/identical/record.sh /tmp/before /tmp/rec-before
#   bench/identical/record.sh "$PWD" /tmp/rec-after
#   diff -r /tmp/rec-before /tmp/rec-after
#
# Three parts: the viewer over the end-to-end fixtures, the examples and the
# file fuzz corpus (output, errors, exit code); the C++ entries over the
# parser and switch fuzz corpora, with every token's spacing and spans
# (dump.cpp); and the plug-in itself through rustc (-Zunpretty=expanded) on
# the expansion benchmark's subject and on every example. Build products go
# to TARGET (default /tmp/gulm-identical-target-NAME, NAME the last part of
# ROOT). Compare two records made from the same corpus: record the tree
# before with the corpus of the tree after when the corpora differ.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$1" && pwd); OUT=$2; rm -rf "$OUT"; mkdir -p "$OUT"; OUT=$(cd "$OUT" && pwd)
SRC=$ROOT/gulm_codegen/src
TGT=${TARGET:-/tmp/gulm-identical-target-$(basename "$ROOT")}
# 1. viewer over rust files
(cd "$ROOT" && cargo build --release -q -p gulm_codegen --features viewer --bin gulm-expand --target-dir "$TGT")
V=$TGT/release/gulm-expand
cd "$ROOT"
for f in tests/e2e/fixtures/*.rs tests/e2e/fixtures/user_crate/src/*.rs gulm/examples/*.rs fuzz/corpus/file/*; do
  n=$(echo "$f" | tr / _)
  set +e; "$V" "$f" > "$OUT/v.$n.out" 2> "$OUT/v.$n.err"; echo "rc=$?" >> "$OUT/v.$n.err"; set -e
done
# 2. C++ entries over the fuzz corpora
files=$(awk '$1=="unit"{for(i=3;i<=NF;i++) print $i} $1=="text"{for(i=2;i<=NF;i++) print $i}' "$ROOT/gulm_codegen/cxx_build.txt" | sed "s|^|$SRC/|")
g++ -std=c++20 -O1 -I"$SRC" "$here/dump.cpp" $files -o "$OUT/dump.bin"
"$OUT/dump.bin" parser fuzz/corpus/parser/* > "$OUT/entry.parser.out" 2>&1 || echo "dump parser rc=$?" >> "$OUT/entry.parser.out"
"$OUT/dump.bin" switch fuzz/corpus/switch/* > "$OUT/entry.switch.out" 2>&1 || echo "dump switch rc=$?" >> "$OUT/entry.switch.out"
rm "$OUT/dump.bin"
# 3. the real plug-in through rustc over the bench subject and the examples
# (cargo may rewrite the benchmark's lock file for the subjects gen.py
# writes: it is put back as it was)
cd "$ROOT/bench/expansion"
cp Cargo.lock "$OUT/.lock"
trap 'cp "$OUT/.lock" "$ROOT/bench/expansion/Cargo.lock"; rm -f "$OUT/.lock"' EXIT
python3 gen.py --out gen --gulm "$ROOT/gulm" --functions 300 --blocks 2 --subjects ours > /dev/null
RUSTC_BOOTSTRAP=1 cargo --offline --config 'source.crates-io.replace-with="debian"' --config 'source.debian.directory="/usr/share/cargo/registry"' \
  rustc -q --release --target-dir "$TGT/bench" -p subject_ours --lib -- -Zunpretty=expanded > "$OUT/bench.ours.rs"
cd "$ROOT"
for ex in $(ls gulm/examples | sed 's/\.rs$//'); do
  RUSTC_BOOTSTRAP=1 cargo rustc -q -p gulm --example "$ex" --target-dir "$TGT/ex" -- -Zunpretty=expanded > "$OUT/ex.$ex.rs" 2>&1 || true
done
ls "$OUT" | wc -l
