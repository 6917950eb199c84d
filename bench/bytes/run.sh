#!/usr/bin/env bash
# Byte-input speed: the PNG example (gulm/examples/png.rs) against
# hand-written slice code doing the same work (src/main.rs), on generated
# PNG files. Release mode; the two readers alternate run by run; medians.
#
# Two files: SMALL_CHUNKS chunks of 0 to 32 data bytes (default 2,000,000,
# about 56 MB), where parsing is most of the work, and LARGE_CHUNKS chunks of
# 0 to 8192 bytes (default 20,000, about 82 MB), where the CRC is. RUNS runs
# each (default 15). With COUNT=1 it also counts instructions with
# cachegrind on a file of 20,000 small chunks, which a shared machine does
# not disturb.
#
# Then DNS_MESSAGES small DNS responses (default 100,000; gulm/examples/dns.rs
# against src/dns.rs), each read on its own, names and lists allocated by
# both; with COUNT=1 their instructions too.
#
# Everything it writes stays in bench/bytes/target.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/../common.sh"
cd "$HERE"
RUNS=${RUNS:-15}
SMALL_CHUNKS=${SMALL_CHUNKS:-2000000}
LARGE_CHUNKS=${LARGE_CHUNKS:-20000}
DNS_MESSAGES=${DNS_MESSAGES:-100000}
T="$HERE/target"
unset CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

cargo --offline build --release --quiet
bench="$T/release/bytes_bench"
"$bench" gen "$T/small.png" "$SMALL_CHUNKS" 32
"$bench" gen "$T/large.png" "$LARGE_CHUNKS" 8192
echo "== small chunks"
"$bench" time "$T/small.png" "$RUNS"
echo "== large chunks"
"$bench" time "$T/large.png" "$RUNS"
"$bench" dns-gen "$T/dns.bin" "$DNS_MESSAGES"
echo "== DNS messages"
"$bench" dns-time "$T/dns.bin" "$RUNS"

if [ "${COUNT:-0}" = 1 ]; then
  "$bench" gen "$T/count.png" 20000 32
  echo "== instructions, 20,000 small chunks (cachegrind)"
  for which in ours hand; do
    echo "$which $(cg_count "$bench" once "$which" "$T/count.png")"
  done
  echo "== instructions, $DNS_MESSAGES DNS messages (cachegrind)"
  for which in ours hand; do
    echo "$which $(cg_count "$bench" dns-once "$which" "$T/dns.bin")"
  done
fi
