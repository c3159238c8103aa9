// The operation tables: one row per icode operation, in operation-code
// order. Row flags name R's type in their low 12 bits (WG_* type codes).
#include "icode_table.h"

extern "C" {

// The array index is the operation code, so a row moved or left out shifts the meaning of each row
// after it; too few rows still compile, and the tail is zero-filled with null emitters. Operations
// may share an emitter and differ in flags: EQ_ (37) and BEQ_ (57) both use vvgbcond, but R is
// WG_INT in the first and WG_LABEL in the second. Where the low 12 flag bits are 0, as for ADD_
// (26), the instruction's own type stands for R. The emitter of IPARM_ (76) is null, so code that
// calls through this table must treat that operation before the call.
const IcodeOperation iinfo[kIcodeOperations] = {
    {vvgnop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 0 NOP_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 1 HOST1_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 2 HOST2_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 3 HOST3_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 4 HOST4_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 5 HOST5_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 6 HOST6_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 7 HOST7_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 8 HOST8_
    {vvghostop, IINFO_NO_OPERANDS, {}, IINFO_NO_MARKER},  // 9 HOST9_
    {vvglabel, IINFO_R, {}, WG_LABEL | IINFO_CLEAR_CACHE | IINFO_NO_MARKER},  // 10 SLABEL_
    {vvglabel, IINFO_R, {}, WG_LABEL | IINFO_CLEAR_CACHE | IINFO_NO_MARKER},  // 11 LABEL_
    {vvgopid, IINFO_R, {}, WG_INT | IINFO_R_LITERAL | IINFO_NO_MARKER},  // 12 OPID_
    {vvgopid, IINFO_R, {}, WG_INT | IINFO_R_LITERAL | IINFO_NO_MARKER},  // 13 STMTID_
    {vvgsmear, IINFO_R, {}, WG_INT | IINFO_R_LITERAL | IINFO_CLEAR_CACHE},  // 14 SMEAR_
    {vvgnotused, IINFO_R, {}, 0},  // 15 NUSE1
    {vvgnotused, IINFO_R, {}, 0},  // 16 NUSE2
    {vvgbitop, IINFO_B_A_R, {}, 0},  // 17 ANDB_
    {vvgbitop, IINFO_B_A_R, {}, 0},  // 18 ORB_
    {vvgbitop, IINFO_B_A_R, {}, 0},  // 19 XORB_
    {vvgcvb, IINFO_A_R, {}, WG_BYTE},  // 20 CVB_
    {vvgcvs, IINFO_A_R, {}, WG_SHORT},  // 21 CVS_
    {vvgcvi, IINFO_A_R, {}, WG_INT},  // 22 CVI_
    {vvgcvl, IINFO_A_R, {}, WG_LONG},  // 23 CVL_
    {vvgcvd, IINFO_A_R, {}, WG_DOUBLE},  // 24 CVD_
    {vvgsum, IINFO_B_A_R, {}, 0},  // 25 SUM_
    {vvgoper, IINFO_B_A_R, {}, 0},  // 26 ADD_
    {vvgoper, IINFO_B_A_R, {}, 0},  // 27 SUB_
    {vvgoper, IINFO_B_A_R, {}, 0},  // 28 MUL_
    {vvgoper, IINFO_B_A_R, {}, 0},  // 29 DIV_
    {vvgneg, IINFO_A_R, {}, 0},  // 30 NEG_
    {vvgmod, IINFO_B_A_R, {}, 0},  // 31 MOD_
    {vvgptrdif, IINFO_B_A_R, {}, WG_LONG},  // 32 PTRDIF_
    {vvgnotused, IINFO_R, {}, 0},  // 33 NUSE3
    {vvgnotused, IINFO_R, {}, 0},  // 34 NUSE4
    {vvgnotused, IINFO_R, {}, 0},  // 35 NUSE5
    {vvgnotused, IINFO_R, {}, 0},  // 36 NUSE6
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 37 EQ_
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 38 NE_
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 39 GE_
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 40 GT_
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 41 LE_
    {vvgbcond, IINFO_B_A_R, {}, WG_INT},  // 42 LT_
    {vvgminmax, IINFO_B_A_R, {}, 0},  // 43 MAX_
    {vvgminmax, IINFO_B_A_R, {}, 0},  // 44 MIN_
    {vvgmiss, IINFO_A_R, {}, WG_INT},  // 45 MISS_
    {vvgnot, IINFO_A_R, {}, WG_INT},  // 46 NOT_
    {vvgandor, IINFO_B_A_R, {}, WG_INT},  // 47 AND_
    {vvgandor, IINFO_B_A_R, {}, WG_INT},  // 48 OR_
    {vvgnotused, IINFO_R, {}, 0},  // 49 NUSE7
    {vvgnotused, IINFO_R, {}, 0},  // 50 NUSE8
    {vvgfunc, IINFO_A_R, {}, IINFO_A_PTR},  // 51 FUNC_
    {vvgbranch, IINFO_R, {}, WG_LABEL | IINFO_CLEAR_CACHE},  // 52 BR_
    {vvgret, IINFO_NO_OPERANDS, {}, IINFO_CLEAR_CACHE},  // 53 RET_
    {vvgreset, IINFO_A_R, {}, WG_LABEL | IINFO_A_LITERAL | IINFO_CLEAR_CACHE},  // 54 RESET_
    {vvgbft, IINFO_A_R, {}, WG_LABEL},  // 55 BF_
    {vvgbft, IINFO_A_R, {}, WG_LABEL},  // 56 BT_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 57 BEQ_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 58 BNE_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 59 BGE_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 60 BGT_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 61 BLE_
    {vvgbcond, IINFO_B_A_R, {}, WG_LABEL},  // 62 BLT_
    {vvgbrmask, IINFO_B_A_R, {}, WG_LABEL},  // 63 BFM_
    {vvgbrmask, IINFO_B_A_R, {}, WG_LABEL},  // 64 BTM_
    {vvgbmiss, IINFO_B_A_R, {}, WG_LABEL},  // 65 BFMISS_
    {vvgbmiss, IINFO_B_A_R, {}, WG_LABEL},  // 66 BTMISS_
    {vvgbovfl, IINFO_R, {}, WG_LABEL},  // 67 BFOVFL_
    {vvgbovfl, IINFO_R, {}, WG_LABEL},  // 68 BTOVFL_
    {vvglink, IINFO_R, {}, WG_LABEL | IINFO_CLEAR_CACHE},  // 69 LINK_
    {vvgterm, IINFO_A_R, {}, WG_INT | IINFO_CLEAR_CACHE},  // 70 TERM_
    {vvgfpsync, IINFO_NO_OPERANDS, {}, 0},  // 71 FPSYNC_
    {vvgnotused, IINFO_R, {}, 0},  // 72 NUSE10
    {vvgnotused, IINFO_R, {}, 0},  // 73 NUSE11
    {vvgnotused, IINFO_R, {}, 0},  // 74 NUSE12
    {vvgparm, IINFO_R, {}, 0},  // 75 PARM_
    {nullptr, IINFO_B_A_R, {}, WG_LONG | IINFO_A_PTR | IINFO_B_LONG | IINFO_NO_MARKER},  // 76 IPARM_
    {vvgaddr, IINFO_B_A_R, {}, WG_PTR | IINFO_A_PTR | IINFO_B_LONG},  // 77 ADDR_
    {vvgmove, IINFO_B_A_R, {}, IINFO_R_FIXED | IINFO_B_LONG},  // 78 MOV_
    {vvgmovegen, IINFO_NO_OPERANDS, {}, 0},  // 79 MOVEGEN_
    {vvgcmpgen, IINFO_R, {}, WG_INT},  // 80 CMPGEN_
    {vvgtrans, IINFO_B_A_R, {}, WG_INT | IINFO_A_PTR},  // 81 TRANS_
    {vvgalign, IINFO_B_A_R, {}, WG_PTR | IINFO_A_PTR | IINFO_B_LONG},  // 82 ALIGN_
    {vvggetfld, IINFO_B_A_R, {}, IINFO_A_PTR | IINFO_B_LONG},  // 83 GETFLD
    {vvgsetfld, IINFO_B_A_R, {}, WG_PTR | IINFO_B_LONG},  // 84 SETFLD
    {vvgcat, IINFO_B_A_R, {}, 0},  // 85 CAT_
    {vvgpad, IINFO_R, {}, 0},  // 86 PAD_
};

// Names stand in the same order as the rows of iinfo, seven to a line: ADD_ is the sixth name on
// the fourth line, 3 * 7 + 5 = 26, its operation code. Each literal fills ten characters and the
// eleventh byte is the terminator, so a longer one does not compile, while a shorter one compiles
// and upsets the columns of the listings. vvgdmpicode prints with %.9s, which still shows the
// leading blank and a name of eight characters such as MOVEGEN_ in full. A new operation needs its
// entry here, in iinfo and in icsizet at the same index.
const char opname[kIcodeOperations][kOpnameLength + 1] = {
    " NOP_     ", " HOST1_   ", " HOST2_   ", " HOST3_   ", " HOST4_   ", " HOST5_   ", " HOST6_   ",
    " HOST7_   ", " HOST8_   ", " HOST9_   ", " SLABEL_  ", " LABEL_   ", " OPID_    ", " STMTID_  ",
    " SMEAR_   ", " NUSE1    ", " NUSE2    ", " ANDB_    ", " ORB_     ", " XORB_    ", " CVB_     ",
    " CVS_     ", " CVI_     ", " CVL_     ", " CVD_     ", " SUM_     ", " ADD_     ", " SUB_     ",
    " MUL_     ", " DIV_     ", " NEG_     ", " MOD_     ", " PTRDIF_  ", " NUSE3    ", " NUSE4    ",
    " NUSE5    ", " NUSE6    ", " EQ_      ", " NE_      ", " GE_      ", " GT_      ", " LE_      ",
    " LT_      ", " MAX_     ", " MIN_     ", " MISS_    ", " NOT_     ", " AND_     ", " OR_      ",
    " NUSE7    ", " NUSE8    ", " FUNC_    ", " BR_      ", " RET_     ", " RESET_   ", " BF_      ",
    " BT_      ", " BEQ_     ", " BNE_     ", " BGE_     ", " BGT_     ", " BLE_     ", " BLT_     ",
    " BFM_     ", " BTM_     ", " BFMISS_  ", " BTMISS_  ", " BFOVFL_  ", " BTOVFL_  ", " LINK_    ",
    " TERM_    ", " FPSYNC_  ", " NUSE10   ", " NUSE11   ", " NUSE12   ", " PARM_    ", " IPARM_   ",
    " ADDR_    ", " MOV_     ", " MOVEGEN_ ", " CMPGEN_  ", " TRANS_   ", " ALIGN_   ", " GETFLD   ",
    " SETFLD   ", " CAT_     ", " PAD_     ",
};

// Every type column of a row holds the same worst case.
#define ZYN_ROW(n) {n, n, n, n, n, n, n, n, n, n, n}
const uint16_t icsizet[kIcodeOperations][kIcodeTypeColumns] = {
    ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0),  // 0-5
    ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0),  // 6-11
    ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(184), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(128),  // 12-17
    ZYN_ROW(168), ZYN_ROW(128), ZYN_ROW(96), ZYN_ROW(104), ZYN_ROW(104), ZYN_ROW(104),  // 18-23
    ZYN_ROW(112), ZYN_ROW(256), ZYN_ROW(408), ZYN_ROW(296), ZYN_ROW(296), ZYN_ROW(296),  // 24-29
    ZYN_ROW(208), ZYN_ROW(72), ZYN_ROW(120), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0),  // 30-35
    ZYN_ROW(0), ZYN_ROW(280), ZYN_ROW(280), ZYN_ROW(280), ZYN_ROW(280), ZYN_ROW(280),  // 36-41
    ZYN_ROW(280), ZYN_ROW(312), ZYN_ROW(312), ZYN_ROW(56), ZYN_ROW(168), ZYN_ROW(240),  // 42-47
    ZYN_ROW(240), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(112), ZYN_ROW(216), ZYN_ROW(64),  // 48-53
    ZYN_ROW(248), ZYN_ROW(320), ZYN_ROW(280), ZYN_ROW(416), ZYN_ROW(416), ZYN_ROW(416),  // 54-59
    ZYN_ROW(416), ZYN_ROW(416), ZYN_ROW(416), ZYN_ROW(296), ZYN_ROW(296), ZYN_ROW(216),  // 60-65
    ZYN_ROW(216), ZYN_ROW(192), ZYN_ROW(192), ZYN_ROW(112), ZYN_ROW(144), ZYN_ROW(0),  // 66-71
    ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(0), ZYN_ROW(56), ZYN_ROW(0), ZYN_ROW(176),  // 72-77
    ZYN_ROW(208), ZYN_ROW(240), ZYN_ROW(256), ZYN_ROW(280), ZYN_ROW(152), ZYN_ROW(88),  // 78-83
    ZYN_ROW(88), ZYN_ROW(208), ZYN_ROW(112),  // 84-86
};
#undef ZYN_ROW

}  // extern "C"
