#!/usr/bin/env bash
# The deepest body that compiles, for each shape of nesting: the function
# written without the attribute (rustc alone) and with `#[parser]`. Each
# figure is found by bisection over compilations with the default stack
# (`rustc --emit=metadata`); a compilation counts as accepted when it ends
# without a diagnostic of the plug-in's and without the compiler
# overflowing its stack.
#
# Usage: bench/depth/run.sh [SHAPE...]   (default: every shape below)
# Environment: DEPS, the directory with the gulm rlib and its plug-in
# (default target/debug/deps, after `cargo build -p gulm`); RUSTC; EXTRA,
# flags added to rustc's (for instance
# `-Zproc-macro-execution-strategy=cross-thread` with RUSTC_BOOTSTRAP=1).
set -euo pipefail
cd "$(dirname "$0")/../.."
deps="${DEPS:-$PWD/target/debug/deps}"
rustc="${RUSTC:-rustc}"
rlib=$(ls -t "$deps"/libgulm-*.rlib | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repeat() { local s="" i; for ((i = 0; i < $2; i++)); do s+="$1"; done; printf '%s' "$s"; }

# body SHAPE N: the body of the function.
body() {
  case "$1" in
    parens) echo "Ok($(repeat '(' "$2")1$(repeat ')' "$2"))" ;;
    blocks) echo "Ok($(repeat '{' "$2")1$(repeat '}' "$2"))" ;;
    closures) echo "let _c = $(repeat '|| ' "$2")1; Ok(1)" ;;
    nots) echo "let _b = $(repeat '! ' "$2")true; Ok(1)" ;;
    refs) echo "let _r = $(repeat '& ' "$2")1; Ok(1)" ;;
    ifs) echo "Ok($(repeat 'if true { ' "$2")1$(repeat ' } else { 2 }' "$2"))" ;;
  esac
}

# accepted SHAPE N MODE: whether the function compiles (MODE plain or parser).
accepted() {
  local f="$work/c$2$3.rs" attr=""
  [ "$3" = parser ] && attr="#[parser]"
  printf '#![allow(unused)]\nuse gulm::{parser, Gulm, Result};\n%s\npub fn f(input: &mut Gulm<&str>) -> Result<u32> {\n%s\n}\n' \
    "$attr" "$(body "$1" "$2")" >"$f"
  local out
  out=$("$rustc" ${EXTRA:-} --edition 2021 --crate-type lib --emit=metadata --extern "gulm=$rlib" \
    -L "dependency=$deps" --out-dir "$work" "$f" 2>&1) || return 1
  ! grep -q "overflowed its stack\|nesting too deep" <<<"$out"
}

deepest() {
  local lo=1 hi=8000 mid
  while ((hi - lo > 1)); do
    mid=$(((lo + hi) / 2))
    if accepted "$1" "$mid" "$2"; then lo=$mid; else hi=$mid; fi
  done
  echo "$lo"
}

shapes=("$@")
[ "${#shapes[@]}" -gt 0 ] || shapes=(parens blocks closures nots refs ifs)
echo "| shape | rustc alone | with #[parser] |"
echo "| --- | --- | --- |"
for s in "${shapes[@]}"; do
  echo "| $s | $(deepest "$s" plain) | $(deepest "$s" parser) |"
done
