#!/usr/bin/env bash
# Formats the tree: the Rust crates of the workspace with rustfmt
# (rustfmt.toml) and the C++ sources with clang-format (.clang-format).
# Generated files and the end-to-end fixtures, whose line and column
# numbers the tests read, are left as they are.
#
#   tools/format.sh          rewrites what is not formatted
#   tools/format.sh --check  changes nothing; fails, listing the files,
#                            where anything is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[ "${1:-}" = "--check" ] && check=1

cpp_files() {
  git ls-files -- '*.cpp' '*.h' ':!:*_generated.h' ':!:tests/e2e/fixtures/*'
}

status=0
if [ "$check" -eq 1 ]; then
  cargo fmt --all --check || status=1
  bad=()
  while IFS= read -r f; do
    clang-format --style=file "$f" | cmp -s - "$f" || bad+=("$f")
  done < <(cpp_files)
  if [ "${#bad[@]}" -gt 0 ]; then
    echo "not formatted with clang-format (run tools/format.sh):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    status=1
  fi
else
  cargo fmt --all
  cpp_files | xargs clang-format --style=file -i
fi
exit "$status"
