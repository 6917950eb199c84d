#!/usr/bin/env bash
# The RUSTC_WORKSPACE_WRAPPER of run.sh's instruction counts, called by
# cargo as `rustc.sh RUSTC ARGS…`. When cargo compiles a crate (not when it
# queries the compiler) it runs the compiler under cachegrind (instructions
# only) into COST_RUSTC_OUT/rustc.PACKAGE.CRATE.<pid>.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
rustc=$1
shift
crate=
prev=
for a in "$@"; do
  [ "$prev" = --crate-name ] && crate=$a
  prev=$a
done
if [ -n "${COST_RUSTC_OUT:-}" ] && [ -n "$crate" ] && [ "$crate" != ___ ]; then
  # The compiler itself, not the toolchain manager's proxy in front of it,
  # which valgrind would measure instead.
  real="$("$rustc" --print sysroot)/bin/rustc"
  exec "${CG_IR[@]}" -q \
    --cachegrind-out-file="$COST_RUSTC_OUT/rustc.${CARGO_PKG_NAME:-pkg}.$crate.%p" "$real" "$@"
fi
exec "$rustc" "$@"
