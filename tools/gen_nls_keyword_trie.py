#!/usr/bin/env python3
"""Builds the encoding keyword trie of lxloc as a double array with tails.

Input: nls/data/encoding_keywords.txt ("<id> <KEYWORD>" per line).
Output: nls/generated/encoding_keyword_trie.cpp, the cell and tail arrays
searched by dalookup (nls/keyword_trie.cpp), whose tails are 32-bit
characters; and the same trie with byte tails for the transcoding module,
xlat/generated/encoding_keyword_trie.cpp (namespace zyn::xlat, searched by
xlat/keyword_trie.cpp). The byte form is written only with the default
output.

Layout. Cell 1 is the root, cell 0 is never used. A cell is (check, base,
value, spare). An inner node s with children c1..cn has base b > 0 chosen so
that every cell b + ci is free; those cells get check = s. A key ending at an
inner node stores its id in that node's value. As soon as only one key is left
below a node, the node becomes a tail cell: base = -t, where tail[t...] holds
the rest of the key followed by a zero character, and value is the key's id.
The tail array starts with one zero character so that no tail starts at 0.

Usage: gen_nls_keyword_trie.py [source] [output] [--check]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read_keys(path):
    keys = {}
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            ident, key = line.split(" ", 1)
            if key in keys:
                sys.exit(f"{path}:{n}: keyword {key!r} listed twice")
            if key != key.upper() or not key:
                sys.exit(f"{path}:{n}: keyword {key!r} is not upper case")
            keys[key] = int(ident)
    return keys


def build(keys):
    check = [0, 0]
    base = [0, 0]
    value = [0, 0]
    used = [True, True]  # cell 0 unused, cell 1 the root
    tail = [0]

    def ensure(n):
        while len(check) <= n:
            check.append(0)
            base.append(0)
            value.append(0)
            used.append(False)

    first_free = 2

    def place(s, items, depth):
        # items: sorted list of (key, id) sharing the first `depth` characters.
        nonlocal first_free
        if s != 1 and len(items) == 1:
            key, ident = items[0]
            base[s] = -len(tail)
            tail.extend(ord(c) for c in key[depth:])
            tail.append(0)
            value[s] = ident
            return
        children = {}
        for key, ident in items:
            if len(key) == depth:
                value[s] = ident
            else:
                children.setdefault(key[depth], []).append((key, ident))
        labels = sorted(ord(c) for c in children)
        if not labels:
            # A key ends here and nothing continues: an empty tail.
            base[s] = -len(tail)
            tail.append(0)
            return
        while used[first_free] if first_free < len(used) else False:
            first_free += 1
        b = max(1, first_free - labels[0])
        while True:
            ensure(b + labels[-1])
            if all(not used[b + c] for c in labels):
                break
            b += 1
        base[s] = b
        for c in labels:
            used[b + c] = True
            check[b + c] = s
        for c in labels:
            place(b + c, children[chr(c)], depth + 1)

    place(1, sorted(keys.items()), 0)
    return check, base, value, tail


def lookup(check, base, value, tail, key):
    # The same walk as dalookup, used to verify the output before writing it.
    if not key:
        return 0
    s = 1
    if base[s] < 0:
        return 0
    for i, ch in enumerate(key):
        if base[s] < 0:
            t = -base[s]
            rest = key[i:]
            for j, r in enumerate(rest):
                if tail[t + j] != ord(r):
                    return 0
            return value[s] if tail[t + len(rest)] == 0 else 0
        t = base[s] + ord(ch)
        if t < 1 or t >= len(check) or check[t] != s:
            return 0
        s = t
    if base[s] >= 0:
        return value[s]
    return value[s] if tail[-base[s]] == 0 else 0


def array_rows(check, base, value, tail, tail_type):
    """The cells (six a line) after their opening line, and the tail array."""
    lines, row = [], []
    for i in range(len(check)):
        row.append(f"{{{check[i]}, {base[i]}, {value[i]}, 0}}")
        if len(row) == 6:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines += ["};", "", f"const {tail_type} kTail[] = {{"]
    for i in range(0, len(tail), 16):
        lines.append("    " + ", ".join(str(c) for c in tail[i:i + 16]) + ",")
    lines.append("};")
    return lines


def main():
    check_only, args = generated_output.split_check(sys.argv)
    src = args[0] if len(args) > 0 else os.path.join(ROOT, "nls/data/encoding_keywords.txt")
    out = args[1] if len(args) > 1 else os.path.join(ROOT, "nls/generated/encoding_keyword_trie.cpp")
    keys = read_keys(src)
    check, base, value, tail = build(keys)
    for key, ident in keys.items():
        assert lookup(check, base, value, tail, key) == ident, key
    lines = [
        *generated_output.head("gen_nls_keyword_trie.py", "nls/data/encoding_keywords.txt"),
        f"// {len(keys)} keywords, {len(check)} cells, {len(tail)} tail characters.",
        '#include "keyword_trie.h"',
        "",
        "namespace {",
        "",
        "const DACell kCells[] = {",
    ]
    lines += array_rows(check, base, value, tail, "char32_t")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const DoubleArray ceikeyDA = {")
    lines.append(f"    {len(check)}, kTail, kCells, {len(tail)},")
    lines.append("};")
    status = generated_output.finish(out, "\n".join(lines) + "\n", check_only, "gen_nls_keyword_trie.py")
    if len(args) > 1:
        return status
    byte_out = os.path.join(ROOT, "xlat/generated/encoding_keyword_trie.cpp")
    byte_text = byte_form(keys, check, base, value, tail)
    return generated_output.finish(byte_out, byte_text, check_only, "gen_nls_keyword_trie.py") or status


def byte_form(keys, check, base, value, tail):
    """The same trie for the transcoding module: byte tails, its own namespace."""
    assert all(c < 0x80 for c in tail), "keywords are ASCII"
    lines = [
        *generated_output.head("gen_nls_keyword_trie.py", "nls/data/encoding_keywords.txt"),
        f"// {len(keys)} keywords, {len(check)} cells, {len(tail)} tail bytes.",
        '#include "keyword_trie.h"',
        "",
        "namespace zyn::xlat {",
        "namespace {",
        "",
        "const TrieCell kCells[] = {",
    ]
    lines += array_rows(check, base, value, tail, "uint8_t")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const ByteTrie ceikeyDA = {")
    lines.append(f"    {len(check)}, kTail, kCells, {len(tail)},")
    lines.append("};")
    lines.append("")
    lines.append("}  // namespace zyn::xlat")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(main())
