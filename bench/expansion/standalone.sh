# Sourced by memory.sh, compare.sh, as_users.sh and bench/build_cost/run.sh
# (with the shared helpers of bench/common.sh): a cargo workspace of its own
# under target/, holding a copy of a tree's plug-in and runtime and subject
# crates written by gen.py against that copy, so that its builds meet
# neither run.sh's nor each other's.
#
# standalone DIR TREE GEN_ARGS...: copies TREE's gulm and gulm_codegen into
# DIR/snap (keeping the files' times, so that an unchanged copy stays built),
# the floor macro into DIR/floor, and writes the subjects into DIR/ws.
standalone() {
  local dir=$1 tree=$2
  shift 2
  rm -rf "$dir/snap" "$dir/floor"
  mkdir -p "$dir/ws"
  copy_plugin "$dir/snap" "$tree"
  cp -a "$HERE/floor" "$dir/floor"
  printf '[workspace]\nresolver = "2"\nmembers = ["subject_*"]\n\n[profile.release]\n' > "$dir/ws/Cargo.toml"
  python3 "$HERE/gen.py" --out "$dir/ws" --gulm "$dir/snap/gulm" "$@"
}

. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

# -Z switches need the unstable flag on the stable compiler; set for these
# scripts only.
export RUSTC_BOOTSTRAP=1
export CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR
