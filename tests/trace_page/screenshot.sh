#!/usr/bin/env bash
# Makes the screenshot of the trace page that the README and the crate docs
# show: the json example's trace of a document with a trailing comma, with
# the array selected and a character hovered. Writes
# gulm/doc/trace-page.png and gulm/doc/trace-page.html (the same image
# inline, which rustdoc includes). Needs what check.js needs (`npm ci`
# here, Chromium).
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '{\n  "server": {"host": "example.org", "ports": [80, 443,]},\n  "debug": true\n}\n' >"$tmp/sample.json"
cargo build -q --release -p gulm --example json
GULM_TRACE="$tmp/trace.html" target/release/examples/json "$tmp/sample.json" >/dev/null 2>&1 || true
node tests/trace_page/check.js "$tmp/trace.html" --click array:48 --hover 52 --size 1000x440 \
  --screenshot gulm/doc/trace-page.png >/dev/null
{
  printf '<img alt="The trace page: the input beside the tree of calls, the furthest failure opened" width="1000" src="data:image/png;base64,'
  base64 -w0 gulm/doc/trace-page.png
  printf '">\n'
} >gulm/doc/trace-page.html
ls -l gulm/doc/trace-page.png gulm/doc/trace-page.html
