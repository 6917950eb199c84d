#!/usr/bin/env bash
# Builds the byte primitives' fuzz target: the Rust static library with
# sanitizer-coverage instrumentation (edge counters, the PC table and
# compare tracing, as clang's -fsanitize=fuzzer gives C++), linked with
# clang's libFuzzer into OUT (default build-fuzz/fuzz/gulm_fuzz_bytes).
#
#   fuzz/bytes/build.sh [OUT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../build-fuzz/fuzz/gulm_fuzz_bytes}"
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
target_dir="$(dirname "$out")/bytes-target"
host="$(rustc -vV | sed -n 's/^host: //p')"
# With --target the flags reach only the target crates, not the plug-in
# (a procedural macro that the compiler loads) or its build script.
RUSTFLAGS="-C passes=sancov-module -C llvm-args=-sanitizer-coverage-level=3 \
  -C llvm-args=-sanitizer-coverage-inline-8bit-counters -C llvm-args=-sanitizer-coverage-pc-table \
  -C llvm-args=-sanitizer-coverage-trace-compares -C force-frame-pointers=yes" \
  cargo build --offline --quiet --release --manifest-path "$here/Cargo.toml" \
  --target "$host" --target-dir "$target_dir"
clang++ -fsanitize=fuzzer -o "$out" "$target_dir/$host/release/libgulm_fuzz_bytes.a" -lpthread -ldl -lm
