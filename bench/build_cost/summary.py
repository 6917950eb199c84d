#!/usr/bin/env python3
"""The table of run.sh, from what its runs left in the work directory W:

  W/runs/SIDE.N/     a timed clean build: time (wall, user, system seconds),
                     cxx.UNIT.time (each C++ unit's compile), timings.html
                     (cargo's --timings report)
  W/count/SIDE/      the instruction counts: rustc.PACKAGE.CRATE.<pid> and
                     cxx.UNIT.<pid> (cachegrind files), timings.html of the
                     counted build
  W/count/exp-SIDE/  the counts of the compiler expanding the subject
  W/exp/SIDE.wall    the expansion's timed runs, "wall cpu" a line

Usage: summary.py W
"""
import glob
import json
import os
import re
import statistics
import sys

W = sys.argv[1]
SIDES = ("before", "after")
# The C++ units are compiled by this package's build script, all at once.
CXX_PACKAGE = "gulm_codegen"


def unit_data(html):
    """cargo's units of a --timings report, with their start, duration and
    the units each one unblocks."""
    text = open(html, encoding="utf-8").read()
    m = re.search(r"const UNIT_DATA = (\[.*?\n\]);", text, re.S)
    if not m:
        sys.exit(f"{html}: no unit data")
    return json.loads(m.group(1))


def label(u):
    return f"{u['name']} {u['target'].strip() or 'lib'}"


