# Sourced by memory.sh and compare.sh: a cargo workspace of its own under
# target/, holding a copy of a tree's plug-in and runtime and subject crates
# written by gen.py against that copy, so that its builds meet neither
# run.sh's nor each other's.
#
# standalone DIR TREE GEN_ARGS...: copies TREE's gulm and gulm_codegen into
# DIR/snap (keeping the files' times, so that an unchanged copy stays built),
# the floor macro into DIR/floor, and writes the subjects into DIR/ws.
standalone() {
  local dir=$1 tree=$2
  shift 2
  rm -rf "$dir/snap" "$dir/floor"
  mkdir -p "$dir/snap/gulm" "$dir/snap/gulm_codegen" "$dir/ws"
  cp -a "$tree/gulm/Cargo.toml" "$tree/gulm/src" "$dir/snap/gulm/"
  # The runtime's manifest names its examples, in the trees that have them.
  [ ! -d "$tree/gulm/examples" ] || cp -a "$tree/gulm/examples" "$dir/snap/gulm/"
  cp -a "$tree/gulm_codegen/Cargo.toml" "$tree/gulm_codegen/build.rs" "$tree/gulm_codegen/src" "$dir/snap/gulm_codegen/"
  # The description of the C++ build, in the trees that have one.
  [ ! -e "$tree/gulm_codegen/cxx_build.txt" ] || cp -a "$tree/gulm_codegen/cxx_build.txt" "$dir/snap/gulm_codegen/"
  cp -a "$HERE/floor" "$dir/floor"
  printf '[workspace]\nresolver = "2"\nmembers = ["subject_*"]\n\n[profile.release]\n' > "$dir/ws/Cargo.toml"
  python3 "$HERE/gen.py" --out "$dir/ws" --gulm "$dir/snap/gulm" "$@"
}

# -Z switches need the unstable flag on the stable compiler; set for these
# scripts only.
export RUSTC_BOOTSTRAP=1
export CARGO_TERM_COLOR=never
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
