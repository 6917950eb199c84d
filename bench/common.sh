# shellcheck shell=bash
# Helpers shared by the benchmark scripts, sourced by them:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
#
# It defines functions and two arrays and changes nothing else: no option,
# no directory, no variable of the caller's.

# Figures --------------------------------------------------------------------

# median: the median of the numbers on stdin, one a line ("nan" when there
# are none); the mean of the two middle ones, to 3 decimals, when their
# number is even.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio A B [DIGITS]: A / B, with 2 decimals unless DIGITS says otherwise;
# "n/a" when either is missing or "nan", or B is 0.
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (a == "nan" || b == "nan" || a == "" || b == "" || b == 0) print "n/a"; else printf "%.*f", d, a / b }'; }

# verdict RATIO GOAL: "met" when RATIO is at most GOAL, "missed" when it is
# above, "n/a" when there is no ratio.
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "n/a"; else if (r + 0 <= g + 0) print "met"; else print "missed" }'; }

# Time and the machine -------------------------------------------------------

# now: the time, in seconds with nanoseconds, for elapsed.
now() { date +%s.%N; }

# elapsed T0 T1 [DIGITS]: the seconds from T0 to T1 (two readings of now),
# with 3 decimals unless DIGITS says otherwise.
elapsed() { awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { printf "%.*f", d, b - a }'; }

# timed CMD...: runs CMD (a command or a function, in this shell) and sets
# ELAPSED to the seconds it took, with 3 decimals; its status is CMD's.
timed() {
  local __t0 __status=0
  __t0=$(now)
  "$@" || __status=$?
  # shellcheck disable=SC2034
  ELAPSED=$(elapsed "$__t0" "$(now)")
  return "$__status"
}

# load: the load averages over 1, 5 and 15 minutes.
load() { cut -d' ' -f1-3 /proc/loadavg; }

# machine: "N cores, CPU MODEL", the start of every script's machine line.
machine() { echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"; }

# Interleaved runs -----------------------------------------------------------

# interleave [--rotate] [--after FN] RUNS RUN ITEM...: RUNS rounds, each
# calling `RUN ROUND ITEM` once for every ITEM (ROUND from 0), so that a busy
# spell of a shared machine falls on all of them alike. The items go in the
# order given, or with --rotate each round starts one item further on (for
# two items: A B, B A, A B, …), so that none is always the first. With
# --after, `FN ROUND` is called after each round. RUN is called in this
# shell: what it sets, and an exit in it, count as the caller's.
interleave() {
  local __rotate=0 __after=
  while :; do
    case "$1" in
      --rotate) __rotate=1; shift ;;
      --after) __after=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local __runs=$1 __run=$2
  shift 2
  local __items=("$@") __n=$# __r __k
  for ((__r = 0; __r < __runs; __r++)); do
    for ((__k = 0; __k < __n; __k++)); do
      if [ "$__rotate" = 1 ]; then
        "$__run" "$__r" "${__items[(__k + __r) % __n]}"
      else
        "$__run" "$__r" "${__items[__k]}"
      fi
    done
    [ -z "$__after" ] || "$__after" "$__r"
  done
}

# Instruction counts ---------------------------------------------------------

# valgrind counting instructions alone (no cache simulation), to which the
# caller adds its own options and the command.
CG_IR=(valgrind --tool=cachegrind --cache-sim=no)

# irefs: the instructions ("I refs") in valgrind's report on stdin, as
# valgrind writes them (with commas).
irefs() { sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p'; }

# cg_count CMD...: the instructions of CMD under cachegrind, as valgrind
# writes them; what CMD writes is dropped.
cg_count() { "${CG_IR[@]}" --cachegrind-out-file=/dev/null "$@" 2>&1 | irefs; }

# callgrind_count OUT FUNCTION CMD...: the instructions of CMD spent inside
# FUNCTION and what it calls (callgrind's --toggle-collect), without commas;
# callgrind's file goes to OUT, what CMD writes to stdout goes to stderr and
# valgrind's report is dropped.
callgrind_count() {
  local out=$1 fn=$2
  shift 2
  valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$out" "$@" >&2 2>/dev/null
  callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

# Cargo and the plug-in ------------------------------------------------------

# offline_cargo [DIR]: sets CARGO to cargo offline with crates.io replaced
# by the unpacked crates in DIR (default the system's crate directory, where
# Debian's librust-*-dev packages put them). The replacement is given on the
# command line, so that it applies to these calls only.
offline_cargo() {
  # shellcheck disable=SC2034
  CARGO=(cargo --offline
         --config 'source.crates-io.replace-with="debian"'
         --config "source.debian.directory=\"${1:-/usr/share/cargo/registry}\"")
}

# copy_plugin DIR TREE: copies TREE's runtime (gulm) and plug-in
# (gulm_codegen) into DIR/gulm and DIR/gulm_codegen, what cargo builds them
# from and nothing else, keeping the files' times (`cp -a`) so that an
# unchanged copy stays built. Edits to TREE during a run then do not make
# cargo rebuild them between timed runs.
copy_plugin() {
  mkdir -p "$1/gulm" "$1/gulm_codegen"
  cp -a "$2/gulm/Cargo.toml" "$2/gulm/src" "$1/gulm/"
  # The runtime's manifest names its examples, its build script sets its
  # cfgs and its docs include pages of doc/, in the trees that have them.
  local extra
  for extra in examples build.rs doc; do
    [ ! -e "$2/gulm/$extra" ] || cp -a "$2/gulm/$extra" "$1/gulm/"
  done
  cp -a "$2/gulm_codegen/Cargo.toml" "$2/gulm_codegen/build.rs" "$2/gulm_codegen/src" "$1/gulm_codegen/"
  # The description of the C++ build, in the trees that have one.
  [ ! -e "$2/gulm_codegen/cxx_build.txt" ] || cp -a "$2/gulm_codegen/cxx_build.txt" "$1/gulm_codegen/"
}

# strip_prelude: the compiler's print of an expanded crate (stdin) without
# the lines it puts in front of every crate, so that it compiles as plain
# source.
strip_prelude() { sed '/^#!\[feature(prelude_import)\]$/d; /^extern crate std;$/d; /^#\[prelude_import\]$/d; /^use std::prelude::rust_20[0-9]*::\*;$/d'; }
