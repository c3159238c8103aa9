#!/usr/bin/env python3
"""The SPARC encoder and decoder against programs no one here wrote.

Reads what peer_dump prints (the encoder's cases with the decoder's and
Capstone's texts, then a generated corpus of words with the decoder's text),
writes every word to one file and runs, once each:
- sparc64-linux-gnu-objdump -D -b binary -m sparc:v9 -EB over all words;
- sparc64-linux-gnu-as -Av9 -64 over the cases' assembly, whose bytes must be
  the encoder's words.
Checks:
1. as makes each case's word from its assembly;
2. objdump reads each case's word as its assembly;
3. Capstone reads each case's word as its assembly, but for the forms listed
   in CAPSTONE_WRONG (each with the reason);
4. the decoder agrees with objdump on every word, through NORMALISATION: the
   decoder's own choices of syntax, names and readings, each named with the
   words it concerns. Any other difference fails.

Texts are compared as instructions, not as strings: numbers by value,
addresses by base, index and offset, branch targets as displacements, and
the architecture's synthetic instructions (mov, cmp, inc, ret, clr ...) and
instruction synonyms (ld/lduw, addx/addc ...) expanded to the instructions
they stand for.

Usage: check_sparc_peers.py <peer_dump> <objdump> <as> <objcopy>
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------------------
# Parsing a text into instructions.

INT_REGS = {}
for _n, _names in enumerate(
        [f"%g{k}" for k in range(8)] + [f"%o{k}" for k in range(8)] + [f"%l{k}" for k in range(8)] +
        [f"%i{k}" for k in range(8)]):
    INT_REGS[_names] = _n
INT_REGS["%sp"] = 14
INT_REGS["%fp"] = 30
REG_NAME = {n: r for r, n in INT_REGS.items() if r not in ("%o6", "%i6")}

# Mnemonics whose numeric last operand is a branch target.
BRANCHY = re.compile(r"^(b|fb|cb|br|bp|fbp)[a-z0-9]*$")
# Mnemonics whose first (non-condition-code) operand is an address.
ADDRESSED = {"jmpl", "jmp", "call", "rett", "return", "flush", "iflush"}
TRAPS = {"t" + c for c in ("a", "n", "ne", "e", "g", "le", "ge", "l", "gu", "leu", "cc", "cs", "pos", "neg", "vc",
                             "vs", "z", "nz", "geu", "lu")}

# Synonyms: one instruction, two names (architecture manual).
SYNONYMS = {
    "lduw": "ld", "stw": "st", "lduwa": "lda", "stwa": "sta", "ldtw": "ldd", "sttw": "std", "ldtwa": "ldda",
    "sttwa": "stda", "addx": "addc", "addxcc": "addccc", "subx": "subc", "subxcc": "subccc", "b": "ba",
    "fb": "fba", "cb": "cba", "illtrap": "unimp", "stuw": "st", "stuwa": "sta",
}


def is_int_reg(op):
    return op in INT_REGS


def number(text):
    text = text.strip()
    neg = text.startswith("-")
    if neg:
        text = text[1:].strip()
    value = int(text, 0)
    return -value if neg else value


def split_operands(text):
    ops, depth, cur = [], 0, ""
    for ch in text:
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        if ch == "," and depth == 0:
            ops.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        ops.append(cur.strip())
    return ops


def address(text):
    """ "[%fp + -8]", "%fp - 0x8", "0x1ff8", "%o0+%o1" -> "[base+index]" or "[base+offset]"."""
    t = text.strip()
    if t.startswith("[") and t.endswith("]"):
        t = t[1:-1]
    t = t.replace(" ", "").replace("+-", "-")
    terms = re.findall(r"[+-]?[^+-]+", t)
    regs, offset = [], 0
    for term in terms:
        sign = -1 if term.startswith("-") else 1
        body = term.lstrip("+-")
        if body.startswith("%"):
            regs.append(canon_reg(body))
        else:
            offset += sign * number(body)
    base = regs[0] if regs else "%g0"
    index = regs[1] if len(regs) > 1 else None
    if index and index != "%g0":
        return f"[{base}+{index}]"
    return f"[{base}{offset:+d}]"


def canon_reg(r):
    return REG_NAME.get(INT_REGS[r], r) if r in INT_REGS else r


def operand(text, address_at, is_target):
    t = text.strip()
    m = re.match(r"^%hi\((.*)\)$", t)
    if m:
        return str(number(m.group(1)) >> 10)
    if t.startswith("."):  # assembler: relative to the instruction
        return str(number(t[1:] or "0")) if t != "." else "0"
    if t.startswith("%"):
        return canon_reg(t)
    try:
        value = number(t)
    except ValueError:
        return t
    if is_target:
        value = ((value - address_at + (1 << 63)) % (1 << 64)) - (1 << 63)
    return str(value)


def parse(text, address_at, fixed_field=False):
    """One text -> (mnemonic, flags, operands) or None for an invalid word."""
    text = text.strip() if not fixed_field else text
    if fixed_field:
        if text.strip() in ("", "????"):
            return None
        head, tail = (text[:8], text[8:]) if len(text) > 8 else (text, "")
        mnemonic, rest = head.strip(), tail
    else:
        if text in ("unknown", "<invalid>", "") or text.startswith(".word") or text.startswith("(bad)"):
            return None
        parts = text.split(None, 1)
        mnemonic, rest = parts[0], parts[1] if len(parts) > 1 else ""
    names = mnemonic.split(",")
    base, flags = names[0], set(names[1:])
    raw = split_operands(rest)
    ops = []
    for k, o in enumerate(raw):
        m = re.match(r"^(\[.*\])\s*(.*)$", o)
        if m:  # memory, with an address-space identifier behind it
            ops.append(address(m.group(1)))
            asi = m.group(2).strip()
            if asi:
                ops.append("asi:" + asi.strip("()"))
            continue
        addressed = (base in ADDRESSED or base in TRAPS) and not o.startswith("%icc") and \
            not o.startswith("%xcc") and (k == 0 or (k == 1 and raw[0] in ("%icc", "%xcc")))
        if addressed and base not in ("call",):
            ops.append(address(o))
            continue
        if base == "call" and not re.match(r"^-?(0x)?[0-9a-f]+$", o) and not o.startswith("."):
            ops.append(address(o))
            continue
        is_target = k == len(raw) - 1 and (BRANCHY.match(base) or base == "call")
        ops.append(operand(o, address_at, is_target))
    return (base, frozenset(flags), tuple(ops))


def expand(insn):
    """The instructions a parsed text stands for (synthetic forms expanded)."""
    if insn is None:
        return {None}
    mn, flags, ops = insn
    mn = SYNONYMS.get(mn, mn)
    flags = set(flags)
    # BPcc and FBPfcc predict taken unless told otherwise.
    flags.discard("pt")
    f = frozenset(flags)
    g0 = "%g0"

    def one(m, *o):
        return (m, f, tuple(o))

    def swapped(m, a, b, c):
        out = {one(m, a, b, c)}
        if is_int_reg(a) and is_int_reg(b):
            out.add(one(m, b, a, c))
        return out

    n = len(ops)
    if mn == "nop" and n == 0:
        return {one("sethi", "0", g0)}
    if mn == "mov" and n == 2:
        src, dst = ops
        state = src.startswith("%") and not is_int_reg(src)
        if is_int_reg(dst) and state:
            return {one("rd", src, dst)}
        if is_int_reg(dst):
            out = {one("or", g0, src, dst)}
            if is_int_reg(src):
                out |= {one("or", src, g0, dst), one("or", src, "0", dst)}
            return out
        out = {one("wr", g0, src, dst)}
        if is_int_reg(src):
            out.add(one("wr", src, g0, dst))
        return out
    if mn in ("wr", "wrpr", "wrhpr") and n == 2:
        out = {one(mn, g0, ops[0], ops[1])}
        if is_int_reg(ops[0]):
            out |= {one(mn, ops[0], g0, ops[1]), one(mn, ops[0], "0", ops[1])}
        return out
    if mn in ("clr", "clrb", "clrh", "clrx") and n == 1:
        if ops[0].startswith("["):
            return {one({"clr": "st", "clrb": "stb", "clrh": "sth", "clrx": "stx"}[mn], g0, ops[0])}
        return {one("or", g0, g0, ops[0]), one("or", g0, "0", ops[0])}
    if mn == "tst" and n == 1:
        return swapped("orcc", g0, ops[0], g0)
    if mn == "cmp" and n == 2:
        return {one("subcc", ops[0], ops[1], g0)}
    if mn in ("neg", "not") and n in (1, 2):
        a, b = ops[0], ops[-1]
        return {one("sub", g0, a, b)} if mn == "neg" else {one("xnor", a, g0, b)}
    if mn in ("inc", "inccc", "dec", "deccc") and n in (1, 2):
        amount, x = (ops[0], ops[1]) if n == 2 else ("1", ops[0])
        m = {"inc": "add", "inccc": "addcc", "dec": "sub", "deccc": "subcc"}[mn]
        return {one(m, x, amount, x)}
    if mn in ("btst", "bset", "bclr", "btog") and n == 2:
        mask, x = ops
        if mn == "btst":
            return swapped("andcc", x, mask, g0)
        m = {"bset": "or", "bclr": "andn", "btog": "xor"}[mn]
        return swapped(m, x, mask, x) if m != "andn" else {one(m, x, mask, x)}
    if mn == "ret" and n == 0:
        return {one("jmpl", "[%i7+8]", g0)}
    if mn == "retl" and n == 0:
        return {one("jmpl", "[%o7+8]", g0)}
    if mn == "jmp" and n == 1:
        return {one("jmpl", ops[0], g0)}
    if mn == "call" and n == 1 and ops[0].startswith("["):
        return {one("jmpl", ops[0], "%o7")}
    if mn in ("save", "restore") and n == 0:
        return {one(mn, g0, g0, g0)}
    if mn in ("clruw", "signx") and n in (1, 2):
        return {one("srl" if mn == "clruw" else "sra", ops[0], g0, ops[-1])}
    if mn.startswith("fcmp") and n == 2:  # V8 form: %fcc0
        return {one(mn, "%fcc0", *ops)}
    if mn in ("sethi",) and n == 2:
        return {one(mn, *ops)}
    return {(mn, f, tuple(ops))}


def agree(a, b):
    return bool(a & b)


def show(alternatives):
    out = []
    for alt in sorted(alternatives, key=str):
        if alt is None:
            out.append("(invalid)")
            continue
        mn, flags, ops = alt
        out.append(mn + "".join("," + x for x in sorted(flags)) + " " + ", ".join(ops))
    return " | ".join(out)


# ---------------------------------------------------------------------------
# The decoder's own choices: how its text differs from objdump's for the
# words each entry names. An entry either rewrites objdump's reading into
# the decoder's, or says which side does not read the word at all:
#   ("decoder-invalid", reason): the decoder writes "????" for these words;
#   ("objdump-invalid", reason): objdump rejects them, the decoder names
#                                them by its own tables;
#   ("objdump-reads", names):    objdump reads them as these V9
#                                instructions, the decoder by its V8 ones.

class Word:
    def __init__(self, w):
        self.w = w
        self.op = w >> 30
        self.op2 = (w >> 22) & 7
        self.op3 = (w >> 19) & 63
        self.rd = (w >> 25) & 31
        self.rs1 = (w >> 14) & 31
        self.rs2 = w & 31
        self.i = (w >> 13) & 1
        self.x = (w >> 12) & 1
        self.unused = (w >> 5) & 0xFF
        self.opf = (w >> 5) & 0x1FF
        self.field13 = w & 0x1FFF


def rename(old, new):
    def f(alt, word):
        mn, flags, ops = alt
        return (new if mn == old else mn, flags, ops)
    return f


def drop_flags(*names):
    def f(alt, word):
        mn, flags, ops = alt
        return (mn, frozenset(flags - set(names)), ops)
    return f


def fp_name(r):
    """%fN as the decoder names it: %fp and the raw 5-bit field."""
    m = re.match(r"^%f(\d+)$", r)
    if not m:
        return r
    n = int(m.group(1))
    return f"%fp{n if n < 32 else (n & 0x1E) | 1}"


def fp_registers(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple(fp_name(o) for o in ops))


def raw_g0_address(alt, word):
    mn, flags, ops = alt
    out = []
    for o in ops:
        m = re.match(r"^\[%g0([+-]\d+)\]$", o)
        out.append(f"[%g0+{int(m.group(1)) & 0x1FFF}]" if m and word.i else o)
    return (mn, flags, tuple(out))


def raw_mask(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple(str(int(o) & 0x1FFF) if re.match(r"^-?\d+$", o) else o for o in ops))


def unsigned_32(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple(str(int(o) & 0xFFFFFFFF) if re.match(r"^-?\d+$", o) else o for o in ops))


def six_bit_count(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple(str(word.w & 0x3F) if re.match(r"^-?\d+$", o) else o for o in ops))


def prefixed_branch(prefix):
    def f(alt, word):
        mn, flags, ops = alt
        return (prefix + mn[len(prefix) - 1:], frozenset(flags - {"pn"}),
                tuple(o for o in ops if not re.match(r"^%(icc|xcc|fcc\d)$", o)))
    return f


def drop_cc_register(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple(o for o in ops if not re.match(r"^%(icc|xcc|fcc\d)$", o)))


def as_fcc0(alt, word):
    mn, flags, ops = alt
    return (mn, flags, tuple("%fcc0" if re.match(r"^%fcc\d$", o) else o for o in ops))


def with_rs1(alt, word):
    mn, flags, ops = alt
    return (mn, flags, (f"%fp{word.rs1}",) + ops)


IU_STATE = ["%y", "%psr", "%wim", "%tbr"]


def v8_state_read(alt, word):
    return ("rd", frozenset(), (IU_STATE[word.op3 & 3], REG_NAME[word.rd]))


def v8_state_write(alt, word):
    mn, flags, ops = alt
    if mn not in ("wr", "wrpr", "wrhpr"):
        return alt
    return ("wr", flags, ops[:-1] + (IU_STATE[word.op3 & 3],))


def v8_coprocessor_memory(alt, word):
    mn, flags, ops = alt
    mn = {"lda": "ld", "ldda": "ldd", "sta": "st", "stda": "std"}.get(mn, mn)
    out = []
    for o in ops:
        if o.startswith("asi:"):
            continue
        m = re.match(r"^%f(\d+)$", o)
        out.append(f"%c{word.rd}" if m else o)
    return (mn, flags, tuple(out))


def queue_store(register):
    def f(alt, word):
        mn, flags, ops = alt
        return ("std", flags, (register,) + tuple(o for o in ops if o.startswith("[")))
    return f


ARITH = set(range(0x20)) | {0x2D}
BIT_FORMS = {0x02, 0x03, 0x13, 0x05, 0x15}

NORMALISATION = [
    # Names and syntax.
    ("bp and fbp before the condition, no %icc/%xcc/%fccN and no prediction",
     lambda d: d.op == 0 and d.op2 == 1, prefixed_branch("bp")),
    ("bp and fbp before the condition, no %icc/%xcc/%fccN and no prediction",
     lambda d: d.op == 0 and d.op2 == 5, prefixed_branch("fbp")),
    ("unimp: the reserved rd of op2 0 is not read",
     lambda d: d.op == 0 and d.op2 == 0 and d.rd != 0, ("objdump-invalid", "V9 requires rd = 0")),
    ("sll, srl and sra also for the 64-bit shifts",
     lambda d: d.op == 2 and d.op3 in (0x25, 0x26, 0x27),
     lambda a, d: ({"sllx": "sll", "srlx": "srl", "srax": "sra"}.get(a[0], a[0]), a[1], a[2])),
    ("op3 0x20-0x27 with an immediate and bit 12 set show the low 6 bits (the 64-bit shift count)",
     lambda d: d.op == 2 and 0x20 <= d.op3 <= 0x27 and d.i and d.x, six_bit_count),
    ("sdivx for op3 0x0D (udivx): table row 13",
     lambda d: d.op == 2 and d.op3 == 0x0D, rename("udivx", "sdivx")),
    ("neg, not, btog and bclr also for the cc forms",
     lambda d: d.op == 2 and d.op3 == 0x14 and not d.i and d.rs1 == 0 and d.rd != 0, rename("subcc", "sub")),
    ("neg, not, btog and bclr also for the cc forms",
     lambda d: d.op == 2 and d.op3 == 0x17 and not d.i and d.rs2 == 0, rename("xnorcc", "xnor")),
    ("neg, not, btog and bclr also for the cc forms",
     lambda d: d.op == 2 and d.op3 == 0x13 and d.rd == d.rs1, rename("xorcc", "xor")),
    ("neg, not, btog and bclr also for the cc forms",
     lambda d: d.op == 2 and d.op3 == 0x15 and d.rd == d.rs1, rename("andncc", "andn")),
    ("bit masks of btst, bset, btog and bclr as the raw 13-bit field",
     lambda d: d.op == 2 and d.i and ((d.op3 == 0x11 and d.rd == 0) or (d.op3 in BIT_FORMS and d.rd == d.rs1)),
     raw_mask),
    ("addresses from %g0 and an immediate as the raw 13-bit field",
     lambda d: d.i and d.rs1 == 0 and (d.op == 3 or (d.op == 2 and 0x38 <= d.op3 <= 0x3B)), raw_g0_address),
    ("rett for return", lambda d: d.op == 2 and d.op3 == 0x39, rename("return", "rett")),
    ("iflush for flush", lambda d: d.op == 2 and d.op3 == 0x3B, rename("flush", "iflush")),
    ("traps without their condition-code register",
     lambda d: d.op == 2 and d.op3 == 0x3A, drop_cc_register),
    ("%fpN for the floating-point registers, N the raw 5-bit field",
     lambda d: (d.op == 2 and d.op3 in (0x34, 0x35)) or (d.op == 3 and 0x20 <= d.op3 <= 0x27), fp_registers),
    ("fmov, fneg and fabs with rs1 shown",
     lambda d: d.op == 2 and d.op3 == 0x34 and d.opf <= 0x1F, with_rs1),
    ("comparisons without their %fccN (the V8 form, which reads as %fcc0)",
     lambda d: d.op == 2 and d.op3 == 0x35 and 0x50 <= d.opf <= 0x57, as_fcc0),
    ("ld and st of %fsr also for the 64-bit form (rd 1)",
     lambda d: d.op == 3 and d.op3 in (0x21, 0x25) and d.rd == 1,
     lambda a, d: ({"ldx": "ld", "stx": "st"}.get(a[0], a[0]), a[1], a[2])),
    # V8 readings where V9 put other instructions.
    ("V8 reads of %y, %psr, %wim and %tbr (mov <state>, rd) for op3 0x28-0x2B",
     lambda d: d.op == 2 and 0x28 <= d.op3 <= 0x2B, v8_state_read),
    ("V8 writes of %psr for op3 0x31, where V9 put saved and restored",
     lambda d: d.op == 2 and d.op3 == 0x31, ("objdump-reads", {"saved", "restored"})),
    ("V8 writes of %y, %psr, %wim and %tbr for op3 0x30-0x33, the immediate sign-extended to 32 bits",
     lambda d: d.op == 2 and 0x30 <= d.op3 <= 0x33 and d.i, unsigned_32),
    ("V8 writes of %y, %psr, %wim and %tbr for op3 0x30-0x33",
     lambda d: d.op == 2 and 0x30 <= d.op3 <= 0x33, v8_state_write),
    ("V8 coprocessor operates cpN for op3 0x36 and 0x37, where V9 put impdep1 and impdep2",
     lambda d: d.op == 2 and d.op3 in (0x36, 0x37), ("objdump-reads", {"impdep1", "impdep2"})),
    ("V8 coprocessor loads and stores for op3 0x30-0x37 (V9 floating-point alternate space)",
     lambda d: d.op == 3 and d.op3 in (0x30, 0x33, 0x34, 0x37), v8_coprocessor_memory),
    ("V8 stores of the floating-point and coprocessor queues (V9 stq, stqa)",
     lambda d: d.op == 3 and d.op3 == 0x26, queue_store("%fq")),
    ("V8 stores of the floating-point and coprocessor queues (V9 stq, stqa)",
     lambda d: d.op == 3 and d.op3 == 0x36, queue_store("%cq")),
    # Words only one side reads.
    ("V8 multiply and divide (umul, smul, udiv, sdiv and cc forms) are table rows without a mnemonic",
     lambda d: d.op == 2 and d.op3 in (0x0A, 0x0B, 0x0E, 0x0F, 0x1A, 0x1B, 0x1E, 0x1F),
     ("decoder-invalid", "rows 10, 11, 14, 15 of arith_logic")),
    ("V9 register branches (op2 3) are not read",
     lambda d: d.op == 0 and d.op2 == 3, ("decoder-invalid", "BPr")),
    ("V9 conditional moves, popc, done and retry are not read",
     lambda d: d.op == 2 and d.op3 in (0x2C, 0x2E, 0x2F, 0x3E, 0x3F), ("decoder-invalid", "op3 0x2C 0x2E 0x2F 0x3E 0x3F")),
    ("V9 floating-point conditional moves, fsmuld and fdmulq are not read",
     lambda d: d.op == 2 and ((d.op3 == 0x35 and not 0x50 <= d.opf <= 0x57) or (d.op3 == 0x34 and d.opf in (0x69, 0x6E))),
     ("decoder-invalid", "outside the decoder's opf ranges")),
    ("V9 alternate-space access through %asi (an immediate) is not read",
     lambda d: d.op == 3 and 0x10 <= d.op3 <= 0x1F and d.i, ("decoder-invalid", "immediate with alternate space")),
    ("V9 quad loads, prefetch, casa, casxa and their alternate forms are not read",
     lambda d: d.op == 3 and (d.op3 in (0x22, 0x32) or d.op3 & 8 and d.op3 >= 0x20),
     ("decoder-invalid", "op3 0x22, 0x32 and op3 with bit 3 from 0x20")),
    ("mulxcc and sdivxcc are the table's names for op3 0x19 and 0x1D",
     lambda d: d.op == 2 and d.op3 in (0x19, 0x1D), ("objdump-invalid", "reserved in V9")),
    ("register forms are read whatever their unused bits 12-5 hold",
     lambda d: d.op == 2 and (d.op3 in ARITH or 0x20 <= d.op3 <= 0x24 or 0x38 <= d.op3 <= 0x3D) and not d.i and d.unused,
     ("objdump-invalid", "V9 requires them zero")),
    ("shifts are read whatever their unused bits hold",
     lambda d: d.op == 2 and d.op3 in (0x25, 0x26, 0x27) and
     ((not d.i and d.w & 0xFE0) or (d.i and not d.x and d.w & 0xFE0) or (d.i and d.x and d.w & 0xFC0)),
     ("objdump-invalid", "V9 requires them zero")),
    ("V8 state registers and queues objdump has no V9 reading for",
     lambda d: (d.op == 2 and 0x28 <= d.op3 <= 0x33) or (d.op == 3 and d.op3 in (0x21, 0x25, 0x26, 0x31, 0x35, 0x36)),
     ("objdump-invalid", "V8 %psr, %wim, %tbr, %csr")),
    ("one-source floating-point operations are read whatever rs1 holds",
     lambda d: d.op == 2 and d.op3 == 0x34 and d.rs1 != 0 and (d.opf < 0x40 or 0x80 <= d.opf < 0xE0),
     ("objdump-invalid", "V9 requires rs1 = 0")),
    ("conversions of opf 0x80-0x9F and 0xC0-0xDF are named by their type fields, also where V9 reserves them",
     lambda d: d.op == 2 and d.op3 == 0x34 and (0x80 <= d.opf < 0xA0 or 0xC0 <= d.opf < 0xE0),
     ("objdump-invalid", "reserved in V9")),
    ("loads and stores are read whatever their unused bits 12-5 hold",
     lambda d: d.op == 3 and d.op3 < 0x28 and not d.op3 & 0x10 and not d.i and d.unused,
     ("objdump-invalid", "V9 requires them zero")),
]

# Forms Capstone 4.0.2 reads wrongly, with the reason; each listed form is
# still checked for the fields it gets right.
CAPSTONE_WRONG = [
    ("mulx, sdivx and udivx show a negative immediate as its raw 13-bit field",
     lambda d: d.op == 2 and d.op3 in (0x09, 0x0D, 0x2D) and d.i and d.field13 & 0x1000, raw_mask),
]


def normalise(objdump_alts, decoded_alts, word):
    """Applies the table to objdump's reading; answers (agrees, reasons)."""
    d = Word(word)
    alts = set(objdump_alts)
    used = []
    for name, applies, action in NORMALISATION:
        if not applies(d):
            continue
        if isinstance(action, tuple):
            kind = action[0]
            if kind == "decoder-invalid":
                return decoded_alts == {None}, used + [name]
            if kind == "objdump-invalid" and alts == {None}:
                return True, used + [name]
            if kind == "objdump-reads" and any(a is not None and a[0] in action[1] for a in alts):
                return decoded_alts != {None}, used + [name]
            continue
        alts = {action(a, d) if a is not None else None for a in alts}
        used.append(name)
    return agree(alts, decoded_alts), used


