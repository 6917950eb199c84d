#!/usr/bin/env bash
# Builds and runs every test: the C++ unit tests through CMake, then the Rust
# workspace (the plug-in, the runtime and the end-to-end tests). BUILD_DIR
# names the CMake build directory (default `build`); GULM_WERROR=1 makes every
# compiler warning an error, in the CMake build and in cargo's.
#
#   ./test.sh            everything
#   ./test.sh FILTER     only the tests whose names contain FILTER: the
#                        ctest tests matching it (a regular expression), and
#                        in every cargo test binary the tests matching it (a
#                        substring); the JSON suite runs only without a filter
set -euo pipefail
cd "$(dirname "$0")"
build="${BUILD_DIR:-build}"
filter="${1:-}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULM_WERROR="${GULM_WERROR:-OFF}"
cmake --build "$build" -j"$(nproc)"
# The end-to-end tests install the expansion viewer with cargo, as users do,
# and compare it with rustc; a GULM_EXPAND of the caller's names another
# build of it to compare instead.
# The trace page's browser check (tests/e2e/tests/trace.rs) runs with them
# when Chromium and `npm ci` in tests/trace_page are there, and is skipped
# otherwise unless GULM_BROWSER_TEST is set, as .ci/run sets it.
# Every suite runs even when one before it fails; the script fails if any
# did.
status=0
if [ -z "$filter" ]; then
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1
  cargo test --workspace --no-fail-fast || status=1
  tests/json_suite/run.sh || status=1
else
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R "$filter" --no-tests=ignore || status=1
  cargo test --workspace --no-fail-fast -- "$filter" || status=1
fi
exit "$status"
