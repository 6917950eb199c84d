#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets into fuzz/corpus/<target>/.

Seeds come from the end-to-end fixtures (tests/e2e/fixtures/*.rs: their
items, their `#[parser]` functions and their `switch!` bodies) and from the
source snippets in the C++ tests (tests/cpp/*.cpp string literals); those
of the byte primitives' target are written out below. Each
target gets a few dozen small files, named by the hash of their content as
libFuzzer names them. Deterministic: the same sources give the same files.

The seeds are added to what each corpus holds (fuzz/grow.sh keeps the finds
of long runs there); `--reset` empties the corpora first.
"""
import hashlib
import os
import re
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus")
PER_TARGET = 40
MAX_SEED = 2048
CONTEXT = "[ ____parse_parser_info ; input ; ____parse_parse_marker ; Result<u8, I> ] "
SEP = "\0"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def fixtures():
    d = os.path.join(ROOT, "tests", "e2e", "fixtures")
    return [read(os.path.join(d, n)) for n in sorted(os.listdir(d)) if n.endswith(".rs")]


def cpp_strings():
    """String literals of the C++ tests, raw ones included, decoded."""
    d = os.path.join(ROOT, "tests", "cpp")
    out = []
    lit = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
    for n in sorted(os.listdir(d)):
        if not n.endswith(".cpp"):
            continue
        for m in lit.finditer(read(os.path.join(d, n))):
            if m.group(2) is not None:
                out.append(m.group(2))
            else:
                s = m.group(3)
                if "\\x" in s or "\\0" in s:
                    continue
                out.append(s.replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\"))
    return [s for s in out if len(s) >= 3]


def top_level_items(src):
    """The source of each top-level item (with its attributes and comments)."""
    items, cur, depth = [], [], 0
    for line in src.splitlines(keepends=True):
        cur.append(line)
        code = re.sub(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)\'|//.*', "", line)
        depth += code.count("{") - code.count("}")
        stripped = line.strip()
        if depth == 0 and (stripped.endswith("}") or stripped.endswith(";")):
            items.append("".join(cur).strip() + "\n")
            cur = []
    return [i for i in items if i.strip()]


def balanced_after(src, start):
    """The text of the brace group that starts at src[start] == '{', without the braces."""
    depth = 0
    for i in range(start, len(src)):
        if src[i] == "{":
            depth += 1
        elif src[i] == "}":
            depth -= 1
            if depth == 0:
                return src[start + 1:i]
    return None


def switch_bodies(src):
    out = []
    for m in re.finditer(r"switch!\s*\{", src):
        body = balanced_after(src, m.end() - 1)
        if body is not None:
            out.append(body.strip())
    return out


PARSER_ATTR = re.compile(r"^\s*#\[(?:gulm::)?parser(?:\((.*?)\))?\]\s*\n", re.M)


def parser_seeds(item):
    m = PARSER_ATTR.search(item)
    if not m:
        return None
    return (m.group(1) or "") + SEP + item[:m.start()] + item[m.end():]


# --- wire form of the host's token streams -----------------------------------

PUNCT = set("=<>!~+-*/%^&|@.,;:#$?")
OPEN = {"(": 0, "{": 1, "[": 2}
CLOSE = {")", "}", "]"}


class Wire:
    def __init__(self):
        self.span = 0
        self.literals = 0

    def next_span(self):
        self.span += 1
        return struct.pack("<I", self.span)

    def text(self, s):
        b = s.encode("utf-8")
        return struct.pack("<I", len(b)) + b

    def encode(self, src):
        """A rough tokenizer, good enough for seeds: comments and doc comments
        vanish, lifetimes are a joint `'` and an identifier."""
        out, i, n = bytearray(), 0, len(src)
        ident = re.compile(r"(?:r#)?[A-Za-z_][A-Za-z0-9_]*")
        number = re.compile(r"[0-9][0-9a-zA-Z_]*(?:\.[0-9][0-9a-zA-Z_]*)?")
        string = re.compile(r'b?r(#*)".*?"\1|b?"(?:[^"\\]|\\.)*"', re.S)
        char = re.compile(r"b?'(?:[^'\\]|\\.|\\u\{[0-9a-fA-F]+\})'")
        while i < n:
            c = src[i]
            if c.isspace():
                i += 1
            elif src.startswith("//", i):
                i = src.find("\n", i) if "\n" in src[i:] else n
            elif src.startswith("/*", i):
                j = src.find("*/", i + 2)
                i = n if j < 0 else j + 2
            elif (m := string.match(src, i)) or (m := char.match(src, i)):
                out += b"\x03" + self.next_span() + struct.pack("<I", self.literals) + self.text(m.group(0))
                self.literals += 1
                i = m.end()
            elif c == "'" and (m := ident.match(src, i + 1)):
                out += b"\x02'" + self.next_span()
                out += b"\x00" + self.next_span() + self.text(m.group(0))
                i = m.end()
            elif m := ident.match(src, i):
                out += b"\x00" + self.next_span() + self.text(m.group(0))
                i = m.end()
            elif m := number.match(src, i):
                out += b"\x03" + self.next_span() + struct.pack("<I", self.literals) + self.text(m.group(0))
                self.literals += 1
                i = m.end()
            elif c == "⟦":
                # An invisible group, as the compiler hands over a fragment
                # (`$e:expr`, `$t:ty`, …) of a `macro_rules!` macro.
                out += b"\x04\x03" + self.next_span() + self.next_span() + self.next_span()
                i += 1
            elif c == "⟧":
                out += b"\x05"
                i += 1
            elif c in OPEN:
                out += b"\x04" + bytes([OPEN[c]]) + self.next_span() + self.next_span() + self.next_span()
                i += 1
            elif c in CLOSE:
                out += b"\x05"
                i += 1
            elif c in PUNCT or c == "'":
                joint = i + 1 < n and src[i + 1] in PUNCT
                out += (b"\x02" if joint else b"\x01") + c.encode() + self.next_span()
                i += 1
            else:
                i += 1
        return bytes(out)


# Fragments of `macro_rules!` macros in invisible groups (⟦ … ⟧), which only
# the wire form can carry.
FRAGMENT_SEEDS = [
    (0, "", "fn f(input: ⟦&mut Gulm<&str>⟧) -> ⟦Result<u8>⟧ { let a = ⟦gulm::digit⟧()?; Ok(⟦1 + 2⟧ * 3) }"),
    (0, "rewind", "fn ⟦g⟧(input: &mut Gulm<&str>) -> Result<u8> ⟦{ Ok(switch! { a@⟦gulm::alpha⟧() => ⟦a⟧, _ => 0 }) }⟧"),
    (1, CONTEXT + "a@⟦gulm::alpha⟧() if ⟦a > 'b'⟧ => ⟦1 + 2⟧, ⟦x⟧() => 1, _ => ⟦0⟧", ""),
]


def wire_seed(kind, a_src, b_src):
    w = Wire()
    a = w.encode(a_src)
    b = w.encode(b_src)
    return bytes([kind]) + struct.pack("<I", len(a)) + a + b


# --- diagnostics ---------------------------------------------------------------

ESC = "\x1b"


def styled(style, text):
    return f"{ESC}[{style}m{text}{ESC}[0m"


def joined(level, colour, message):
    return styled("1;34", "= ") + styled(colour, level) + styled("39", ": ") + styled("1;39", message)


def tagged(level, colour, message):
    return styled("1;34", "[") + styled(colour, level) + styled("1;34", "] ") + styled("1;39", message)


def diagnostic_seeds():
    help_ = joined("help", "1;36", "supported arguments are: `rewind`, `peek`")
    note = tagged("note", "1;32", "declared here")
    warn = tagged("warning", "1;33", "careful")
    entries = [
        [(1, "unknown attribute argument `foo`\n" + help_)],
        [(1, "captured name differs from declaration"), (2, note)],
        [(3, "a\nb")],
        [(1, "a\r\nb\r\n")],
        [(2, "   " + note), (4, "  plain with blanks")],
        [(1, help_)],
        [(5, warn + "\n" + help_), (6, note + "\n" + joined("note", "1;32", "spanless"))],
        [(0, "")],
        [(7, tagged("help", "1;36", styled("1;39", "twice")) + "\n" + joined("error", "1;31", "x"))],
        [(1, "expected `,`"), (1, "expected `=>`"), (2, "unexpected token")],
    ]
    out = []
    for e in entries:
        out.append(SEP.join(chr(s) + m for s, m in e))
    return out


# --- byte primitives ------------------------------------------------------------


PNG_HEAD = b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x02\0\0\0"


def bytes_seed(flags, steps, source):
    """A head byte (step count, flags), (op, argument) pairs, the bytes."""
    ops = b"".join(bytes([op, arg]) for op, arg in steps)
    return bytes([flags | len(steps)]) + ops + source


def bytes_seeds():
    """Every step kind once, over a PNG's start and over short inputs."""
    every = [(op, arg) for op, arg in zip(range(14), [0x89, 0x83, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0x49, 0x49, 0])]
    return [
        bytes_seed(0x00, every[:12], PNG_HEAD),
        bytes_seed(0x20, every[6:], b"\x02ab\x01\0\x07IHDR\xc9"),
        bytes_seed(0x10, [(1, 0x04), (3, 9), (2, 3), (8, 0)], b"IEND\xae\x42\x60\x82"),
        bytes_seed(0x00, [(3, n) for n in range(14)][:15], bytes(range(1, 64))),
        bytes_seed(0x30, [(4, 0), (5, 0), (7, 0), (12, 0)], b"\x03abc\0\x01z\x02\0\x01\0\x02"),
        bytes_seed(0x00, [(9, 0xff), (10, 0), (11, 0), (6, 0)], b"\xff\xff\xff\0\0\0\x01\0\0\xfe"),
    ]


# --- choosing and writing ---------------------------------------------------------


def pick(seeds):
    """Distinct small seeds, at most PER_TARGET, spread over the sizes."""
    seen, uniq = set(), []
    for s in seeds:
        b = s if isinstance(s, bytes) else s.encode("utf-8")
        if 0 < len(b) <= MAX_SEED and b not in seen:
            seen.add(b)
            uniq.append(b)
    uniq.sort(key=lambda b: (len(b), b))
    if len(uniq) <= PER_TARGET:
        return uniq
    step = len(uniq) / PER_TARGET
    return [uniq[int(i * step)] for i in range(PER_TARGET)]


def write(target, seeds, always=()):
    d = os.path.join(OUT, target)
    # The committed corpora also hold what fuzz/grow.sh kept from long runs,
    # which are not written again from anything here: they stay unless asked.
    if "--reset" in sys.argv[1:]:
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d, exist_ok=True)
    for b in pick(seeds) + list(always):
        with open(os.path.join(d, hashlib.sha1(b).hexdigest()), "wb") as f:
            f.write(b)


