#!/usr/bin/env bash
# Packages both crates as they would be published (cargo verifies each
# package by building it; the runtime against the packaged plug-in), then
# checks them as a user would get them: the .crate files are unpacked into a
# local directory registry that stands in for crates.io, and a fresh crate
# outside the workspace, which depends on `gulm = "0.1"` like any other,
# builds and runs a parser program (.ci/packaged_main.rs) and installs the
# expansion viewer from the packaged plug-in. No network: every cargo call
# is --offline and the registry holds only the two packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
start=$SECONDS

# --allow-dirty: a local run packages the working tree as it stands; CI's
# tree is the commit.
cargo package -p gulm_codegen -p gulm --offline --allow-dirty
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' gulm/Cargo.toml)

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/registry" "$work/app/src"
for crate in gulm_codegen gulm; do
  file="target/package/$crate-$version.crate"
  tar -xzf "$file" -C "$work/registry"
  # A directory registry checks each package against this sum.
  printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$file" | cut -d' ' -f1)" \
    >"$work/registry/$crate-$version/.cargo-checksum.json"
done
# On the command line rather than in a config file, which `cargo install`
# would not read.
registry=(--offline --config 'source.crates-io.replace-with="packaged"'
          --config "source.packaged.directory=\"$work/registry\"")

cat >"$work/app/Cargo.toml" <<MANIFEST
[package]
name = "packaged_check"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
gulm = "$version"
MANIFEST
cp .ci/packaged_main.rs "$work/app/src/main.rs"

expected='1 + 2 + (3 + -4) = 2
-(7 + 8) + 20 = 5
1:7: term: expected `+` or `)`, found end of input
  |
1 | 1 + (2
  |       ^
  = in term at 1:4
  = in text at 1:1
1:8: sum: 1001 is too large
  |
1 | 999 + 2
  |        ^
  = in sum at 1:1
  = in text at 1:1'
(cd "$work/app" && cargo build "${registry[@]}" --quiet)
# What was built came from the unpacked packages, not from the workspace.
if ! grep -rqs --include='*.d' "$work/registry/gulm-$version/src/lib.rs" "$work/app/target" ||
   grep -rqs --include='*.d' "$root/gulm" "$work/app/target"; then
  echo "package: the fresh crate was built from the workspace's sources" >&2
  exit 1
fi
got=$(cd "$work/app" && cargo run "${registry[@]}" --quiet)
if [ "$got" != "$expected" ]; then
  echo "package: the packaged program printed something else:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi

# The viewer installs from the packaged plug-in, as `cargo install
# gulm_codegen --features viewer` would from the registry.
(cd "$work/app" && cargo install "${registry[@]}" --quiet gulm_codegen --version "$version" --features viewer \
  --root "$work/bin" --target-dir "$work/app/target-viewer")
printf 'use gulm::parser;\n#[parser]\nfn f(input: &mut Gulm<&str>) -> Result<u8> { Ok(g()?) }\n' >"$work/f.rs"
expanded=$("$work/bin/bin/gulm-expand" "$work/f.rs")
grep -qF 'g(input).map_err::<_, fn(_) -> _>(|e| e.into())?' <<<"$expanded" || {
  echo "package: the installed gulm-expand did not expand a parser" >&2
  exit 1
}
echo "package: both crates packaged, built and ran from the packages in $((SECONDS - start)) s"
