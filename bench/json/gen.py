#!/usr/bin/env python3
"""Writes a JSON text of at least SIZE bytes (default 100 MB) to PATH: one
array of records that mix every kind of value, with escapes, non-ASCII text,
nested containers and numbers of every form. The same SEED gives the same
file."""
import json
import random
import sys

path = sys.argv[1]
size = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000_000
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 15)
words = ["alpha", "beta", "gamma", "delta", "épée", "naïve", "δέλτα", "東京", "quote\"d", "back\\slash", "tab\there", "line\nbreak"]

def record(i):
    return {
        "id": i,
        "name": f"user{i:07d}",
        "email": f"user{i}@example.org",
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1e4, 1e4), 3),
        "ratio": rng.random() * 10 ** rng.randint(-20, 20),
        "tags": rng.sample(words, 3),
        "bio": " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))),
        "friends": [{"id": rng.randint(0, 10**9), "weight": round(rng.random(), 4)} for _ in range(rng.randint(0, 4))],
        "matrix": [[rng.randint(-99, 99) for _ in range(3)] for _ in range(2)],
        "parent": None if i % 3 else i // 3,
        "emoji": "\U0001F680" if i % 7 == 0 else "",
    }

written = 0
with open(path, "w", encoding="utf-8") as out:
    out.write("[\n")
    i = 0
    while written < size:
        text = json.dumps(record(i), ensure_ascii=(i % 2 == 0))
        if i:
            out.write(",\n")
        out.write(text)
        written += len(text.encode("utf-8")) + 2
        i += 1
    out.write("\n]\n")
