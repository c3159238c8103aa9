#!/usr/bin/env python3
"""Reads the stub library as GNU objdump disassembles it and checks every
vector-call stub <routine>_DEST_<d>_<s>: loads, exactly one byte store (of 0,
at byte d of the use array), an indirect jump through slot s, the call tag
d << 21 | s << 10 in the tag register, and nothing else: no frame, no call,
no argument register touched.

Usage: check_stub_code.py <objdump> <stub library> <x86_64|sparc64>
Exit status 1 lists each stub that breaks a rule.
"""
import re
import subprocess
import sys

LABEL = re.compile(r"^[0-9a-f]+ <(\w+)>:$")
INSN = re.compile(r"^\s+[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(.*)$")
STUB = re.compile(r"^(\w+)_DEST_(\d+)_(\d+)$")


def functions(objdump, library):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", library], capture_output=True, text=True, check=True)
    funcs, name = {}, None
    for line in out.stdout.splitlines():
        m = LABEL.match(line)
        if m:
            name = m.group(1)
            funcs[name] = []
            continue
        if name and line.strip() and re.match(r"^\s+[0-9a-f]+:", line):
            funcs[name].append(line.split(":", 1)[1].split("!")[0].split("#")[0].strip())
    return funcs


def number(text):
    return int(text, 16) if text.startswith("0x") else int(text)


def check_x86(name, d, s, body):
    faults = []
    try:
        end = next(i for i, t in enumerate(body) if t.startswith("jmp"))
    except StopIteration:
        return ["no jump"]
    code = body[: end + 1]
    for t in code:
        if re.match(r"(push|pop|call|enter|leave|ret)", t) or "%rsp" in t or "%rbp" in t:
            faults.append(f"frame or call: {t}")
        if re.search(r"%(rdi|rsi|rdx|rcx|r8|r9|rax|eax|al|xmm\d+)\b", t):
            faults.append(f"argument register: {t}")
    stores = [t for t in code if re.match(r"mov\w*\s+[^,]+,\s*-?(0x[0-9a-f]+)?\(", t)]
    if len(stores) != 1 or not re.match(r"movb\s+\$0x0,", stores[0]):
        faults.append(f"stores {stores}")
    else:
        m = re.match(r"movb\s+\$0x0,(0x[0-9a-f]+)?\(%r10\)", stores[0])
        if not m or number(m.group(1) or "0") != d:
            faults.append(f"use byte: {stores[0]}")
    loads = [t for t in code if re.match(r"mov\s+(0x[0-9a-f]+)?\(%r\w+\),%r", t)]
    if len(loads) < 3:
        faults.append(f"loads {loads}")
    m = re.match(r"jmp\s+\*(0x[0-9a-f]+)?\(%r10\)", code[-1])
    if not m or number(m.group(1) or "0") != s * 8:
        faults.append(f"jump: {code[-1]}")
    tags = [t for t in code if re.match(r"mov\s+\$0x[0-9a-f]+,%r11d", t)]
    if len(tags) != 1 or number(tags[0].split("$")[1].split(",")[0]) != (d << 21 | s << 10):
        faults.append(f"call tag: {tags}")
    return faults


def check_sparc(name, d, s, body):
    faults = []
    try:
        end = next(i for i, t in enumerate(body) if t.startswith("jmp"))
    except StopIteration:
        return ["no jump"]
    code = body[: end + 2]  # the delay slot belongs to the jump
    for t in code:
        if re.match(r"(save|restore|call|ret|jmpl)\b", t) or "%sp" in t or "%fp" in t:
            faults.append(f"frame or call: {t}")
        if re.search(r"%[oilf]\d+", t):
            faults.append(f"argument or window register: {t}")
    stores = [t for t in code if re.match(r"(st\w*|clr\w)\s", t) and "[" in t]
    if len(stores) != 1 or not re.match(r"(clrb|stb\s+%g0,)", stores[0]):
        faults.append(f"stores {stores}")
    else:
        m = re.search(r"\[\s*%g1\s*(?:\+\s*(0x[0-9a-f]+|\d+))?\s*\]", stores[0])
        if not m or number(m.group(1) or "0") != d:
            faults.append(f"use byte: {stores[0]}")
    loads = [t for t in code if t.startswith("ldx")]
    if len(loads) < 3:
        faults.append(f"loads {loads}")
    if not re.match(r"jmp\s+%g5$", code[-2]):
        faults.append(f"jump: {code[-2]}")
    m = re.match(r"sethi\s+%hi\((0x[0-9a-f]+|\d+)\),\s*%g1$", code[-1])
    if not m or number(m.group(1)) != (d << 21 | s << 10):
        faults.append(f"call tag in the delay slot: {code[-1]}")
    return faults


def main():
    objdump, library, processor = sys.argv[1:4]
    check = check_x86 if processor == "x86_64" else check_sparc
    funcs = functions(objdump, library)
    stubs = {n: b for n, b in funcs.items() if STUB.match(n)}
    faults = []
    if not stubs:
        faults.append("no stubs found")
    for name, body in sorted(stubs.items()):
        m = STUB.match(name)
        for f in check(name, int(m.group(2)), int(m.group(3)), body):
            faults.append(f"{name}: {f}")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