def main():
    items, parsers, switches = [], [], []
    for src in fixtures():
        for item in top_level_items(src):
            items.append(item)
            if (p := parser_seeds(item)) is not None:
                parsers.append(p)
        switches += switch_bodies(src)
    snippets = cpp_strings()
    code = [s for s in snippets if re.search(r"[(){};]|\bfn\b", s)]
    fns = [s for s in code if re.match(r"\s*(?:#\[.*\]\s*)*(?:pub\s+)?(?:async\s+|const\s+|unsafe\s+)*fn\b", s)]
    parsers += [SEP + f for f in fns] + ["rewind" + SEP + f for f in fns[:5]] + ["raw, peek," + SEP + f for f in fns[5:10]]
    arms = [s for s in code if "=>" in s and not s.lstrip().startswith("[")]
    switches = [CONTEXT + s for s in switches + arms] + [s for s in code if s.lstrip().startswith("[") and "=>" in s]

    write("file", items + code)
    write("parser", parsers)
    write("switch", switches)
    write("diagnostic", diagnostic_seeds())
    write("bytes", bytes_seeds())
    wires = []
    for p in pick(parsers)[:20]:
        a, b = p.decode("utf-8").split(SEP, 1)
        wires.append(wire_seed(0, a, b))
    for s in pick(switches)[:20]:
        wires.append(wire_seed(1, s.decode("utf-8"), ""))
    write("wire", wires, [wire_seed(k, a, b) for k, a, b in FRAGMENT_SEEDS])
    for t in sorted(os.listdir(OUT)):
        print(t, len(os.listdir(os.path.join(OUT, t))), file=sys.stderr)


if __name__ == "__main__":
    main()
