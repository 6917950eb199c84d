#!/usr/bin/env bash
# The deepest body that compiles, for each shape of nesting: the function
# written without the attribute (rustc alone) and with `#[parser]`. Each
# figure is found by bisection over compilations with the default stack
# (`rustc --emit=metadata`); a compilation counts as accepted when it ends
# without an error. With the attribute, the table shows where the plug-in
# begins to refuse ("nesting too deep") and how many depths between the two
# make the compiler overflow its stack instead (the band, 0 when the
# refusal begins right after the last accepted depth).
#
# Usage: bench/depth/run.sh [SHAPE...]   (default: every shape below)
# Environment: RUST_MIN_STACK passes to rustc (its main thread's stack);
# DEPS, the directory with the gulm rlib and its plug-in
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
    matches) echo "Ok($(repeat 'match 1 { _ => ' "$2")1$(repeat ' }' "$2"))" ;;
    arm) echo "Ok(switch! { _ => $(repeat '(' "$2")1$(repeat ')' "$2") })" ;;
  esac
}

# outcome SHAPE N MODE: how the compilation ends (MODE plain or parser):
# "ok", "refused" (the plug-in's "nesting too deep"), "crash" (the compiler
# overflowed its stack) or "error" (any other error).
outcome() {
  # Written by hand, an arm's expression stands where the body's would.
  if [ "$1" = arm ] && [ "$3" = plain ]; then set -- parens "$2" plain; fi
  local f="$work/c$2$3.rs" attr=""
  [ "$3" = parser ] && attr="#[parser]"
  printf '#![allow(unused)]\nuse gulm::{parser, switch, Gulm, Result};\n%s\npub fn f(input: &mut Gulm<&str>) -> Result<u32> {\n%s\n}\n' \
    "$attr" "$(body "$1" "$2")" >"$f"
  local out status=0
  out=$("$rustc" ${EXTRA:-} --edition 2021 --crate-type lib --emit=metadata --extern "gulm=$rlib" \
    -L "dependency=$deps" --out-dir "$work" "$f" 2>&1) || status=$?
  if grep -q "overflowed its stack" <<<"$out"; then echo crash
  elif grep -q "nesting too deep" <<<"$out"; then echo refused
  elif [ "$status" -ne 0 ]; then echo error
  else echo ok; fi
}

# first SHAPE MODE LO HI WHAT: the shallowest depth in (LO, HI] whose
# outcome is one of WHAT (a regular expression), HI when none below it is.
first() {
  local lo=$3 hi=$4 mid
  while ((hi - lo > 1)); do
    mid=$(((lo + hi) / 2))
    if [[ "$(outcome "$1" "$mid" "$2")" =~ ^($5)$ ]]; then hi=$mid; else lo=$mid; fi
  done
  echo "$hi"
}

shapes=("$@")
[ "${#shapes[@]}" -gt 0 ] || shapes=(parens blocks closures nots refs ifs matches arm)
# Per shape: the deepest body that compiles without the attribute and with
# it, the shallowest that the plug-in refuses, and the band: the depths
# below that at which the compiler, which read the function, overflows on
# the expansion (found as the depths between the deepest accepted and the
# shallowest refused; each is compiled to say what it does).
echo "| shape | rustc alone | with #[parser] | refused from | band |"
echo "| --- | --- | --- | --- | --- |"
for s in "${shapes[@]}"; do
  plain=$(($(first "$s" plain 0 16000 'crash|error|refused') - 1))
  # Past what rustc alone reads, it overflows on the source, before the
  # plug-in is called.
  ok=$(($(first "$s" parser 0 "$((plain + 1))" 'crash|error|refused') - 1))
  refused=$(first "$s" parser "$ok" "$((plain + 1))" 'refused')
  band=0
  for ((n = ok + 1; n < refused && n <= plain; n++)); do
    [ "$(outcome "$s" "$n" parser)" = crash ] && band=$((band + 1))
  done
  [ "$refused" -gt "$plain" ] && refused="—"
  echo "| $s | $plain | $ok | $refused | $band |"
done