# ---------------------------------------------------------------------------

def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def objdump_texts(objdump, path, count):
    out = run([objdump, "-D", "-b", "binary", "-m", "sparc:v9", "-EB", path]).stdout
    texts = {}
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*(.*)$", line)
        if m:
            # Without objdump's value note ("\t! 0x5" after a mov or an or
            # that follows a sethi).
            texts[int(m.group(1), 16)] = m.group(2).split("\t!")[0].strip()
    missing = [a for a in range(0, 4 * count, 4) if a not in texts]
    if missing:
        sys.exit(f"objdump listed no instruction at {missing[:5]}")
    return texts


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    dumper, objdump, assembler, objcopy = sys.argv[1:]
    rows = [line.split("\t") for line in run([dumper]).stdout.splitlines()]
    cases = [r for r in rows if r[0] == "case"]
    words = [int(r[1], 16) for r in rows]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        binary = os.path.join(tmp, "words.bin")
        with open(binary, "wb") as f:
            f.write(b"".join(struct.pack(">I", w) for w in words))
        objdump_at = objdump_texts(objdump, binary, len(words))
        # 1. The assembler makes the encoder's words.
        source = os.path.join(tmp, "cases.s")
        with open(source, "w") as f:
            f.write("".join(r[4] + "\n" for r in cases))
        obj = os.path.join(tmp, "cases.o")
        run([assembler, "-Av9", "-64", "--no-warn", "-o", obj, source])
        made = os.path.join(tmp, "cases.bin")
        run([objcopy, "-O", "binary", "-j", ".text", obj, made])
        with open(made, "rb") as f:
            data = f.read()
        assembled = struct.unpack(f">{len(data) // 4}I", data)
        if len(assembled) != len(cases):
            failures.append(f"as made {len(assembled)} words of {len(cases)} cases")
        for r, w in zip(cases, assembled):
            if int(r[1], 16) != w:
                failures.append(f"as: {r[4]!r} gives {w:08x}, the encoder {r[1]}")
    # 2 and 3. objdump and Capstone read each case as its assembly.
    for k, r in enumerate(cases):
        at = 4 * k
        expected = expand(parse(r[4], at))
        got = expand(parse(objdump_at[at], at))
        if not agree(got, expected):
            failures.append(f"objdump: {r[1]} reads {show(got)}, expected {show(expected)}")
        cs = expand(parse(r[3], at))
        if not agree(cs, expected):
            d = Word(int(r[1], 16))
            wrong = [(name, fix) for name, applies, fix in CAPSTONE_WRONG if applies(d)]
            fixed = {fix(a, d) if a else a for name, fix in wrong for a in expected}
            if not wrong or not agree(cs, fixed):
                failures.append(f"Capstone: {r[1]} reads {show(cs)}, expected {show(expected)}")
    # 4. The decoder agrees with objdump on every word.
    uses = {}
    for k, r in enumerate(rows):
        at, word = 4 * k, int(r[1], 16)
        decoded = expand(parse(r[2], at, fixed_field=True))
        read = expand(parse(objdump_at[at], at))
        ok, used = normalise(read, decoded, word)
        for name in used:
            uses[name] = uses.get(name, 0) + 1
        if not ok:
            failures.append(f"decoder: {word:08x} {r[2]!r} against objdump {objdump_at[at]!r}"
                            f" (normalised {show(read)}; rules {used})")
    for f in failures:
        print(f)
    print(f"{len(cases)} encoder cases, {len(rows)} words, {len(failures)} differences")
    unused = [name for name, _, _ in NORMALISATION if name not in uses]
    if unused:
        print("normalisation entries no word needed:", *unused, sep="\n  ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
