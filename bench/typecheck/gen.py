#!/usr/bin/env python3
"""Writes the crates whose type-check the benchmark times.

Each shape comes in two forms that do the same work:

  ours  #[gulm::parser] functions, which leave the input to the attribute
  twin  the same functions written by hand: no attribute, the input passed
        to every call under `?`, no wrapper

Shapes:

  longN    one function with N `?` (long1000, long2000, long4000), each
           a statement `let vK = P()?;` (P cycles through digit, alpha, tag
           and char_), then an `Ok(…)` tail
  smallN   N small functions (small2000) of two calls under `?`, a `let`
           with a method chain and a closure, and an `Ok(…)` tail

Every crate type-checks cleanly. The crates go to OUT/<form>_<shape>, in a
cargo workspace OUT whose manifest names the runtime at GULM.
"""

import argparse
import os
import sys

# The expansion benchmark's writer, which leaves unchanged files alone (and
# cargo's fingerprints of them valid).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "expansion"))
from gen import write_if_changed  # noqa: E402


def call(k, attribute):
    arg = "" if attribute else "input"
    sep = "" if attribute else "input, "
    v = k % 4
    if v == 0:
        return f"digit({arg})?"
    if v == 1:
        return f"alpha({arg})?"
    if v == 2:
        return f"tag({sep}\"k\")?.len() as u32"
    return f"char_({sep}',')?"


def long_fn(n, attribute):
    head = ("#[parser]\n" if attribute else "") + "pub fn long(input: &mut Gulm<&str>) -> Result<u32> {\n"
    body = "".join(f"    let v{k} = {call(k, attribute)};\n" for k in range(n))
    # The tail uses a few of the values, so that none of the calls is dead.
    tail = "    Ok(v2 + v{} + (v0 as u32))\n}}\n".format(n - 2)
    return head + body + tail


def small_fn(i, attribute):
    arg = "" if attribute else "input"
    sep = "" if attribute else "input, "
    return (("#[parser]\n" if attribute else "")
            + f"pub fn p{i}(input: &mut Gulm<&str>) -> Result<u32> {{\n"
            + f"    let a = digit({arg})?;\n"
            + f"    tag({sep}\"k{i}\")?;\n"
            + f"    let n = a.to_digit(10).map(|d| d + {i % 7});\n"
            + f"    Ok(n.unwrap_or({i}))\n}}\n")


def source(shape, attribute):
    # Both forms leave values and imports unused alike.
    head = "#![allow(unused)]\nuse gulm::{alpha, char_, digit, parser, tag, Gulm, Result};\n"
    if shape.startswith("long"):
        return head + long_fn(int(shape[4:]), attribute)
    return head + "".join(small_fn(i, attribute) for i in range(int(shape[5:])))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--gulm", required=True, help="absolute path of the runtime crate")
    ap.add_argument("--shapes", default="long1000,long2000,long4000,small2000")
    args = ap.parse_args()
    members = []
    for shape in args.shapes.split(","):
        for form, attribute in (("ours", True), ("twin", False)):
            name = f"{form}_{shape}"
            members.append(name)
            os.makedirs(os.path.join(args.out, name, "src"), exist_ok=True)
            write_if_changed(os.path.join(args.out, name, "Cargo.toml"),
                             f"[package]\nname = \"{name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n"
                             f"[lib]\npath = \"src/lib.rs\"\n\n[dependencies]\ngulm = {{ path = \"{args.gulm}\" }}\n")
            write_if_changed(os.path.join(args.out, name, "src", "lib.rs"), source(shape, attribute))
    write_if_changed(os.path.join(args.out, "Cargo.toml"),
                     "[workspace]\nresolver = \"2\"\nmembers = [" + ", ".join(f"\"{m}\"" for m in members) + "]\n")


if __name__ == "__main__":
    main()
