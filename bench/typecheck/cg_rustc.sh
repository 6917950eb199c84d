#!/usr/bin/env bash
# The RUSTC_WORKSPACE_WRAPPER of run.sh's instruction counts: runs the
# compiler under cachegrind (instructions only, `--cache-sim=no`) when
# GULM_CG_OUT names the file for its counts and cargo is compiling a crate;
# otherwise (cargo's queries of the compiler, warm-ups) runs it as it is.
# Cargo calls it as `cg_rustc.sh RUSTC ARGS…`.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
rustc=$1
shift
if [ -n "${GULM_CG_OUT:-}" ] && printf '%s\n' "$@" | grep -qx -- '--crate-name'; then
  # The compiler itself, not the toolchain manager's proxy in front of it,
  # which valgrind would measure instead.
  real="$("$rustc" --print sysroot)/bin/rustc"
  exec "${CG_IR[@]}" --cachegrind-out-file="$GULM_CG_OUT" -q "$real" "$@"
fi
exec "$rustc" "$@"
