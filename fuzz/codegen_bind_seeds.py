#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_codegen_bind: valid icode streams over the
target's bind block, in the input form its header describes. Each seed
exercises one family of operations; the fuzzer mutates them from there.
Usage: codegen_bind_seeds.py <corpus folder>
"""
import pathlib
import struct
import sys

# Operation codes.
OP = dict(NOP_=0, SLABEL_=10, LABEL_=11, OPID_=12, STMTID_=13, SMEAR_=14, ANDB_=17, ORB_=18, XORB_=19,
          CVB_=20, CVS_=21, CVI_=22, CVL_=23, CVD_=24, SUM_=25, ADD_=26, SUB_=27, MUL_=28, DIV_=29, NEG_=30,
          MOD_=31, PTRDIF_=32, EQ_=37, NE_=38, GE_=39, GT_=40, LE_=41, LT_=42, MAX_=43, MIN_=44, MISS_=45,
          NOT_=46, AND_=47, OR_=48, FUNC_=51, BR_=52, RET_=53, RESET_=54, BF_=55, BT_=56, BEQ_=57, BNE_=58,
          BGE_=59, BGT_=60, BLE_=61, BLT_=62, BFM_=63, BTM_=64, BFMISS_=65, BTMISS_=66, BFOVFL_=67,
          BTOVFL_=68, LINK_=69, TERM_=70, PARM_=75, IPARM_=76, ADDR_=77, MOV_=78, MOVEGEN_=79, CMPGEN_=80,
          TRANS_=81, ALIGN_=82, GETFLD=83, SETFLD=84, CAT_=85, PAD_=86)
# Type bytes: the code 1 << n for the byte n.
T = dict(ptr=0, int=1, char=2, charv=3, void=4, double=5, label=6, area=7, long=8, byte=9, short=10)
# Modifier bits.
ANOMIS, BNOMIS, ADEREF, NODESC = 0x1, 0x2, 0x4, 0x10
AFIXED, RFIXED = 0x20, 0x80
ALIT, BLIT, RLIT, AADDR, RDEREF = 0x200, 0x400, 0x800, 0x1000, 0x4000
COLL, UPDAT, RLITA, ALITA, BLITA = 0x100000, 0x200000, 0x2000000, 0x8000000, 0x20000000

# Item indices of the target's operand table.
EXT, OBJ, VARS, LABELS, CHARS, CONSTS, POINTERS, DERIVED = 0, 2, 4, 24, 32, 36, 38, 39
AREA = VARS
DOUBLE = [VARS + 1, VARS + 2, VARS + 3]
PTR = [VARS + 4, VARS + 5]
LONG = [VARS + 6, VARS + 7, VARS + 8, VARS + 9]
INT = [VARS + 10, VARS + 11, VARS + 12, VARS + 13]
SHORT = [VARS + 14, VARS + 15]
BYTE = [VARS + 16, VARS + 17]
DOUBLES3, LONGS3 = VARS + 18, VARS + 19


def zero():
    return bytes([0])


def item(k):
    return bytes([1, k])


def lit(v):
    return bytes([2]) + struct.pack(">q", v)


def tagged(segment, offset):
    return bytes([3, segment]) + struct.pack(">H", offset)


def reg(n):
    return bytes([4]) + struct.pack(">I", n)


def label(k):
    return item(LABELS + k)


def ins(op, type_, mods=0, a=None, b=None, r=None):
    # A type name, None for the type 0, or any other number as it stands.
    if isinstance(type_, str):
        t = bytes([T[type_]])
    elif type_ is None:
        t = bytes([0xF0])
    else:
        t = bytes([0xF1]) + struct.pack(">i", type_)
    return (bytes([OP[op]]) + t + struct.pack(">Q", mods) + (a or zero()) + (b or zero()) + (r or zero()))


def seed(open_flags, wg, per_page, slack, code):
    return bytes([open_flags, wg, per_page - 1, slack]) + b"".join(code)


def term(code):
    return ins("TERM_", "int", RLIT, r=lit(code))


ARITH = [
    ins("ADD_", "long", 0, item(LONG[0]), item(LONG[1]), item(LONG[2])),
    ins("BTOVFL_", "label", r=label(0)),
    ins("ADD_", "int", BLIT, item(INT[0]), lit(4000), item(INT[1])),
    ins("BFOVFL_", "label", r=label(0)),
    ins("SUB_", "short", BLIT, item(SHORT[0]), lit(1), item(SHORT[1])),
    ins("MUL_", "int", BLIT, item(INT[1]), lit(8), item(INT[2])),
    ins("MUL_", "long", 0, item(LONG[0]), item(LONG[1]), item(LONG[3])),
    ins("BTOVFL_", "label", r=label(0)),
    ins("DIV_", "long", 0, item(LONG[0]), item(LONG[1]), item(LONG[2])),
    ins("MOD_", "int", 0, item(INT[0]), item(INT[1]), item(INT[3])),
    ins("NEG_", "long", 0, item(LONG[2]), None, item(LONG[3])),
    ins("PTRDIF_", "long", 0, item(PTR[0]), item(PTR[1]), item(LONG[0])),
    ins("ANDB_", "long", BLIT, item(LONG[0]), lit(4095), item(LONG[1])),
    ins("ORB_", "long", BLIT, item(LONG[0]), lit(5000), item(LONG[1])),
    ins("XORB_", "long", 0, item(LONG[0]), item(LONG[2]), item(LONG[1])),
    ins("MAX_", "int", 0, item(INT[0]), item(INT[1]), item(INT[2])),
    ins("MIN_", "short", 0, item(SHORT[0]), item(SHORT[1]), item(SHORT[0])),
    ins("AND_", "long", 0, item(LONG[0]), item(LONG[1]), item(INT[0])),
    ins("OR_", "long", 0, item(LONG[0]), item(LONG[1]), item(INT[1])),
    ins("NOT_", "int", 0, item(INT[1]), None, item(INT[2])),
    ins("EQ_", "long", BLIT, item(LONG[0]), lit(5), item(INT[3])),
    term(1),
    ins("LABEL_", "label", r=label(0)),
    term(2),
]

DOUBLES = [
    ins("STMTID_", "int", 0, r=lit(7)),
    ins("ADD_", "double", 0, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("SUB_", "double", ANOMIS, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("MUL_", "double", ANOMIS | BNOMIS, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("DIV_", "double", 0, item(DOUBLE[2]), item(DOUBLE[1]), item(DOUBLES3)),
    ins("NEG_", "double", 0, item(DOUBLE[2]), None, item(DOUBLE[0])),
    ins("SUM_", "double", 0, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("SUM_", "double", BNOMIS, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("MAX_", "double", 0, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("MIN_", "double", ANOMIS, item(DOUBLE[0]), item(DOUBLE[1]), item(DOUBLE[2])),
    ins("MISS_", "double", 0, item(DOUBLE[0]), None, item(INT[0])),
    ins("LT_", "double", 0, item(DOUBLE[0]), item(DOUBLE[1]), item(INT[1])),
    ins("GE_", "double", BNOMIS, item(DOUBLE[0]), item(DOUBLE[1]), item(INT[1])),
    ins("CVI_", "double", 0, item(DOUBLE[0]), None, item(INT[2])),
    ins("BTOVFL_", "label", r=label(1)),
    ins("CVL_", "double", 0, item(DOUBLE[1]), None, item(LONG[0])),
    ins("CVD_", "short", 0, item(SHORT[0]), None, item(DOUBLE[2])),
    ins("CVD_", "long", 0, item(LONG[0]), None, item(DOUBLE[1])),
    ins("CVS_", "int", 0, item(INT[0]), None, item(SHORT[1])),
    ins("CVB_", "int", 0, item(INT[0]), None, item(BYTE[0])),
    ins("BTMISS_", "double", 0, item(DOUBLE[2]), None, label(1)),
    ins("BGT_", "double", ANOMIS, item(DOUBLE[0]), item(DOUBLE[1]), label(1)),
    term(0),
    ins("LABEL_", "label", r=label(1)),
    term(3),
]

CONTROL = [
    ins("OPID_", "int", 0, r=lit(1)),
    ins("LABEL_", "label", r=label(2)),
    ins("ADD_", "long", BLIT, item(LONG[0]), lit(1), item(LONG[0])),
    ins("BLT_", "long", 0, item(LONG[0]), item(LONG[1]), label(2)),
    ins("LINK_", "label", r=label(3)),
    ins("BF_", "long", 0, item(LONG[2]), None, label(4)),
    ins("BTM_", "long", BLIT, item(LONG[2]), lit(6), label(4)),
    ins("BNE_", "int", ALIT, lit(0), item(INT[0]), label(4)),
    ins("BR_", "label", r=label(4)),
    ins("SLABEL_", "label", r=label(3)),
    ins("ADD_", "long", BLIT, item(LONG[1]), lit(2), item(LONG[1])),
    ins("RET_", "void"),
    ins("LABEL_", "label", r=label(4)),
    ins("TERM_", "long", 0, item(LONG[3]), None, item(INT[0])),
    ins("RESET_", "label", ALIT, lit(0), None, label(2)),
]

MOVES = [
    ins("SMEAR_", "int", 0, r=lit(6)),
    ins("SMEAR_", "int", 0, r=lit(8)),
    ins("MOV_", "double", 0, item(DOUBLE[0]), None, item(DOUBLE[1])),
    ins("MOV_", "int", ALIT, lit(0), None, item(INT[0])),
    ins("MOV_", "char", 0, item(CHARS + 0), None, item(CHARS + 1)),
    ins("MOV_", "charv", 0, item(CHARS + 2), None, item(CHARS + 3)),
    ins("MOV_", "area", BLIT, item(AREA), lit(8), item(DOUBLES3)),
    ins("GETFLD", "long", BLIT, item(PTR[0]), lit(16), item(LONG[0])),
    ins("SETFLD", "int", BLIT, item(INT[1]), lit(4), item(PTR[1])),
    ins("ALIGN_", "int", 0, item(PTR[0]), None, item(PTR[1])),
    ins("ALIGN_", "void", 0, item(PTR[0]), item(LONG[0]), item(PTR[1])),
    ins("ADDR_", "double", AADDR | BLIT, item(DOUBLES3), lit(2), item(PTR[0])),
    ins("ADDR_", "long", 0, item(PTR[1]), item(LONG[1]), item(PTR[0])),
    ins("PARM_", "long", 0, r=item(LONG[0])),
    ins("PARM_", "double", 0, r=item(DOUBLE[0])),
    ins("PARM_", "char", NODESC, r=item(CHARS + 0)),
    ins("FUNC_", "long", 0, item(EXT + 0), None, item(LONG[2])),
    ins("CAT_", "char", 0, item(CHARS + 0), item(CHARS + 2), item(CHARS + 1)),
    ins("PAD_", "charv", 0, r=item(CHARS + 3)),
    ins("EQ_", "char", 0, item(CHARS + 0), item(CHARS + 1), item(INT[2])),
    term(0),
]

GENERAL = [
    ins("IPARM_", "long", BLIT | RLIT, item(PTR[0]), lit(0), lit(12)),
    ins("IPARM_", "long", BLIT | RLIT, item(PTR[1]), lit(4), lit(20)),
    ins("MOVEGEN_", "char"),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(AREA), lit(0), lit(8)),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(DOUBLES3), lit(0), lit(8)),
    ins("MOVEGEN_", "double", UPDAT),
    ins("IPARM_", "long", ALIT | BLIT | RLIT, lit(0x10000), lit(0), lit(10)),
    ins("IPARM_", "long", BLIT | RLIT, item(PTR[1]), lit(0), lit(4)),
    ins("CMPGEN_", "int", 0, r=item(INT[0])),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(DOUBLE[0]), lit(1), lit(8)),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(LONG[0]), lit(8), lit(8)),
    ins("TRANS_", "double", 0, None, None, item(INT[1])),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(INT[0]), lit(1), lit(4)),
    ins("IPARM_", "long", AADDR | BLIT | RLIT, item(LONG[1]), lit(0x20), lit(4)),
    ins("TRANS_", "int", 0, None, None, item(INT[2])),
    term(0),
]

# Literal addresses, register operands, constants and pointers.
SEG_VARS, SEG_LABELS, SEG_CONSTS, SEG_POINTERS = 3, 4, 7, 8
OPERANDS = [
    ins("ADD_", "long", ALITA | BLITA | RLITA, tagged(SEG_VARS, 88), tagged(SEG_VARS, 96), tagged(SEG_VARS, 104)),
    ins("ADD_", "int", ALITA | BLIT, tagged(SEG_VARS, 144), lit(1), item(INT[1])),
    ins("MOV_", "double", RLITA, item(DOUBLE[0]), None, tagged(SEG_VARS, 32)),
    ins("BR_", "label", RLITA, r=tagged(SEG_LABELS, 40)),
    ins("ADD_", "long", 0, reg(23), item(LONG[0]), reg(24)),
    ins("MOV_", "long", 0, reg(25), None, item(LONG[1])),
    ins("ADD_", "int", 0, item(CONSTS + 0), item(CONSTS + 1), item(INT[0])),
    ins("ADD_", "long", ADEREF, item(POINTERS + 0), item(LONG[0]), item(LONG[1])),
    ins("ADD_", "long", ADEREF, item(PTR[0]), item(LONG[0]), item(LONG[1])),
    ins("ADD_", "int", RDEREF, item(DERIVED + 0), item(OBJ + 0), item(PTR[1])),
    ins("ADD_", "ptr", 0, item(EXT + 1), item(DERIVED + 1), item(PTR[1])),
    ins("LABEL_", "label", RLITA, r=tagged(SEG_LABELS, 40)),
    term(0),
]

# Labels never defined, reached by a far branch or LINK_ (jumps through a
# label word that would stay 0); LINK_ through an unaligned label word;
# RESET_ with no type code (it reads none).
NEVER_DEFINED = [
    ins("BT_", "long", 0, item(LONG[0]), None, label(5)),
    term(1),
]
LINK_NEVER_DEFINED = [
    ins("LINK_", "label", r=label(5)),
    term(1),
]
LINK_UNALIGNED = [
    ins("LINK_", "label", RLITA, r=tagged(SEG_LABELS, 44)),
    ins("LABEL_", "label", RLITA, r=tagged(SEG_LABELS, 40)),
    term(1),
]
RESET_UNTYPED = [
    ins("RESET_", None, ALIT, lit(0), None, label(2)),
    ins("RESET_", -1, ALIT, lit(0), None, label(2)),
    ins("RESET_", 3, ALIT, lit(0), None, label(2)),
    ins("LABEL_", "label", r=label(2)),
    term(1),
]

SEEDS = {
    "arith": seed(0, 0, 102, 0, ARITH),
    "doubles": seed(0x3, 0, 8, 13, DOUBLES),
    "control": seed(0x18, 0, 4, 39, CONTROL),
    "moves": seed(0x1, 0, 102, 0, MOVES),
    "general": seed(0, 0, 4, 1, GENERAL),
    "operands": seed(0, 0, 50, 0, OPERANDS),
    "far": seed(0x20 | 0x18, 0, 20, 0, CONTROL),
    "listings": seed(0x3, 0x7F, 102, 0, DOUBLES + CONTROL),
    "far-label-never-defined": seed(0x20, 0, 4, 0, NEVER_DEFINED),
    "link-label-never-defined": seed(0x18, 0, 4, 0, LINK_NEVER_DEFINED),
    "far-link-label-never-defined": seed(0x38, 0, 4, 0, LINK_NEVER_DEFINED),
    "link-unaligned-label": seed(0x18, 0, 4, 0, LINK_UNALIGNED),
    "reset-untyped": seed(0x18, 0, 8, 0, RESET_UNTYPED),
}


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
