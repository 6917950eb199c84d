#!/usr/bin/env bash
# Builds and tests the crates with the oldest Rust they support, Debian's
# rustc and cargo in /usr/bin (OLD_RUST_BIN to use another directory), in
# target-oldest/ so that the current stable's build stays as it is. The
# lockfile is the committed one (`--locked`: it must stay in a version that
# this cargo reads).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${OLD_RUST_BIN:-/usr/bin}"
want="$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' gulm/Cargo.toml)"
have="$("$bin/rustc" --version | cut -d' ' -f2)"
# rust-version names a minor release; the toolchain must be that one.
case "$have" in
  "$want" | "$want".*) ;;
  *) echo "oldest Rust: $bin/rustc is $have, the manifests declare $want" >&2; exit 1 ;;
esac
grep -qx "rust-version = \"$want\"" gulm_codegen/Cargo.toml \
  || { echo "oldest Rust: gulm_codegen/Cargo.toml does not declare $want" >&2; exit 1; }

old() {
  RUSTC="$bin/rustc" RUSTDOC="$bin/rustdoc" "$bin/cargo" "$@" --offline --locked --target-dir target-oldest
}
start=$SECONDS
echo "oldest Rust: $("$bin/rustc" --version), $("$bin/cargo" --version)"
old build -p gulm_codegen --features viewer
old build -p gulm
old test -p gulm
# Each example's output and exit status, with no arguments (a good and a bad
# sample each), against the current stable's build of it.
for e in $(ls gulm/examples | sed -n 's/\.rs$//p'); do
  a=$(old run -q -p gulm --example "$e" 2>&1; echo "exit $?") || true
  b=$(cargo run -q --offline -p gulm --example "$e" 2>&1; echo "exit $?") || true
  if [ "$a" != "$b" ]; then
    echo "oldest Rust: example $e differs from the current stable's:" >&2
    diff <(echo "$a") <(echo "$b") >&2 || true
    exit 1
  fi
  echo "oldest Rust: example $e as with the current stable (${a##*exit })"
done
echo "oldest Rust: passed in $((SECONDS - start)) s"
