#!/usr/bin/env bash
# A callgrind profile of one expansion with the plug-in built as a user's
# crate builds it (opt-level 0, see as_users.sh), for finding where its
# instructions go:
#
#   bench/expansion/profile.sh TREE [OUT]
#
# Builds TREE's plug-in in a workspace of its own (standalone.sh, subject
# `ours`, FUNCTIONS functions, default 2000), expands the subject once to
# build the macros, then once more in the dev profile with the compiler
# under callgrind (through RUSTC_WORKSPACE_WRAPPER, for the subject's
# compile only) and checks that both expansions are the same. The profile
# goes to OUT (default target/profile/callgrind.out.PID); read it with
#
#   callgrind_annotate --inclusive=yes FILE
#   callgrind_annotate --tree=calling --inclusive=yes FILE
#
# Works in WORK (target/profile).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] && [ -d "$1/gulm_codegen" ] || { echo "usage: $0 TREE [OUT]" >&2; exit 2; }
. "$HERE/standalone.sh"
TREE=$(cd "$1" && pwd)
W=${WORK:-$HERE/target/profile}
OUT=${2:-$W/callgrind.out.%p}
unset GULM_WERROR CXX CXXFLAGS RUSTFLAGS RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_INCREMENTAL
export CARGO_INCREMENTAL=0
offline_cargo

# An earlier run's default profile would be taken for this one's.
[ -n "${2:-}" ] || rm -f "$W"/callgrind.out.*
standalone "$W" "$TREE" --functions "${FUNCTIONS:-2000}" --subjects ours > /dev/null
cd "$W/ws"
"${CARGO[@]}" rustc -q -p subject_ours --lib -- -Zunpretty=expanded > "$W/warm.rs"
touch subject_ours/src/lib.rs
# The wrapper: the subject's compile under callgrind, every other one as is.
cat > "$W/wrap.sh" <<EOW
#!/usr/bin/env bash
rustc=\$1
shift
crate=
prev=
for a in "\$@"; do
  [ "\$prev" = --crate-name ] && crate=\$a
  prev=\$a
done
if [ "\$crate" = subject_ours ]; then
  exec valgrind --tool=callgrind -q --callgrind-out-file="$OUT" "\$("\$rustc" --print sysroot)/bin/rustc" "\$@"
fi
exec "\$rustc" "\$@"
EOW
chmod +x "$W/wrap.sh"
RUSTC_WORKSPACE_WRAPPER="$W/wrap.sh" "${CARGO[@]}" rustc -q -p subject_ours --lib -- -Zunpretty=expanded > "$W/profiled.rs"
cmp -s "$W/warm.rs" "$W/profiled.rs" || { echo "$0: the profiled expansion differs from the first" >&2; exit 1; }
if [ -n "${2:-}" ]; then
  echo "profile: $2"
else
  echo "profile:" "$W"/callgrind.out.*
fi
