#!/usr/bin/env python3
"""Writes the crates of the switch-arms benchmark: one `#[parser]` function
whose body is a `switch!` of N arms (ours_N.rs), and the same function with
the chain that `switch!` expands to written out by hand (twin_N.rs).

Each arm is `tag("kI;") => I`; the last is `_ => u32::MAX`. The twin is the
expansion's text: an `if let` chain in the block that declares the failure
an arm may end the switch with, each attempt in its block, every arm after
the first going on with `else if`.

Usage: gen.py --out DIR --arms 1000,4000
"""
import argparse
import os

HEADER = "use gulm::{parser, switch, tag, Gulm, Result};\n\n"
SIGNATURE = "#[parser]\npub fn pick(input: &mut Gulm<&str>) -> Result<u32> {\n"


def ours(n):
    arms = "".join(f'        tag("k{i};") => {i},\n' for i in range(n))
    return HEADER + SIGNATURE + "    Ok(switch! {\n" + arms + "        _ => u32::MAX,\n    })\n}\n"


def twin(n):
    chunks = []
    for i in range(n):
        chunks.append(
            "if let Some(___) = {\n"
            "        if let None = ___failure {\n"
            f'            input.begin_arm().with(tag(input, "k{i};")).end(input, &mut ___failure)\n'
            "        } else {\n            None\n        }\n"
            f"    }} {{\n        {i}\n    }}"
        )
    chain = " else ".join(chunks) + (
        " else {\n        match ___failure {\n            None => u32::MAX,\n"
        "            Some(___error) => return Err(___error),\n        }\n    }"
    )
    block = ("{\n    let mut ___failure = None;\n    if let Some(___error) = ___failure {\n"
             "        return Err(___error);\n    }\n    " + chain + "\n    }")
    # A plain function: the attribute's reader refuses a body nested that deep
    # (an `else if` chain is one level deeper per arm in the syntax tree),
    # and the twin is meant to cost what the chain alone costs the compiler.
    return (HEADER.replace("parser, switch, ", "") + SIGNATURE.replace("#[parser]\n", "")
            + "    Ok(" + block + ")\n}\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--arms", default="1000,4000")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for n in (int(a) for a in args.arms.split(",")):
        for name, text in (("ours", ours(n)), ("twin", twin(n))):
            with open(os.path.join(args.out, f"{name}_{n}.rs"), "w") as f:
                f.write(text)


if __name__ == "__main__":
    main()