def cg_total(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit(f"{path}: no summary line")


def counts(d):
    """Instructions by key: ('rustc', package, crate) or ('c++', unit)."""
    out = {}
    for path in glob.glob(os.path.join(d, "*.*")):
        parts = os.path.basename(path).split(".")
        if parts[0] == "rustc" and len(parts) == 4:
            key = ("rustc", parts[1], parts[2])
        elif parts[0] == "cxx" and len(parts) == 3 and parts[2].isdigit():
            key = ("c++", parts[1])
        else:
            continue
        out[key] = out.get(key, 0) + cg_total(path)
    return out


def longest_path(units, weight):
    """The chain of units whose weights add up most, following what each
    unit unblocks: the build's critical path when every unit has a core."""
    by_i = {u["i"]: u for u in units}
    succ = {u["i"]: set(u["unblocked_units"]) | set(u["unblocked_rmeta_units"]) for u in units}
    best = {}

    def walk(i):
        if i not in best:
            tail = max((walk(j) for j in succ[i] if j in by_i), default=(0, []), key=lambda t: t[0])
            best[i] = (weight(by_i[i]) + tail[0], [i] + tail[1])
        return best[i]

    total, chain = max((walk(i) for i in by_i), key=lambda t: t[0])
    return total, [label(by_i[i]) for i in chain]


def median(xs):
    return statistics.median(xs) if xs else float("nan")


rows = []  # (metric, before, after, format)
cxx_wall = {s: {} for s in SIDES}
notes = []


def row(metric, b, a, fmt):
    rows.append((metric, b, a, fmt))


# --- clean builds ----------------------------------------------------------
runs = {s: sorted(glob.glob(os.path.join(W, "runs", s + ".*"))) for s in SIDES}
if all(runs.values()):
    wall, cpu, cxx_wall, cxx_cpu, unit_wall = {}, {}, {}, {}, {}
    for s in SIDES:
        wall[s], cpu[s], cxx_wall[s], cxx_cpu[s], unit_wall[s] = [], [], {}, {}, {}
        for d in runs[s]:
            e, u, y = (float(x) for x in open(os.path.join(d, "time")).read().split()[:3])
            wall[s].append(e)
            cpu[s].append(u + y)
            for t in glob.glob(os.path.join(d, "cxx.*.time")):
                name = os.path.basename(t)[4:-5]
                e2, u2, y2 = (float(x) for x in open(t).read().split()[:3])
                cxx_wall[s].setdefault(name, []).append(e2)
                cxx_cpu[s].setdefault(name, []).append(u2 + y2)
            for un in unit_data(os.path.join(d, "timings.html")):
                unit_wall[s].setdefault(label(un), []).append(un["duration"])
    n = len(runs["before"])

    def spread(xs):
        return f"{min(xs):.2f}-{max(xs):.2f}"

    row(f"clean build, wall s (median of {n})", median(wall["before"]), median(wall["after"]), "s")
    row("  least-most, s", spread(wall["before"]), spread(wall["after"]), "text")
    row(f"clean build, user+sys s (median of {n})", median(cpu["before"]), median(cpu["after"]), "s")
    row("  least-most, s", spread(cpu["before"]), spread(cpu["after"]), "text")
    for name in sorted(set(unit_wall["before"]) | set(unit_wall["after"])):
        row(f"  {name}, s", median(unit_wall["before"].get(name, [])),
            median(unit_wall["after"].get(name, [])), "s")
    for name in sorted(set(cxx_wall["before"]) | set(cxx_wall["after"])):
        row(f"    C++ {name}, wall s", median(cxx_wall["before"].get(name, [])),
            median(cxx_wall["after"].get(name, [])), "s")
        row(f"    C++ {name}, user+sys s", median(cxx_cpu["before"].get(name, [])),
            median(cxx_cpu["after"].get(name, [])), "s")
    for s in SIDES:
        units = unit_data(os.path.join(runs[s][0], "timings.html"))
        med = {k: median(v) for k, v in unit_wall[s].items()}
        total, chain = longest_path(units, lambda u: med.get(label(u), 0))
        notes.append(f"{s}: critical path by median wall, {total:.2f} s: " + " -> ".join(chain))

# --- instruction counts of the clean build ---------------------------------
cdirs = {s: os.path.join(W, "count", s) for s in SIDES}
if all(os.path.isdir(d) for d in cdirs.values()):
    c = {s: counts(cdirs[s]) for s in SIDES}
    G = 1e9
    row("clean build, instructions, all compilers, G",
        sum(c["before"].values()) / G, sum(c["after"].values()) / G, "G")
    for key in sorted(set(c["before"]) | set(c["after"])):
        name = " ".join(key)
        row(f"  {name}, G", c["before"].get(key, 0) / G, c["after"].get(key, 0) / G, "G")
    for s in SIDES:
        units = unit_data(os.path.join(cdirs[s], "timings.html"))
        # The C++ units compile at once: the one on the path is the one that
        # takes longest in the timed builds, which need not be the one with
        # the most instructions (constant evaluation runs more instructions
        # a second than code generation does).
        slow = max(cxx_wall[s], key=lambda k: median(cxx_wall[s][k])) if runs[s] and cxx_wall[s] else None
        cxx = c[s].get(("c++", slow), 0) if slow else max(
            (v for k, v in c[s].items() if k[0] == "c++"), default=0)

        def weight(u, s=s, cxx=cxx):
            t = u["target"].strip()
            if t == "build-script (run)":
                return cxx if u["name"] == CXX_PACKAGE else 0
            crate = "build_script_build" if t == "build-script" else u["name"].replace("-", "_")
            return c[s].get(("rustc", u["name"], crate), 0)

        total, chain = longest_path(units, weight)
        c[s]["critical"] = total
        notes.append(f"{s}: critical path by instructions, {total / G:.3f} G: " + " -> ".join(chain)
                     + (f" (C++: {slow}, the longest unit in wall time)" if slow else ""))
    row("clean build, instructions on the critical path, G",
        c["before"]["critical"] / G, c["after"]["critical"] / G, "G")

# --- expansion ---------------------------------------------------------------
edirs = {s: os.path.join(W, "count", "exp-" + s) for s in SIDES}
if all(os.path.isdir(d) for d in edirs.values()):
    e = {s: sum(counts(edirs[s]).values()) for s in SIDES}
    row("expansion, instructions of rustc, G", e["before"] / 1e9, e["after"] / 1e9, "G")
walls = {s: os.path.join(W, "exp", s + ".wall") for s in SIDES}
if all(os.path.isfile(f) for f in walls.values()):
    ew = {s: [tuple(map(float, l.split())) for l in open(walls[s]) if l.strip()] for s in SIDES}
    n = len(ew["before"])
    row(f"expansion, wall s (median of {n})", median([x[0] for x in ew["before"]]),
        median([x[0] for x in ew["after"]]), "s")
    row(f"expansion, user+sys s (median of {n})", median([x[1] for x in ew["before"]]),
        median([x[1] for x in ew["after"]]), "s")

width = max(len(r[0]) for r in rows) if rows else 10
print(f"{'metric':<{width}} {'before':>12} {'after':>12} {'after/before':>13}")
for metric, b, a, fmt in rows:
    if fmt == "text":
        print(f"{metric:<{width}} {b:>12} {a:>12}")
        continue
    digits = ".3f" if fmt == "G" else ".2f"
    ratio = f"{a / b:.3f}" if b and b == b and a == a else "n/a"
    print(f"{metric:<{width}} {b:>12{digits}} {a:>12{digits}} {ratio:>13}")
for n in notes:
    print(n)
