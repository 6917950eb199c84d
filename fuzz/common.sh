# What fuzz/run.sh (CI's run), grow.sh and coverage.sh share, so that the
# corpora are grown and compared under the options CI runs them with.
# Sourced from the repository's root.

# The build directory.
build="${FUZZ_BUILD_DIR:-build-fuzz}"

# The C++ targets; fuzz/run.sh runs the Rust target `bytes` beside them.
fuzz_cpp_targets=(file parser wire switch diagnostic)

# The limits of every run: CI reads every input whole and stops on the same
# memory, time and length bounds.
fuzz_limits=(-rss_limit_mb=2048 -timeout=10 -max_len=4096)

# The dictionary of each target that has one.
declare -A fuzz_dict=([file]=rust.dict [parser]=rust.dict [switch]=rust.dict [diagnostic]=diagnostic.dict)

# fuzz_dict_args TARGET: appends the target's -dict option, if it has a
# dictionary, to the array named `args`.
fuzz_dict_args() {
  if [ -n "${fuzz_dict[$1]:-}" ]; then args+=(-dict="fuzz/${fuzz_dict[$1]}"); fi
}

# fuzz_build DIR: configures and builds the C++ targets with clang in DIR.
fuzz_build() {
  CC=clang CXX=clang++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULM_FUZZ=ON \
    -DGULM_WERROR="${GULM_WERROR:-OFF}" >/dev/null
  cmake --build "$1" --target fuzz -j"$(nproc)"
}
