// Regenerate: python3 tools/gen_option_tables.py
// Made from options/option_tables.txt; do not edit.
// The option tables, their fixed-number maps, the X toolkit option descriptions and the
// option engine's shipped defaults.
#include <cstdint>

#include "options_services.h"

namespace {
const OptionEnum kHostEnum_DBCSLANG[] = {{7, "CHINESE"}, {8, "JAPANESE"}, {6, "KOREAN"}, {9, "TAIWANESE"}, {7, "UNKNOWN"}, {4, "NONE"}, {8, "KATAKANA"}, {7, "KANA942"}, {6, "HANGUL"}, {5, "HANZI"}};
const OptionEnum kHostEnum_FILELOCKS[] = {{8, "CONTINUE"}, {4, "FAIL"}, {4, "NONE"}};
const OptionEnum kHostEnum_FSDBTYPE[] = {{4, "SJIS"}, {4, "HP15"}, {5, "PCIBM"}, {4, "PCMS"}, {3, "DEC"}, {2, "DG"}, {3, "EUC"}, {4, "JIS7"}, {7, "DEFAULT"}};
const OptionEnum kHostEnum_HELPBROWSER[] = {{3, "ZYN"}, {6, "REMOTE"}};
const OptionEnum kHostEnum_RTRACE[] = {{3, "ALL"}, {4, "NONE"}};
const OptionEnum kHostEnum_TAPECLOSE[] = {{6, "REREAD"}, {5, "LEAVE"}, {6, "REWIND"}, {4, "DISP"}, {4, "FREE"}};
const OptionEnum kHostEnum_WXDEBUG[] = {{7, "ASYNCIO"}, {9, "NOASYNCIO"}};
}  // namespace

extern "C" const OptionRow box_opt_table[102] = {
    {"APPEND", 6, 0x20001u, 0u, 0, 1u, 0, {1, 2}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2000u, 0},  // 0
    {"AWSMENUMERGE", 12, 0x20004u, 0u, 0, 1u, 0, {3, 4}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x2001u, 0},  // 1
    {"BACKGROUND", 10, 0x200001u, 0u, 0, 1u, 0, {5, 6}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2002u, 0},  // 2
    {"BD", 2, 0x200001u, 0u, 0, 1u, 0, {7, 8}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2003u, 0},  // 3
    {"BG", 2, 0x200001u, 0u, 0, 1u, 0, {9, 10}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2005u, 0},  // 4
    {"BLKSIZE", 7, 0x42u, 0u, 0, 1u, 0, {11, 12}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 256LL, nullptr, 0x2006u, 0},  // 5
    {"BORDERCOLOR", 11, 0x200001u, 0u, 0, 1u, 0, {13, 14}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2007u, 0},  // 6
    {"BORDERWIDTH", 11, 0x200001u, 0u, 0, 1u, 0, {15, 16}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2008u, 0},  // 7
    {"BUNDLEV", 7, 0x1u, 0u, 0, 1u, 0, {17, 18}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2009u, 0},  // 8
    {"BW", 2, 0x200001u, 0u, 0, 1u, 0, {19, 20}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x200Au, 0},  // 9
    {"COMAUX1", 7, 0x600001u, 0u, 0, 1u, 0, {21, 22}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 4, 0LL, 0LL, 0LL, nullptr, 0x200Du, 0},  // 10
    {"COMAUX2", 7, 0x600001u, 0u, 0, 1u, 0, {23, 24}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 4, 0LL, 0LL, 0LL, nullptr, 0x200Eu, 0},  // 11
    {"CONFIG", 6, 0x100001u, 0u, 0, 1u, 0, {25, 26}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x200Fu, 0},  // 12
    {"COREDUMP", 8, 0x4u, 0u, 0, 1u, 0, {27, 28}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2010u, 0},  // 13
    {"CRASH", 5, 0x20004u, 0u, 0, 1u, 0, {29, 30}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2011u, 0},  // 14
    {"DBCSLANG", 8, 0x600021u, 0u, 0, 1u, 0, {31, 32}, 10, 0, kHostEnum_DBCSLANG, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 4LL, "NONE", 0x2012u, 0},  // 15
    {"DBCSTYPE", 8, 0x600001u, 0u, 0, 1u, 0, {33, 34}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 4LL, "NONE", 0x2013u, 0},  // 16
    {"DISPLAY", 7, 0x200001u, 0u, 0, 1u, 0, {35, 36}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2014u, 0},  // 17
    {"ECHO", 4, 0x300001u, 0u, 0, 1u, 0, {37, 38}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2015u, 0},  // 18
    {"EDITCMD", 7, 0x1u, 0u, 0, 1u, 0, {39, 40}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2016u, 0},  // 19
    {"EMAILSYS", 8, 0x1u, 0u, 0, 1u, 0, {41, 42}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2017u, 0},  // 20
    {"FAILTYPE", 8, 0x1u, 0u, 0, 1u, 0, {43, 44}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2018u, 0},  // 21
    {"FG", 2, 0x200001u, 0u, 0, 1u, 0, {45, 46}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2019u, 0},  // 22
    {"FILELOCKS", 9, 0x400021u, 0u, 0, 1u, 0, {47, 48}, 3, 0, kHostEnum_FILELOCKS, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 4LL, "FAIL", 0x201Au, 0},  // 23
    {"FN", 2, 0x200001u, 0u, 0, 1u, 0, {49, 50}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x201Cu, 0},  // 24
    {"FONT", 4, 0x200001u, 0u, 0, 1u, 0, {51, 52}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x201Du, 0},  // 25
    {"FOREGROUND", 10, 0x200001u, 0u, 0, 1u, 0, {53, 54}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x201Eu, 0},  // 26
    {"FSDBTYPE", 8, 0x400021u, 0u, 0, 1u, 0, {55, 56}, 9, 0, kHostEnum_FSDBTYPE, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 7LL, "DEFAULT", 0x201Fu, 0},  // 27
    {"FSDEVICE", 8, 0x1u, 0u, 0, 1u, 0, {57, 58}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 3LL, "x11", 0x2020u, 0},  // 28
    {"FSIMM", 5, 0x1u, 0u, 0, 1u, 0, {59, 60}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2021u, 0},  // 29
    {"FSIMMOPT", 8, 0x1u, 0u, 0, 1u, 0, {61, 62}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2022u, 0},  // 30
    {"FSTRACE", 7, 0x1u, 0u, 0, 1u, 0, {63, 64}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 80, 0LL, 0LL, 0LL, nullptr, 0x2023u, 0},  // 31
    {"GEOMETRY", 8, 0x200001u, 0u, 0, 1u, 0, {65, 66}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2024u, 0},  // 32
    {"HELPADDR", 8, 0x200001u, 0u, 0, 1u, 0, {67, 68}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 2048, 0LL, 0LL, 0LL, nullptr, 0x206Fu, 0},  // 33
    {"HELPBROWSER", 11, 0x600021u, 0u, 0, 1u, 0, {69, 70}, 2, 0, kHostEnum_HELPBROWSER, {nullptr, nullptr, nullptr, nullptr}, 6, 0LL, 0LL, 3LL, "ZYN", 0x2070u, 0},  // 34
    {"HELPHOST", 8, 0x200001u, 0u, 0, 1u, 0, {71, 72}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 2048, 0LL, 0LL, 0LL, nullptr, 0x2071u, 0},  // 35
    {"HELPPORT", 8, 0x48u, 0u, 0, 1u, 0, {73, 74}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 65535LL, 0LL, nullptr, 0x2072u, 0},  // 36
    {"HOSTPRINT", 9, 0x20004u, 0u, 0, 1u, 0, {75, 76}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2025u, 0},  // 37
    {"ICONIC", 6, 0x4u, 0u, 0, 1u, 0, {77, 78}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2029u, 0},  // 38
    {"INGOPTS", 7, 0x1u, 0u, 0, 1u, 0, {79, 80}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x202Au, 0},  // 39
    {"INSERT", 6, 0x20001u, 0u, 0, 1u, 0, {81, 82}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x202Bu, 0},  // 40
    {"INS_MAPS", 8, 0x20001u, 0u, 0, 1u, 0, {83, 84}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x202Cu, 0},  // 41
    {"INS_MSG", 7, 0x20001u, 0u, 0, 1u, 0, {85, 86}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x202Du, 0},  // 42
    {"INS_SAMPLOC", 11, 0x20001u, 0u, 0, 1u, 0, {87, 88}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x202Eu, 0},  // 43
    {"INS_ZYNAUTOS", 12, 0x20001u, 0u, 0, 1u, 0, {89, 90}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x202Fu, 0},  // 44
    {"INS_ZYNHELP", 11, 0x20001u, 0u, 0, 1u, 0, {91, 92}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x2030u, 0},  // 45
    {"LOCAL_CONFIG", 12, 0x20004u, 0u, 0, 1u, 0, {93, 94}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2031u, 0},  // 46
    {"LPTYPE", 6, 0x600001u, 0u, 0, 1u, 0, {95, 96}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2032u, 0},  // 47
    {"LRECL", 5, 0x20042u, 0u, 0, 1u, 0, {97, 98}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 256LL, nullptr, 0x2033u, 0},  // 48
    {"MAXMEMQUERY", 11, 0x42u, 0u, 0, 1u, 0, {99, 100}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x2034u, 0},  // 49
    {"MSGLOAD", 7, 0x20004u, 0u, 0, 1u, 0, {101, 102}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2035u, 0},  // 50
    {"NAME", 4, 0x200001u, 0u, 0, 1u, 0, {103, 104}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2036u, 0},  // 51
    {"PATH", 4, 0x200001u, 0u, 0, 1u, 0, {105, 106}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x2037u, 0},  // 52
    {"PRINTBM", 7, 0x20042u, 0u, 0, 1u, 0, {107, 108}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 5000LL, 0LL, nullptr, 0x2038u, 0},  // 53
    {"PRINTCMD", 8, 0x200001u, 0u, 0, 1u, 0, {109, 110}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2039u, 0},  // 54
    {"PRINTGDEV", 9, 0x20001u, 0u, 0, 1u, 0, {111, 112}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x203Au, 0},  // 55
    {"PRINTGDLG", 9, 0x20004u, 0u, 0, 1u, 0, {113, 114}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x203Bu, 0},  // 56
    {"PRINTLM", 7, 0x20042u, 0u, 0, 1u, 0, {115, 116}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 5000LL, 0LL, nullptr, 0x203Cu, 0},  // 57
    {"PRINTLS", 7, 0x20042u, 0u, 0, 1u, 0, {117, 118}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 5000LL, 0LL, nullptr, 0x203Du, 0},  // 58
    {"PRINTPS", 7, 0x20042u, 0u, 0, 1u, 0, {119, 120}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, -200LL, 5000LL, 0LL, nullptr, 0x203Eu, 0},  // 59
    {"PRINTRM", 7, 0x20042u, 0u, 0, 1u, 0, {121, 122}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 5000LL, 0LL, nullptr, 0x203Fu, 0},  // 60
    {"PRINTTM", 7, 0x20042u, 0u, 0, 1u, 0, {123, 124}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 5000LL, 0LL, nullptr, 0x2040u, 0},  // 61
    {"PRINTUSEXDRIVER", 15, 0x20004u, 0u, 0, 1u, 0, {125, 126}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2041u, 0},  // 62
    {"PRODTOC", 7, 0x200001u, 0u, 0, 1u, 0, {127, 128}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x206Eu, 0},  // 63
    {"PROPIPE", 7, 0x20001u, 0u, 0, 1u, 0, {129, 130}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2042u, 0},  // 64
    {"PURGE", 5, 0x20001u, 0u, 0, 1u, 0, {131, 132}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2044u, 0},  // 65
    {"REVERSE", 7, 0x4u, 0u, 0, 1u, 0, {133, 134}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2047u, 0},  // 66
    {"RTRACE", 6, 0x400021u, 0u, 0, 1u, 0, {135, 136}, 2, 0, kHostEnum_RTRACE, {nullptr, nullptr, nullptr, nullptr}, 5, 0LL, 0LL, 4LL, "NONE", 0x2048u, 0},  // 67
    {"RTRACELOC", 9, 0x8200001u, 0u, 0, 1u, 0, {137, 138}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2049u, 0},  // 68
    {"RUNTIMESTAT", 11, 0x20004u, 0u, 0, 1u, 0, {139, 140}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x204Au, 0},  // 69
    {"RV", 2, 0x4u, 0u, 0, 1u, 0, {141, 142}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x204Bu, 0},  // 70
    {"SELECTIONTIMEOUT", 16, 0x200001u, 0u, 0, 1u, 0, {143, 144}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x204Du, 0},  // 71
    {"SEQENGINE", 9, 0x1u, 0u, 0, 1u, 0, {145, 146}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8, 0LL, 0LL, 4LL, "TAPE", 0x204Eu, 0},  // 72
    {"SET", 3, 0x1u, 0u, 0, 1u, 0, {147, 148}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x204Fu, 0},  // 73
    {"SORTANOM", 8, 0x200001u, 0u, 0, 1u, 0, {149, 150}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2051u, 0},  // 74
    {"SORTCUT", 7, 0x42u, 0u, 0, 1u, 0, {151, 152}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x2052u, 0},  // 75
    {"SORTCUTP", 8, 0x42u, 0u, 0, 1u, 0, {153, 154}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x2053u, 0},  // 76
    {"SORTDEV", 7, 0x8200001u, 0u, 0, 1u, 0, {155, 156}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2054u, 0},  // 77
    {"SORTNAME", 8, 0x200001u, 0u, 0, 1u, 0, {157, 158}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2055u, 0},  // 78
    {"SORTPARM", 8, 0x200001u, 0u, 0, 1u, 0, {159, 160}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x2056u, 0},  // 79
    {"SORTPGM", 7, 0x600001u, 0u, 0, 1u, 0, {161, 162}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 4LL, "BEST", 0x2057u, 0},  // 80
    {"SSLCALISTLOC", 12, 0x200001u, 0u, 0, 1u, 0, {163, 164}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2058u, 0},  // 81
    {"SSLCERTLOC", 10, 0x200001u, 0u, 0, 1u, 0, {165, 166}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2059u, 0},  // 82
    {"SSLCRLLOC", 9, 0x200001u, 0u, 0, 1u, 0, {167, 168}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x205Au, 0},  // 83
    {"SSLPVTKEYLOC", 12, 0x200001u, 0u, 0, 1u, 0, {169, 170}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x205Bu, 0},  // 84
    {"SSLPVTKEYPASS", 13, 0x240001u, 0u, 0, 1u, 0, {171, 172}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x205Cu, 0},  // 85
    {"STDIO", 5, 0x4u, 0u, 0, 1u, 0, {173, 174}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x205Du, 0},  // 86
    {"SYNCHRONOUS", 11, 0x4u, 0u, 0, 1u, 0, {175, 176}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x205Eu, 0},  // 87
    {"SYSPRINT", 8, 0x8200001u, 0u, 0, 1u, 0, {177, 178}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x205Fu, 0},  // 88
    {"TAPECLOSE", 9, 0x600021u, 0u, 0, 1u, 0, {179, 180}, 5, 0, kHostEnum_TAPECLOSE, {nullptr, nullptr, nullptr, nullptr}, 32, 0LL, 0LL, 6LL, "REREAD", 0x2060u, 0},  // 89
    {"TEXT82", 6, 0x4u, 0u, 0, 1u, 0, {181, 182}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2064u, 0},  // 90
    {"TITLE", 5, 0x200001u, 0u, 0, 1u, 0, {183, 184}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x2065u, 0},  // 91
    {"UNBUFLOG", 8, 0x4u, 0u, 0, 1u, 0, {185, 186}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2066u, 0},  // 92
    {"VYB", 3, 0x20004u, 0u, 0, 1u, 0, {187, 188}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x2004u, 0},  // 93
    {"WORK", 4, 0x8000001u, 0u, 0, 1u, 0, {189, 190}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x2067u, 0},  // 94
    {"WORKPERMS", 9, 0x600001u, 0u, 0, 1u, 0, {191, 192}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 5, 0LL, 0LL, 5LL, "UMASK", 0x2068u, 0},  // 95
    {"WXDEBUG", 7, 0x420021u, 0u, 0, 1u, 0, {193, 194}, 2, 0, kHostEnum_WXDEBUG, {nullptr, nullptr, nullptr, nullptr}, 2048, 0LL, 0LL, 7LL, "ASYNCIO", 0x2069u, 0},  // 96
    {"XNLLANGUAGE", 11, 0x200001u, 0u, 0, 1u, 0, {195, 196}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x206Au, 0},  // 97
    {"XOB_TRACE", 9, 0x20001u, 0u, 0, 1u, 0, {197, 198}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x206Bu, 0},  // 98
    {"XRM", 3, 0x200001u, 0u, 0, 1u, 0, {199, 200}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x206Cu, 0},  // 99
    {"XTSESSIONID", 11, 0x200001u, 0u, 0, 1u, 0, {201, 202}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x206Du, 0},  // 100
    {"ZYNINFG", 7, 0x20004u, 0u, 0, 1u, 0, {203, 204}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x204Cu, 0},  // 101
};

extern "C" const uint32_t box_f2vtable[116] = {
    0x2000u, 0x2001u, 0x2002u, 0x2003u, 0x205Du, 0x2004u, 0x2005u, 0x2006u,
    0x2007u, 0x2008u, 0x2009u, 0x0000u, 0x0000u, 0x200Au, 0x200Bu, 0x200Cu,
    0x200Du, 0x200Eu, 0x200Fu, 0x2010u, 0x2011u, 0x2012u, 0x2013u, 0x2014u,
    0x2015u, 0x2016u, 0x2017u, 0x0000u, 0x2018u, 0x2019u, 0x201Au, 0x201Bu,
    0x201Cu, 0x201Du, 0x201Eu, 0x201Fu, 0x2020u, 0x2025u, 0x0000u, 0x0000u,
    0x0000u, 0x2026u, 0x2027u, 0x2028u, 0x2029u, 0x202Au, 0x202Bu, 0x202Cu,
    0x202Du, 0x202Eu, 0x202Fu, 0x2030u, 0x2031u, 0x2032u, 0x2033u, 0x2034u,
    0x2035u, 0x2036u, 0x2037u, 0x2038u, 0x2039u, 0x203Au, 0x203Bu, 0x203Cu,
    0x203Du, 0x203Eu, 0x2040u, 0x0000u, 0x2041u, 0x0000u, 0x0000u, 0x2042u,
    0x2043u, 0x2044u, 0x2045u, 0x2046u, 0x2065u, 0x2047u, 0x2048u, 0x2049u,
    0x0000u, 0x204Au, 0x204Bu, 0x204Cu, 0x204Du, 0x204Eu, 0x204Fu, 0x2050u,
    0x2051u, 0x2052u, 0x2053u, 0x2054u, 0x2055u, 0x2056u, 0x2057u, 0x2058u,
    0x2059u, 0x0000u, 0x0000u, 0x0000u, 0x205Au, 0x205Bu, 0x205Cu, 0x205Eu,
    0x205Fu, 0x2060u, 0x2061u, 0x2062u, 0x2063u, 0x2064u, 0x203Fu, 0x2021u,
    0x2022u, 0x2023u, 0x2024u, 0x0000u,
};

namespace {
const OptionEnum kPortableEnum_CDE[] = {{1, "H"}, {1, "I"}, {1, "M"}, {1, "S"}, {2, "IP"}, {2, "MP"}, {2, "SP"}};
const OptionEnum kPortableEnum_RECFM[] = {{1, "D"}, {1, "F"}, {1, "N"}, {1, "P"}, {1, "V"}, {5, "S370V"}, {6, "S370VB"}, {7, "S370VBS"}};
const OptionEnum kPortableEnum_STIMEFMT[] = {{1, "M"}, {1, "S"}, {1, "H"}, {7, "MINUTES"}, {7, "SECONDS"}, {5, "HOURS"}, {1, "N"}, {1, "Z"}, {6, "NORMAL"}, {1, "E"}, {6, "ENABLE"}, {1, "D"}, {7, "DISABLE"}};
}  // namespace

extern "C" const OptionRow pkt_opt_table[55] = {
    {"ABORT", 5, 0x1u, 0u, 0, 2u, 0, {1, 2}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x3000u, 0},  // 0
    {"ALTLOG", 6, 0x2300001u, 0u, 0, 2u, 0, {3, 4}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3001u, 0},  // 1
    {"ALTPRINT", 8, 0x2300001u, 0u, 0, 2u, 0, {5, 6}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3002u, 0},  // 2
    {"AUTHPD", 6, 0x11u, 4u, 0, 2u, 0, {0, 0}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x3047u, 0},  // 3
    {"AUTHPROVIDERDOMAIN", 18, 0x200001u, 0u, 0, 2u, 0, {7, 8}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3045u, 0},  // 4
    {"AUTHSERVER", 10, 0x200001u, 0u, 0, 2u, 0, {9, 10}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3049u, 0},  // 5
    {"AUTOEXEC", 8, 0x2300001u, 0u, 0, 2u, 0, {11, 12}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3003u, 0},  // 6
    {"BUNDLE", 6, 0x1u, 0u, 0, 2u, 0, {13, 14}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3004u, 0},  // 7
    {"CDE", 3, 0x400021u, 0u, 0, 2u, 0, {15, 16}, 7, 0, kPortableEnum_CDE, {nullptr, nullptr, nullptr, nullptr}, 2, 0LL, 0LL, 1LL, "H", 0x3005u, 0},  // 8
    {"CODEGEN", 7, 0x400004u, 0u, 0, 2u, 0, {17, 18}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x3007u, 0},  // 9
    {"DBCS", 4, 0x4u, 0u, 0, 2u, 0, {19, 20}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x3009u, 0},  // 10
    {"DOCLOC", 6, 0x200001u, 0u, 0, 2u, 0, {21, 22}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x300Bu, 0},  // 11
    {"ENCODING", 8, 0x600001u, 0u, 0, 2u, 0, {23, 24}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32, 0LL, 0LL, 6LL, "LATIN1", 0x300Du, 0},  // 12
    {"FILEENCODING", 12, 0x600001u, 0u, 0, 2u, 0, {25, 26}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32, 0LL, 0LL, 0LL, nullptr, 0x3046u, 0},  // 13
    {"FULLSTIMER", 10, 0x4u, 0u, 0, 2u, 0, {27, 28}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x300Eu, 0},  // 14
    {"HELPLOC", 7, 0x200001u, 0u, 0, 2u, 0, {29, 30}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x300Fu, 0},  // 15
    {"JREOPTIONS", 10, 0x8200001u, 0u, 0, 2u, 0, {31, 32}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3014u, 0},  // 16
    {"LOAD", 4, 0x20001u, 0u, 0, 2u, 0, {33, 34}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3015u, 0},  // 17
    {"LOADMEMSIZE", 11, 0x48u, 0u, 0, 2u, 0, {35, 36}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x3016u, 0},  // 18
    {"LOCALE", 6, 0x600001u, 0u, 0, 2u, 0, {37, 38}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32, 0LL, 0LL, 20LL, "ENGLISH_UNITEDSTATES", 0x3017u, 0},  // 19
    {"LOG", 3, 0x2300001u, 0u, 0, 2u, 0, {39, 40}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3018u, 0},  // 20
    {"MAPS", 4, 0x120001u, 0u, 0, 2u, 0, {41, 42}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x10A0u, 0},  // 21
    {"MEMSIZE", 7, 0x48u, 0u, 0, 2u, 0, {43, 44}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9223372036854775807LL, 0LL, nullptr, 0x301Au, 0},  // 22
    {"MINSTACK", 8, 0x42u, 0u, 0, 2u, 0, {45, 46}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 16384LL, 2147483647LL, 65536LL, nullptr, 0x301Bu, 0},  // 23
    {"MSG", 3, 0x1u, 0u, 0, 2u, 0, {47, 48}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x301Cu, 0},  // 24
    {"MSGCASE", 7, 0x4u, 0u, 0, 2u, 0, {49, 50}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x301Du, 0},  // 25
    {"MSGOPEN", 7, 0x20004u, 0u, 0, 2u, 0, {51, 52}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x301Eu, 0},  // 26
    {"NLSCOMPATMODE", 13, 0x4u, 0u, 0, 2u, 0, {53, 54}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x301Fu, 0},  // 27
    {"OPLIST", 6, 0x4u, 0u, 0, 2u, 0, {55, 56}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x3020u, 0},  // 28
    {"PRINT", 5, 0x2300001u, 0u, 0, 2u, 0, {57, 58}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3021u, 0},  // 29
    {"PROCLEAVE", 9, 0x48u, 0u, 0, 2u, 0, {59, 60}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9223372036854775807LL, 0LL, nullptr, 0x304Au, 0},  // 30
    {"REALMEMSIZE", 11, 0x48u, 0u, 0, 2u, 0, {61, 62}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9223372036854775807LL, 0LL, nullptr, 0x3022u, 0},  // 31
    {"RECFM", 5, 0x420021u, 0u, 0, 2u, 0, {63, 64}, 8, 0, kPortableEnum_RECFM, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 1LL, "D", 0x3023u, 0},  // 32
    {"SAMPLOC", 7, 0x220001u, 0u, 0, 2u, 0, {65, 66}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x1100u, 0},  // 33
    {"SETBUFFERPOOLS", 14, 0x1u, 0u, 0, 2u, 0, {67, 68}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x302Cu, 0},  // 34
    {"SETJMP", 6, 0x4u, 0u, 0, 2u, 0, {69, 70}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x302Du, 0},  // 35
    {"STIMEFMT", 8, 0x600021u, 0u, 0, 2u, 0, {71, 72}, 13, 0, kPortableEnum_STIMEFMT, {nullptr, nullptr, nullptr, nullptr}, 20, 0LL, 0LL, 1LL, "M", 0x302Eu, 0},  // 36
    {"STIMER", 6, 0x4u, 0u, 0, 2u, 0, {73, 74}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x302Fu, 0},  // 37
    {"STSUFFIX", 8, 0x20004u, 0u, 0, 2u, 0, {75, 76}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x3030u, 0},  // 38
    {"SYSIN", 5, 0x2300001u, 0u, 0, 2u, 0, {77, 78}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 1024, 0LL, 0LL, 0LL, nullptr, 0x3031u, 0},  // 39
    {"SYSLEAVE", 8, 0x48u, 0u, 0, 2u, 0, {79, 80}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 9223372036854775807LL, 0LL, nullptr, 0x304Bu, 0},  // 40
    {"VERBOSE", 7, 0x4u, 0u, 0, 2u, 0, {81, 82}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x303Du, 0},  // 41
    {"WCDEBUG", 7, 0x520001u, 0u, 0, 2u, 0, {83, 84}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x303Eu, 0},  // 42
    {"WGDEBUG", 7, 0x20001u, 0u, 0, 2u, 0, {85, 86}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x303Fu, 0},  // 43
    {"WIDEBUG", 7, 0x620001u, 0u, 0, 2u, 0, {87, 88}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 2048, 0LL, 0LL, 0LL, nullptr, 0x3040u, 0},  // 44
    {"WMDEBUG", 7, 0x520001u, 0u, 0, 2u, 0, {89, 90}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3041u, 0},  // 45
    {"WRTMEMBER", 9, 0x20004u, 0u, 0, 2u, 0, {91, 92}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x3042u, 0},  // 46
    {"WTDEBUG", 7, 0x20001u, 0u, 0, 2u, 0, {93, 94}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 4LL, "SYNC", 0x3043u, 0},  // 47
    {"XCMD", 4, 0x4u, 0u, 0, 2u, 0, {95, 96}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 1LL, nullptr, 0x3044u, 0},  // 48
    {"ZYNAUTOS", 8, 0x120001u, 0u, 0, 2u, 0, {97, 98}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x1101u, 0},  // 49
    {"ZYNHELP", 7, 0x20001u, 0u, 0, 2u, 0, {99, 100}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 8096, 0LL, 0LL, 0LL, nullptr, 0x1104u, 0},  // 50
    {"ZYNHOST", 7, 0x1u, 0u, 0, 2u, 0, {101, 102}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x3028u, 0},  // 51
    {"ZYNTRACE", 8, 0x220001u, 0u, 0, 2u, 0, {103, 104}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x3029u, 0},  // 52
    {"ZYNTRACELOC", 11, 0x220001u, 0u, 0, 2u, 0, {105, 106}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x302Au, 0},  // 53
    {"ZYNTRACETEXT", 12, 0x220001u, 0u, 0, 2u, 0, {107, 108}, 0, 0, nullptr, {nullptr, nullptr, nullptr, nullptr}, 32000, 0LL, 0LL, 0LL, nullptr, 0x302Bu, 0},  // 54
};

extern "C" const uint32_t pkt_f2vtable[76] = {
    0x3000u, 0x3001u, 0x3002u, 0x3006u, 0x3007u, 0x3008u, 0x0000u, 0x3009u,
    0x0000u, 0x300Au, 0x0000u, 0x300Bu, 0x0000u, 0x300Cu, 0x300Eu, 0x300Fu,
    0x0000u, 0x0000u, 0x0000u, 0x0000u, 0x3010u, 0x3011u, 0x3012u, 0x3013u,
    0x3014u, 0x3015u, 0x3016u, 0x3017u, 0x3018u, 0x3019u, 0x301Au, 0x301Bu,
    0x301Cu, 0x301Du, 0x301Fu, 0x3020u, 0x0000u, 0x3021u, 0x3031u, 0x3032u,
    0x3033u, 0x3034u, 0x3035u, 0x3036u, 0x3022u, 0x3023u, 0x3024u, 0x3025u,
    0x3026u, 0x3027u, 0x0000u, 0x0000u, 0x0000u, 0x0000u, 0x0000u, 0x0000u,
    0x0000u, 0x0000u, 0x0000u, 0x0000u, 0x0000u, 0x3029u, 0x302Au, 0x302Bu,
    0x302Cu, 0x302Du, 0x302Eu, 0x302Fu, 0x3030u, 0x3004u, 0x300Du, 0x3003u,
    0x0000u, 0x3005u, 0x301Eu, 0x3028u,
};

namespace {
const OptionEnum kCoreEnum_BIDI[] = {{3, "YES"}, {2, "NO"}, {6, "LOCALE"}};
}  // namespace

extern "C" const OptionRow cortable[357] = {
    {"APPLETLOC", 9, 0x1u, 0u, 0, 4u, 0, {1, 2}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1000u, 0},  // 0
    {"ARMAGENT", 8, 0x1u, 0u, 0, 4u, 0, {3, 4}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1001u, 0},  // 1
    {"ARMLOC", 6, 0x1u, 0u, 0, 4u, 0, {5, 6}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1002u, 0},  // 2
    {"ARMSUBSYS", 9, 0x1u, 0u, 0, 4u, 0, {7, 8}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1003u, 0},  // 3
    {"ASYNCHIO", 8, 0x4u, 0u, 0, 4u, 0, {9, 10}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1004u, 0},  // 4
    {"AUTHENCR", 8, 0x1u, 0u, 0, 4u, 0, {11, 12}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 8, 0LL, 0LL, 0LL, nullptr, 0x1162u, 0},  // 5
    {"AUTOSAVELOC", 11, 0x1u, 0u, 0, 4u, 0, {13, 14}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1005u, 0},  // 6
    {"AUTOSIGNON", 10, 0x4u, 0u, 0, 4u, 0, {15, 16}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1006u, 0},  // 7
    {"AUTOSP", 6, 0x4u, 0u, 0, 4u, 0, {17, 18}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1007u, 0},  // 8
    {"BATCH", 5, 0x4u, 0u, 0, 4u, 0, {19, 20}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1008u, 0},  // 9
    {"BATCHDRIVER", 11, 0x1u, 0u, 0, 4u, 0, {21, 22}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1009u, 0},  // 10
    {"BIDI", 4, 0x21u, 0u, 0, 4u, 0, {23, 24}, 3, 0, kCoreEnum_BIDI, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 6LL, "LOCALE", 0x100Au, 0},  // 11
    {"BIDIRECTIONALLANG", 17, 0x11u, 11u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x100Bu, 0},  // 12
    {"BINDING", 7, 0x1u, 0u, 0, 4u, 0, {25, 26}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x100Cu, 0},  // 13
    {"BOOTSTRAP", 9, 0x4u, 0u, 0, 4u, 0, {27, 28}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x100Du, 0},  // 14
    {"BOTTOMMARGIN", 12, 0x1u, 0u, 0, 4u, 0, {29, 30}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x100Eu, 0},  // 15
    {"BUFMAX", 6, 0x2u, 0u, 0, 4u, 0, {31, 32}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x100Fu, 0},  // 16
    {"BUFNO", 5, 0x2u, 0u, 0, 4u, 0, {33, 34}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1010u, 0},  // 17
    {"BUFOBS", 6, 0x1u, 0u, 0, 4u, 0, {35, 36}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1011u, 0},  // 18
    {"BUFSIZE", 7, 0x42u, 0u, 0, 4u, 0, {37, 38}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, -2147483648LL, 2147483647LL, 0LL, nullptr, 0x1012u, 0},  // 19
    {"BYERR", 5, 0x4u, 0u, 0, 4u, 0, {39, 40}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1013u, 0},  // 20
    {"BYLINE", 6, 0x4u, 0u, 0, 4u, 0, {41, 42}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1014u, 0},  // 21
    {"BYSORTED", 8, 0x4u, 0u, 0, 4u, 0, {43, 44}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1015u, 0},  // 22
    {"CAPS", 4, 0x4u, 0u, 0, 4u, 0, {45, 46}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1016u, 0},  // 23
    {"CARDIMAGE", 9, 0x4u, 0u, 0, 4u, 0, {47, 48}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1017u, 0},  // 24
    {"CATCACHE", 8, 0x2u, 0u, 0, 4u, 0, {49, 50}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1018u, 0},  // 25
    {"CBFN", 4, 0x12u, 27u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1019u, 0},  // 26
    {"CBUFNO", 6, 0x2u, 0u, 0, 4u, 0, {51, 52}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x101Au, 0},  // 27
    {"CBUFSIZE", 8, 0x2u, 0u, 0, 4u, 0, {53, 54}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x101Bu, 0},  // 28
    {"CENTER", 6, 0x4u, 0u, 0, 4u, 0, {55, 56}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x101Cu, 0},  // 29
    {"CENTRE", 6, 0x14u, 29u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x101Du, 0},  // 30
    {"CGOPT", 5, 0x12u, 32u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x101Eu, 0},  // 31
    {"CGOPTIMIZE", 10, 0x2u, 0u, 0, 4u, 0, {57, 58}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x101Fu, 0},  // 32
    {"CHARCODE", 8, 0x4u, 0u, 0, 4u, 0, {59, 60}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1020u, 0},  // 33
    {"CLEANUP", 7, 0x4u, 0u, 0, 4u, 0, {61, 62}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1021u, 0},  // 34
    {"CMDMAC", 6, 0x4u, 0u, 0, 4u, 0, {63, 64}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1022u, 0},  // 35
    {"CMPLIB", 6, 0x1u, 0u, 0, 4u, 0, {65, 66}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1023u, 0},  // 36
    {"CMPOPT", 6, 0x1u, 0u, 0, 4u, 0, {67, 68}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1024u, 0},  // 37
    {"COLLATE", 7, 0x4u, 0u, 0, 4u, 0, {69, 70}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1025u, 0},  // 38
    {"COLORPGM", 8, 0x1u, 0u, 0, 4u, 0, {71, 72}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1026u, 0},  // 39
    {"COLORPRINTING", 13, 0x4u, 0u, 0, 4u, 0, {73, 74}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1027u, 0},  // 40
    {"COLUMNS", 7, 0x42u, 0u, 0, 4u, 0, {75, 76}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 150LL, 80LL, nullptr, 0x1028u, 0},  // 41
    {"COMAMID", 7, 0x1u, 0u, 0, 4u, 0, {77, 78}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 8, 0LL, 0LL, 3LL, "TCP", 0x1029u, 0},  // 42
    {"COMPRESS", 8, 0x1u, 0u, 0, 4u, 0, {79, 80}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Au, 0},  // 43
    {"CONNECTPERSIST", 14, 0x4u, 0u, 0, 4u, 0, {81, 82}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Bu, 0},  // 44
    {"CONNECTREMOTE", 13, 0x1u, 0u, 0, 4u, 0, {83, 84}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Cu, 0},  // 45
    {"CONNECTSTATUS", 13, 0x4u, 0u, 0, 4u, 0, {85, 86}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Du, 0},  // 46
    {"CONNECTSWAIT", 12, 0x14u, 258u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Eu, 0},  // 47
    {"CONNECTWAIT", 11, 0x4u, 0u, 0, 4u, 0, {87, 88}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x102Fu, 0},  // 48
    {"CONSOLELOG", 10, 0x1u, 0u, 0, 4u, 0, {89, 90}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1030u, 0},  // 49
    {"COPIES", 6, 0x2u, 0u, 0, 4u, 0, {91, 92}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1031u, 0},  // 50
    {"CPERSIST", 8, 0x14u, 44u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1032u, 0},  // 51
    {"CPUCOUNT", 8, 0x42u, 0u, 0, 4u, 0, {93, 94}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 1LL, 1024LL, 1LL, nullptr, 0x1033u, 0},  // 52
    {"CPUID", 5, 0x4u, 0u, 0, 4u, 0, {95, 96}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1034u, 0},  // 53
    {"CREMOTE", 7, 0x11u, 45u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1035u, 0},  // 54
    {"CSTATUS", 7, 0x14u, 46u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1036u, 0},  // 55
    {"CSYSRPUTSYNC", 12, 0x14u, 289u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1037u, 0},  // 56
    {"CWAIT", 5, 0x14u, 48u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1038u, 0},  // 57
    {"DATASTMTCHK", 11, 0x1u, 0u, 0, 4u, 0, {97, 98}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1039u, 0},  // 58
    {"DATE", 4, 0x4u, 0u, 0, 4u, 0, {99, 100}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Au, 0},  // 59
    {"DATESTYLE", 9, 0x1u, 0u, 0, 4u, 0, {101, 102}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Bu, 0},  // 60
    {"DBIDIRECTEXEC", 13, 0x4u, 0u, 0, 4u, 0, {103, 104}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Cu, 0},  // 61
    {"DBSLICEPARM", 11, 0x1u, 0u, 0, 4u, 0, {105, 106}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Du, 0},  // 62
    {"DBSRVTP", 7, 0x1u, 0u, 0, 4u, 0, {107, 108}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Eu, 0},  // 63
    {"DEBUG", 5, 0x1u, 0u, 0, 4u, 0, {109, 110}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x103Fu, 0},  // 64
    {"DETAILS", 7, 0x4u, 0u, 0, 4u, 0, {111, 112}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1040u, 0},  // 65
    {"DEV", 3, 0x11u, 67u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1041u, 0},  // 66
    {"DEVICE", 6, 0x1u, 0u, 0, 4u, 0, {113, 114}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1042u, 0},  // 67
    {"DFLANG", 6, 0x1u, 0u, 0, 4u, 0, {115, 116}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1043u, 0},  // 68
    {"DKRICOND", 8, 0x1u, 0u, 0, 4u, 0, {117, 118}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1044u, 0},  // 69
    {"DKROCOND", 8, 0x1u, 0u, 0, 4u, 0, {119, 120}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1045u, 0},  // 70
    {"DLDMGACTION", 11, 0x1u, 0u, 0, 4u, 0, {121, 122}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1046u, 0},  // 71
    {"DMR", 3, 0x4u, 0u, 0, 4u, 0, {123, 124}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1047u, 0},  // 72
    {"DMS", 3, 0x4u, 0u, 0, 4u, 0, {125, 126}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1048u, 0},  // 73
    {"DMSBATCH", 8, 0x4u, 0u, 0, 4u, 0, {127, 128}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1049u, 0},  // 74
    {"DMSEXP", 6, 0x4u, 0u, 0, 4u, 0, {129, 130}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x104Au, 0},  // 75
    {"DMSLOGSIZE", 10, 0x8u, 0u, 0, 4u, 0, {131, 132}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x104Bu, 0},  // 76
    {"DMSOUTSIZE", 10, 0x8u, 0u, 0, 4u, 0, {133, 134}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x104Cu, 0},  // 77
    {"DMSSYNCHK", 9, 0x4u, 0u, 0, 4u, 0, {135, 136}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x104Du, 0},  // 78
    {"DOCINDEX", 8, 0x1001u, 0u, 0, 4u, 0, {137, 138}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x104Eu, 0},  // 79
    {"DOCTOC", 6, 0x1001u, 0u, 0, 4u, 0, {139, 140}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x104Fu, 0},  // 80
    {"DQLOCALE", 8, 0x1u, 0u, 0, 4u, 0, {141, 142}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1050u, 0},  // 81
    {"DQSETUPLOC", 10, 0x1u, 0u, 0, 4u, 0, {143, 144}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1051u, 0},  // 82
    {"DQUOTE", 6, 0x1004u, 0u, 0, 4u, 0, {145, 146}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1052u, 0},  // 83
    {"DSNFERR", 7, 0x4u, 0u, 0, 4u, 0, {147, 148}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1053u, 0},  // 84
    {"DSOPTIONS", 9, 0x1u, 0u, 0, 4u, 0, {149, 150}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1054u, 0},  // 85
    {"DTRESET", 7, 0x4u, 0u, 0, 4u, 0, {151, 152}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1055u, 0},  // 86
    {"DUPLEX", 6, 0x4u, 0u, 0, 4u, 0, {153, 154}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1056u, 0},  // 87
    {"ECHOAUTO", 8, 0x4u, 0u, 0, 4u, 0, {155, 156}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1057u, 0},  // 88
    {"EMAILAUTHPROTOCOL", 17, 0x1u, 0u, 0, 4u, 0, {157, 158}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1058u, 0},  // 89
    {"EMAILHOST", 9, 0x1u, 0u, 0, 4u, 0, {159, 160}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1059u, 0},  // 90
    {"EMAILID", 7, 0x1u, 0u, 0, 4u, 0, {161, 162}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x105Au, 0},  // 91
    {"EMAILPORT", 9, 0x2u, 0u, 0, 4u, 0, {163, 164}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x105Bu, 0},  // 92
    {"EMAILPW", 7, 0x40001u, 0u, 0, 4u, 0, {165, 166}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x105Cu, 0},  // 93
    {"ENGINE", 6, 0x1u, 0u, 0, 4u, 0, {167, 168}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x105Du, 0},  // 94
    {"ERASE", 5, 0x4u, 0u, 0, 4u, 0, {169, 170}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x105Eu, 0},  // 95
    {"ERRABEND", 8, 0x14u, 98u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x105Fu, 0},  // 96
    {"ERROR", 5, 0x12u, 101u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1060u, 0},  // 97
    {"ERRORABEND", 10, 0x4u, 0u, 0, 4u, 0, {171, 172}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1061u, 0},  // 98
    {"ERRORBYABEND", 12, 0x14u, 98u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1062u, 0},  // 99
    {"ERRORCHECK", 10, 0x1u, 0u, 0, 4u, 0, {173, 174}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1063u, 0},  // 100
    {"ERRORS", 6, 0x2u, 0u, 0, 4u, 0, {175, 176}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1064u, 0},  // 101
    {"EXECWORK", 8, 0x4u, 0u, 0, 4u, 0, {177, 178}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1065u, 0},  // 102
    {"EXECZYNUSER", 11, 0x11u, 355u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1066u, 0},  // 103
    {"EXPLORER", 8, 0x4u, 0u, 0, 4u, 0, {179, 180}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1067u, 0},  // 104
    {"EXTPROC", 7, 0x1u, 0u, 0, 4u, 0, {181, 182}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1068u, 0},  // 105
    {"FIRSTOBS", 8, 0x8u, 0u, 0, 4u, 0, {183, 184}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1069u, 0},  // 106
    {"FMTERR", 6, 0x4u, 0u, 0, 4u, 0, {185, 186}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Au, 0},  // 107
    {"FMTSEARCH", 9, 0x1u, 0u, 0, 4u, 0, {187, 188}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Bu, 0},  // 108
    {"FONTSLOC", 8, 0x1u, 0u, 0, 4u, 0, {189, 190}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Cu, 0},  // 109
    {"FORMATLOG", 9, 0x4u, 0u, 0, 4u, 0, {191, 192}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Du, 0},  // 110
    {"FORMCHAR", 8, 0x1u, 0u, 0, 4u, 0, {193, 194}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Eu, 0},  // 111
    {"FORMDLIM", 8, 0x1u, 0u, 0, 4u, 0, {195, 196}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x106Fu, 0},  // 112
    {"FORMS", 5, 0x1u, 0u, 0, 4u, 0, {197, 198}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1070u, 0},  // 113
    {"FRMCHAR", 7, 0x11u, 111u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1071u, 0},  // 114
    {"FRMDLIM", 7, 0x11u, 112u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1072u, 0},  // 115
    {"FRMS", 4, 0x11u, 113u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1073u, 0},  // 116
    {"FS", 2, 0x11u, 108u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1074u, 0},  // 117
    {"GENERIC", 7, 0x4u, 0u, 0, 4u, 0, {199, 200}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1075u, 0},  // 118
    {"GENERIC2", 8, 0x4u, 0u, 0, 4u, 0, {201, 202}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1076u, 0},  // 119
    {"GISMAPS", 7, 0x1u, 0u, 0, 4u, 0, {203, 204}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1077u, 0},  // 120
    {"GN2", 3, 0x14u, 119u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1078u, 0},  // 121
    {"GRAPH", 5, 0x4u, 0u, 0, 4u, 0, {205, 206}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1079u, 0},  // 122
    {"GWINDOW", 7, 0x4u, 0u, 0, 4u, 0, {207, 208}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Au, 0},  // 123
    {"HELPENCMD", 9, 0x4u, 0u, 0, 4u, 0, {209, 210}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Bu, 0},  // 124
    {"HELPENV", 7, 0x1001u, 0u, 0, 4u, 0, {211, 212}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Cu, 0},  // 125
    {"HELPINDEX", 9, 0x1u, 0u, 0, 4u, 0, {213, 214}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Du, 0},  // 126
    {"HELPTOC", 7, 0x1u, 0u, 0, 4u, 0, {215, 216}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Eu, 0},  // 127
    {"HOSTLAYERSIX", 12, 0x4u, 0u, 0, 4u, 0, {217, 218}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x107Fu, 0},  // 128
    {"IBFN", 4, 0x12u, 130u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1080u, 0},  // 129
    {"IBUFNO", 6, 0x2u, 0u, 0, 4u, 0, {219, 220}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1081u, 0},  // 130
    {"IBUFSIZE", 8, 0x2u, 0u, 0, 4u, 0, {221, 222}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1082u, 0},  // 131
    {"IMPLMAC", 7, 0x4u, 0u, 0, 4u, 0, {223, 224}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1083u, 0},  // 132
    {"INITCMD", 7, 0x1u, 0u, 0, 4u, 0, {225, 226}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1084u, 0},  // 133
    {"INITSTMT", 8, 0x1u, 0u, 0, 4u, 0, {227, 228}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1085u, 0},  // 134
    {"INTERACTIVE", 11, 0x4u, 0u, 0, 4u, 0, {229, 230}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1086u, 0},  // 135
    {"INVALIDDATA", 11, 0x1u, 0u, 0, 4u, 0, {231, 232}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1087u, 0},  // 136
    {"IPADDRESS", 9, 0x1u, 0u, 0, 4u, 0, {233, 234}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1088u, 0},  // 137
    {"IS", 2, 0x11u, 134u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1089u, 0},  // 138
    {"IWEIGHT", 7, 0x2u, 0u, 0, 4u, 0, {235, 236}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x108Au, 0},  // 139
    {"LABEL", 5, 0x4u, 0u, 0, 4u, 0, {237, 238}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x108Bu, 0},  // 140
    {"LCKW", 4, 0x12u, 148u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x108Cu, 0},  // 141
    {"LEFTMARGIN", 10, 0x1u, 0u, 0, 4u, 0, {239, 240}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x108Du, 0},  // 142
    {"LIBCLEAR", 8, 0x4u, 0u, 0, 4u, 0, {241, 242}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x108Eu, 0},  // 143
    {"LIBMSTORE", 9, 0x14u, 194u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x108Fu, 0},  // 144
    {"LINEDEBUG", 9, 0x4u, 0u, 0, 4u, 0, {243, 244}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1090u, 0},  // 145
    {"LINESIZE", 8, 0x2u, 0u, 0, 4u, 0, {245, 246}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1091u, 0},  // 146
    {"LNOTES", 6, 0x14u, 207u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1092u, 0},  // 147
    {"LOCKWAIT", 8, 0x2u, 0u, 0, 4u, 0, {247, 248}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1093u, 0},  // 148
    {"LOGNOTE1", 8, 0x1u, 0u, 0, 4u, 0, {249, 250}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1094u, 0},  // 149
    {"LOGNOTE2", 8, 0x1u, 0u, 0, 4u, 0, {251, 252}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1095u, 0},  // 150
    {"LOGPARM", 7, 0x1u, 0u, 0, 4u, 0, {253, 254}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1096u, 0},  // 151
    {"LS", 2, 0x12u, 146u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1097u, 0},  // 152
    {"MACRO", 5, 0x4u, 0u, 0, 4u, 0, {255, 256}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1098u, 0},  // 153
    {"MACROGEN", 8, 0x4u, 0u, 0, 4u, 0, {257, 258}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1099u, 0},  // 154
    {"MAGIC", 5, 0x4u, 0u, 0, 4u, 0, {259, 260}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x109Au, 0},  // 155
    {"MAPS", 4, 0x1u, 0u, 0, 4u, 0, {261, 262}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A0u, 0},  // 156
    {"MAUTOLOCDISPLAY", 15, 0x4u, 0u, 0, 4u, 0, {263, 264}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x109Bu, 0},  // 157
    {"MAUTOSOURCE", 11, 0x4u, 0u, 0, 4u, 0, {265, 266}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x109Cu, 0},  // 158
    {"MAUTOSRC", 8, 0x14u, 158u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x109Du, 0},  // 159
    {"MAXSEGRATIO", 11, 0x8u, 0u, 0, 4u, 0, {267, 268}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x109Eu, 0},  // 160
    {"MCOMPILE", 8, 0x4u, 0u, 0, 4u, 0, {269, 270}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x109Fu, 0},  // 161
    {"MCOMPILENOTE", 12, 0x1u, 0u, 0, 4u, 0, {271, 272}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A1u, 0},  // 162
    {"MERGENOBY", 9, 0x1u, 0u, 0, 4u, 0, {273, 274}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A2u, 0},  // 163
    {"MERROR", 6, 0x4u, 0u, 0, 4u, 0, {275, 276}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A3u, 0},  // 164
    {"METAAUTORESOURCES", 17, 0x1u, 0u, 0, 4u, 0, {277, 278}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A4u, 0},  // 165
    {"METACONNECT", 11, 0x1u, 0u, 0, 4u, 0, {279, 280}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A5u, 0},  // 166
    {"METADEBUG", 9, 0x4u, 0u, 0, 4u, 0, {281, 282}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A6u, 0},  // 167
    {"METAENCRYPTALG", 14, 0x11u, 169u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A7u, 0},  // 168
    {"METAENCRYPTALGORITHM", 20, 0x1u, 0u, 0, 4u, 0, {283, 284}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A8u, 0},  // 169
    {"METAENCRYPTLEVEL", 16, 0x1u, 0u, 0, 4u, 0, {285, 286}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10A9u, 0},  // 170
    {"METAID", 6, 0x1u, 0u, 0, 4u, 0, {287, 288}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10AAu, 0},  // 171
    {"METAPASS", 8, 0x40001u, 0u, 0, 4u, 0, {289, 290}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10ABu, 0},  // 172
    {"METAPORT", 8, 0x2u, 0u, 0, 4u, 0, {291, 292}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10ACu, 0},  // 173
    {"METAPROFILE", 11, 0x1u, 0u, 0, 4u, 0, {293, 294}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10ADu, 0},  // 174
    {"METAPROTOCOL", 12, 0x1u, 0u, 0, 4u, 0, {295, 296}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10AEu, 0},  // 175
    {"METAREPOSITORY", 14, 0x1u, 0u, 0, 4u, 0, {297, 298}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10AFu, 0},  // 176
    {"METASERVER", 10, 0x1u, 0u, 0, 4u, 0, {299, 300}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B0u, 0},  // 177
    {"METASYSTEMPROFILE", 17, 0x1u, 0u, 0, 4u, 0, {301, 302}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B1u, 0},  // 178
    {"METAUSER", 8, 0x1u, 0u, 0, 4u, 0, {303, 304}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B2u, 0},  // 179
    {"MEXECNOTE", 9, 0x4u, 0u, 0, 4u, 0, {305, 306}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B3u, 0},  // 180
    {"MEXECSIZE", 9, 0x8u, 0u, 0, 4u, 0, {307, 308}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10B4u, 0},  // 181
    {"MFILE", 5, 0x4u, 0u, 0, 4u, 0, {309, 310}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B5u, 0},  // 182
    {"MGEN", 4, 0x14u, 154u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B6u, 0},  // 183
    {"MINDELIMITER", 12, 0x1u, 0u, 0, 4u, 0, {311, 312}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B7u, 0},  // 184
    {"MINPARTSIZE", 11, 0x8u, 0u, 0, 4u, 0, {313, 314}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10B8u, 0},  // 185
    {"MISSING", 7, 0x1u, 0u, 0, 4u, 0, {315, 316}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10B9u, 0},  // 186
    {"MLOGIC", 6, 0x4u, 0u, 0, 4u, 0, {317, 318}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BAu, 0},  // 187
    {"MLOGICNEST", 10, 0x4u, 0u, 0, 4u, 0, {319, 320}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BBu, 0},  // 188
    {"MPRINT", 6, 0x4u, 0u, 0, 4u, 0, {321, 322}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BCu, 0},  // 189
    {"MPRINTNEST", 10, 0x4u, 0u, 0, 4u, 0, {323, 324}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BDu, 0},  // 190
    {"MRECALL", 7, 0x4u, 0u, 0, 4u, 0, {325, 326}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BEu, 0},  // 191
    {"MSGID", 5, 0x4u, 0u, 0, 4u, 0, {327, 328}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10BFu, 0},  // 192
    {"MSGLEVEL", 8, 0x1u, 0u, 0, 4u, 0, {329, 330}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C0u, 0},  // 193
    {"MSTORED", 7, 0x4u, 0u, 0, 4u, 0, {331, 332}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C1u, 0},  // 194
    {"MSYMTABMAX", 10, 0x2u, 0u, 0, 4u, 0, {333, 334}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10C2u, 0},  // 195
    {"MTRACE", 6, 0x4u, 0u, 0, 4u, 0, {335, 336}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C3u, 0},  // 196
    {"MULTENVAPPL", 11, 0x4u, 0u, 0, 4u, 0, {337, 338}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C4u, 0},  // 197
    {"MVARSIZE", 8, 0x2u, 0u, 0, 4u, 0, {339, 340}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10C5u, 0},  // 198
    {"NETENCRALG", 10, 0x11u, 202u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C6u, 0},  // 199
    {"NETENCRKEY", 10, 0x12u, 203u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10C7u, 0},  // 200
    {"NETENCRYPT", 10, 0x4u, 0u, 0, 4u, 0, {341, 342}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C8u, 0},  // 201
    {"NETENCRYPTALGORITHM", 19, 0x1u, 0u, 0, 4u, 0, {343, 344}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10C9u, 0},  // 202
    {"NETENCRYPTKEYLEN", 16, 0x2u, 0u, 0, 4u, 0, {345, 346}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10CAu, 0},  // 203
    {"NETMAC", 6, 0x4u, 0u, 0, 4u, 0, {347, 348}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10CBu, 0},  // 204
    {"NETSCRAMBLEDLOGON", 17, 0x4u, 0u, 0, 4u, 0, {349, 350}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x115Du, 0},  // 205
    {"NEWS", 4, 0x1u, 0u, 0, 4u, 0, {351, 352}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10CCu, 0},  // 206
    {"NOTES", 5, 0x4u, 0u, 0, 4u, 0, {353, 354}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10CDu, 0},  // 207
    {"NUMBER", 6, 0x4u, 0u, 0, 4u, 0, {355, 356}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10CEu, 0},  // 208
    {"OBJECTSERVER", 12, 0x4u, 0u, 0, 4u, 0, {357, 358}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10CFu, 0},  // 209
    {"OBJECTSERVERPARMS", 17, 0x1u, 0u, 0, 4u, 0, {359, 360}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D0u, 0},  // 210
    {"OBS", 3, 0x8u, 0u, 0, 4u, 0, {361, 362}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10D1u, 0},  // 211
    {"ODSHTML", 7, 0x4u, 0u, 0, 4u, 0, {363, 364}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D2u, 0},  // 212
    {"ODSLIST", 7, 0x14u, 214u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D3u, 0},  // 213
    {"ODSLISTING", 10, 0x4u, 0u, 0, 4u, 0, {365, 366}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D4u, 0},  // 214
    {"ODSPRINTERPATH", 14, 0x11u, 228u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D5u, 0},  // 215
    {"ORIENTATION", 11, 0x1u, 0u, 0, 4u, 0, {367, 368}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D6u, 0},  // 216
    {"OVP", 3, 0x4u, 0u, 0, 4u, 0, {369, 370}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D7u, 0},  // 217
    {"PAGEBREAKINITIAL", 16, 0x4u, 0u, 0, 4u, 0, {371, 372}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10D8u, 0},  // 218
    {"PAGENO", 6, 0x2u, 0u, 0, 4u, 0, {373, 374}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10D9u, 0},  // 219
    {"PAGESIZE", 8, 0x2u, 0u, 0, 4u, 0, {375, 376}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10DAu, 0},  // 220
    {"PAGNO", 5, 0x12u, 219u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10DBu, 0},  // 221
    {"PAPERDEST", 9, 0x1u, 0u, 0, 4u, 0, {377, 378}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10DCu, 0},  // 222
    {"PAPERSIZE", 9, 0x1u, 0u, 0, 4u, 0, {379, 380}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10DDu, 0},  // 223
    {"PAPERSOURCE", 11, 0x1u, 0u, 0, 4u, 0, {381, 382}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10DEu, 0},  // 224
    {"PAPERTYPE", 9, 0x1u, 0u, 0, 4u, 0, {383, 384}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10DFu, 0},  // 225
    {"PARM", 4, 0x1u, 0u, 0, 4u, 0, {385, 386}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E0u, 0},  // 226
    {"PARMCARDS", 9, 0x1u, 0u, 0, 4u, 0, {387, 388}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E1u, 0},  // 227
    {"PRINTERPATH", 11, 0x1u, 0u, 0, 4u, 0, {389, 390}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E2u, 0},  // 228
    {"PRINTINIT", 9, 0x4u, 0u, 0, 4u, 0, {391, 392}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E3u, 0},  // 229
    {"PRINTMSGLIST", 12, 0x4u, 0u, 0, 4u, 0, {393, 394}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E4u, 0},  // 230
    {"PRMCARDS", 8, 0x11u, 227u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E5u, 0},  // 231
    {"PROBSIG", 7, 0x1004u, 0u, 0, 4u, 0, {395, 396}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E6u, 0},  // 232
    {"PROC", 4, 0x1004u, 0u, 0, 4u, 0, {397, 398}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E7u, 0},  // 233
    {"PROCESS", 7, 0x1u, 0u, 0, 4u, 0, {399, 400}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10E8u, 0},  // 234
    {"PS", 2, 0x12u, 220u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10E9u, 0},  // 235
    {"QUOTELENMAX", 11, 0x4u, 0u, 0, 4u, 0, {401, 402}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10EAu, 0},  // 236
    {"REMOTE", 6, 0x1u, 0u, 0, 4u, 0, {403, 404}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10EBu, 0},  // 237
    {"REPLACE", 7, 0x4u, 0u, 0, 4u, 0, {405, 406}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10ECu, 0},  // 238
    {"RESERVEDB1", 10, 0x4u, 0u, 0, 4u, 0, {407, 408}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10EDu, 0},  // 239
    {"RESERVEDB2", 10, 0x4u, 0u, 0, 4u, 0, {409, 410}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10EEu, 0},  // 240
    {"RESERVEDB3", 10, 0x4u, 0u, 0, 4u, 0, {411, 412}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10EFu, 0},  // 241
    {"RESERVEDC1", 10, 0x1u, 0u, 0, 4u, 0, {413, 414}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F0u, 0},  // 242
    {"RESERVEDC2", 10, 0x1u, 0u, 0, 4u, 0, {415, 416}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F1u, 0},  // 243
    {"RESERVEDC3", 10, 0x1u, 0u, 0, 4u, 0, {417, 418}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F2u, 0},  // 244
    {"RESERVEDI1", 10, 0x2u, 0u, 0, 4u, 0, {419, 420}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10F3u, 0},  // 245
    {"RESERVEDI2", 10, 0x2u, 0u, 0, 4u, 0, {421, 422}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10F4u, 0},  // 246
    {"RESERVEDI3", 10, 0x2u, 0u, 0, 4u, 0, {423, 424}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10F5u, 0},  // 247
    {"REUSE", 5, 0x1u, 0u, 0, 4u, 0, {425, 426}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F6u, 0},  // 248
    {"RIGHTMARGIN", 11, 0x1u, 0u, 0, 4u, 0, {427, 428}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F7u, 0},  // 249
    {"ROWS", 4, 0x2u, 0u, 0, 4u, 0, {429, 430}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10F8u, 0},  // 250
    {"RZYNUSER", 8, 0x11u, 355u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10F9u, 0},  // 251
    {"S", 1, 0x2u, 0u, 0, 4u, 0, {431, 432}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10FAu, 0},  // 252
    {"S2", 2, 0x2u, 0u, 0, 4u, 0, {433, 434}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10FBu, 0},  // 253
    {"SAMPLOC", 7, 0x1001u, 0u, 0, 4u, 0, {435, 436}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1100u, 0},  // 254
    {"SEQ", 3, 0x2u, 0u, 0, 4u, 0, {437, 438}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x10FCu, 0},  // 255
    {"SERROR", 6, 0x4u, 0u, 0, 4u, 0, {439, 440}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10FDu, 0},  // 256
    {"SGEN", 4, 0x14u, 283u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10FEu, 0},  // 257
    {"SIGNONWAIT", 10, 0x4u, 0u, 0, 4u, 0, {441, 442}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x10FFu, 0},  // 258
    {"SKIP", 4, 0x2u, 0u, 0, 4u, 0, {443, 444}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1102u, 0},  // 259
    {"SOLUTIONS", 9, 0x4u, 0u, 0, 4u, 0, {445, 446}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1103u, 0},  // 260
    {"SORTDUP", 7, 0x1u, 0u, 0, 4u, 0, {447, 448}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1105u, 0},  // 261
    {"SORTEQUALS", 10, 0x4u, 0u, 0, 4u, 0, {449, 450}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1106u, 0},  // 262
    {"SORTSEQ", 7, 0x1u, 0u, 0, 4u, 0, {451, 452}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1107u, 0},  // 263
    {"SORTSIZE", 8, 0x2u, 0u, 0, 4u, 0, {453, 454}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1108u, 0},  // 264
    {"SOURCE", 6, 0x4u, 0u, 0, 4u, 0, {455, 456}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1109u, 0},  // 265
    {"SOURCE2", 7, 0x4u, 0u, 0, 4u, 0, {457, 458}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x110Au, 0},  // 266
    {"SPDEINDEXSORTSIZE", 17, 0x8u, 0u, 0, 4u, 0, {459, 460}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x110Bu, 0},  // 267
    {"SPDEMAXTHREADS", 14, 0x8u, 0u, 0, 4u, 0, {461, 462}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x110Cu, 0},  // 268
    {"SPDESORTSIZE", 12, 0x8u, 0u, 0, 4u, 0, {463, 464}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x110Du, 0},  // 269
    {"SPDEUTILLOC", 11, 0x1u, 0u, 0, 4u, 0, {465, 466}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x110Eu, 0},  // 270
    {"SPDEWHEVAL", 10, 0x1u, 0u, 0, 4u, 0, {467, 468}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x110Fu, 0},  // 271
    {"SPLTHRES", 8, 0x2u, 0u, 0, 4u, 0, {469, 470}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1110u, 0},  // 272
    {"SPOOL", 5, 0x4u, 0u, 0, 4u, 0, {471, 472}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1111u, 0},  // 273
    {"SRC", 3, 0x14u, 265u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1112u, 0},  // 274
    {"SRC2", 4, 0x14u, 266u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1113u, 0},  // 275
    {"SSEQ", 4, 0x11u, 263u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1114u, 0},  // 276
    {"SSIZE", 5, 0x12u, 264u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1115u, 0},  // 277
    {"SSLCLIENTAUTH", 13, 0x4u, 0u, 0, 4u, 0, {473, 474}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1116u, 0},  // 278
    {"SSLCRLCHECK", 11, 0x4u, 0u, 0, 4u, 0, {475, 476}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1117u, 0},  // 279
    {"STARTLIB", 8, 0x4u, 0u, 0, 4u, 0, {477, 478}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1118u, 0},  // 280
    {"SUMSIZE", 7, 0x8u, 0u, 0, 4u, 0, {479, 480}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1119u, 0},  // 281
    {"SWAIT", 5, 0x14u, 258u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Au, 0},  // 282
    {"SYMBOLGEN", 9, 0x4u, 0u, 0, 4u, 0, {481, 482}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Bu, 0},  // 283
    {"SYNCHIO", 7, 0x4u, 0u, 0, 4u, 0, {483, 484}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Cu, 0},  // 284
    {"SYNTAXCHECK", 11, 0x4u, 0u, 0, 4u, 0, {485, 486}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Du, 0},  // 285
    {"SYSENGINE", 9, 0x1u, 0u, 0, 4u, 0, {487, 488}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Eu, 0},  // 286
    {"SYSPARM", 7, 0x1u, 0u, 0, 4u, 0, {489, 490}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x111Fu, 0},  // 287
    {"SYSPRINTFONT", 12, 0x1u, 0u, 0, 4u, 0, {491, 492}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1120u, 0},  // 288
    {"SYSRPUTSYNC", 11, 0x4u, 0u, 0, 4u, 0, {493, 494}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1121u, 0},  // 289
    {"TBUFSIZE", 8, 0x2u, 0u, 0, 4u, 0, {495, 496}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1122u, 0},  // 290
    {"TCPHELLOWAIT", 12, 0x42u, 0u, 0, 4u, 0, {497, 498}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 1LL, 3600LL, 30LL, nullptr, 0x115Eu, 0},  // 291
    {"TCPLOGONDELAY", 13, 0x42u, 0u, 0, 4u, 0, {499, 500}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 60000LL, 2000LL, nullptr, 0x115Fu, 0},  // 292
    {"TCPPORTFIRST", 12, 0x2u, 0u, 0, 4u, 0, {501, 502}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1123u, 0},  // 293
    {"TCPPORTLAST", 11, 0x2u, 0u, 0, 4u, 0, {503, 504}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1124u, 0},  // 294
    {"TCPSEC", 6, 0x40001u, 0u, 0, 4u, 0, {505, 506}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 256, 0LL, 0LL, 0LL, nullptr, 0x1163u, 0},  // 295
    {"TCPSENDQUEUE", 12, 0x42u, 0u, 0, 4u, 0, {507, 508}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 65536LL, 1073741824LL, 1048576LL, nullptr, 0x1160u, 0},  // 296
    {"TCPSENDSTALL", 12, 0x42u, 0u, 0, 4u, 0, {509, 510}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 1LL, 86400LL, 60LL, nullptr, 0x1161u, 0},  // 297
    {"TERMINAL", 8, 0x4u, 0u, 0, 4u, 0, {511, 512}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1125u, 0},  // 298
    {"TERMSTMT", 8, 0x1u, 0u, 0, 4u, 0, {513, 514}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1126u, 0},  // 299
    {"TESTEXEC", 8, 0x4u, 0u, 0, 4u, 0, {515, 516}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1127u, 0},  // 300
    {"TESTRESTRICT", 12, 0x4u, 0u, 0, 4u, 0, {517, 518}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1128u, 0},  // 301
    {"TEXTURELOC", 10, 0x1u, 0u, 0, 4u, 0, {519, 520}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1129u, 0},  // 302
    {"THREADS", 7, 0x4u, 0u, 0, 4u, 0, {521, 522}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x112Au, 0},  // 303
    {"TKG", 3, 0x1u, 0u, 0, 4u, 0, {523, 524}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x112Bu, 0},  // 304
    {"TKGPARM", 7, 0x1u, 0u, 0, 4u, 0, {525, 526}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x112Cu, 0},  // 305
    {"TLINESIZ", 8, 0x12u, 307u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x112Du, 0},  // 306
    {"TLINESIZE", 9, 0x2u, 0u, 0, 4u, 0, {527, 528}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x112Eu, 0},  // 307
    {"TLS", 3, 0x12u, 307u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x112Fu, 0},  // 308
    {"TOOLSMENU", 9, 0x4u, 0u, 0, 4u, 0, {529, 530}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1130u, 0},  // 309
    {"TOPMARGIN", 9, 0x1u, 0u, 0, 4u, 0, {531, 532}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1131u, 0},  // 310
    {"TPAGESIZ", 8, 0x12u, 312u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1132u, 0},  // 311
    {"TPAGESIZE", 9, 0x2u, 0u, 0, 4u, 0, {533, 534}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1133u, 0},  // 312
    {"TPS", 3, 0x12u, 312u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1134u, 0},  // 313
    {"TRAINLOC", 8, 0x1u, 0u, 0, 4u, 0, {535, 536}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1135u, 0},  // 314
    {"TRANTAB", 7, 0x1u, 0u, 0, 4u, 0, {537, 538}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1136u, 0},  // 315
    {"TUTORIALDLG", 11, 0x4u, 0u, 0, 4u, 0, {539, 540}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1137u, 0},  // 316
    {"UBFN", 4, 0x12u, 318u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1138u, 0},  // 317
    {"UBUFNO", 6, 0x2u, 0u, 0, 4u, 0, {541, 542}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1139u, 0},  // 318
    {"UBUFSIZE", 8, 0x2u, 0u, 0, 4u, 0, {543, 544}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x113Au, 0},  // 319
    {"UNIVERSALPRINT", 14, 0x4u, 0u, 0, 4u, 0, {545, 546}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x113Bu, 0},  // 320
    {"UPRINT", 6, 0x14u, 320u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x113Cu, 0},  // 321
    {"USER", 4, 0x11u, 355u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x113Du, 0},  // 322
    {"USEUPRINT", 9, 0x14u, 320u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x113Eu, 0},  // 323
    {"UTILLOC", 7, 0x1u, 0u, 0, 4u, 0, {547, 548}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x113Fu, 0},  // 324
    {"UUIDCOUNT", 9, 0x2u, 0u, 0, 4u, 0, {549, 550}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1140u, 0},  // 325
    {"UUIDGENDHOST", 12, 0x1u, 0u, 0, 4u, 0, {551, 552}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1141u, 0},  // 326
    {"V6CREATEUPDATE", 14, 0x1u, 0u, 0, 4u, 0, {553, 554}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1142u, 0},  // 327
    {"V6GUIMODE", 9, 0x4u, 0u, 0, 4u, 0, {555, 556}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1143u, 0},  // 328
    {"VALIDATION", 10, 0x1u, 0u, 0, 4u, 0, {557, 558}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1144u, 0},  // 329
    {"VALIDFMTNAME", 12, 0x1u, 0u, 0, 4u, 0, {559, 560}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1145u, 0},  // 330
    {"VALIDVARNAME", 12, 0x1u, 0u, 0, 4u, 0, {561, 562}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1146u, 0},  // 331
    {"VERSIONLONG", 11, 0x4u, 0u, 0, 4u, 0, {563, 564}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1147u, 0},  // 332
    {"VIEWMENU", 8, 0x4u, 0u, 0, 4u, 0, {565, 566}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1148u, 0},  // 333
    {"VNFERR", 6, 0x4u, 0u, 0, 4u, 0, {567, 568}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1149u, 0},  // 334
    {"VYBPARM", 7, 0x1u, 0u, 0, 4u, 0, {569, 570}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x114Au, 0},  // 335
    {"WORK", 4, 0x1u, 0u, 0, 4u, 0, {571, 572}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 4LL, "work", 0x114Bu, 0},  // 336
    {"WORKINIT", 8, 0x4u, 0u, 0, 4u, 0, {573, 574}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x114Cu, 0},  // 337
    {"WORKTERM", 8, 0x4u, 0u, 0, 4u, 0, {575, 576}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x114Du, 0},  // 338
    {"WRKTERM", 7, 0x14u, 338u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x114Eu, 0},  // 339
    {"XHL_DEF_LIB", 11, 0x1u, 0u, 0, 4u, 0, {577, 578}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x114Fu, 0},  // 340
    {"XMRLMEM", 7, 0x8u, 0u, 0, 4u, 0, {579, 580}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1150u, 0},  // 341
    {"XO_LAST_LIB", 11, 0x1u, 0u, 0, 4u, 0, {581, 582}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1151u, 0},  // 342
    {"XO_LAST_MACMEM", 14, 0x1u, 0u, 0, 4u, 0, {583, 584}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1152u, 0},  // 343
    {"XO_LAST_MACRO", 13, 0x1u, 0u, 0, 4u, 0, {585, 586}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1153u, 0},  // 344
    {"XO_LAST_MEM", 11, 0x1u, 0u, 0, 4u, 0, {587, 588}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1154u, 0},  // 345
    {"XUSUBMWT", 8, 0x4u, 0u, 0, 4u, 0, {589, 590}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1155u, 0},  // 346
    {"YEARCUTOFF", 10, 0x2u, 0u, 0, 4u, 0, {591, 592}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 9007199254740992LL, 0LL, nullptr, 0x1156u, 0},  // 347
    {"ZYNAUTOS", 8, 0x1u, 0u, 0, 4u, 0, {593, 594}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 8LL, "ZYNAUTOS", 0x1101u, 0},  // 348
    {"ZYNCMD", 6, 0x1u, 0u, 0, 4u, 0, {595, 596}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1157u, 0},  // 349
    {"ZYNCORVA", 8, 0x1u, 0u, 0, 4u, 0, {597, 598}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1164u, 0},  // 350
    {"ZYNFRSCR", 8, 0x1u, 0u, 0, 4u, 0, {599, 600}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1158u, 0},  // 351
    {"ZYNHELP", 7, 0x1u, 0u, 0, 4u, 0, {601, 602}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 7LL, "ZYNHELP", 0x1104u, 0},  // 352
    {"ZYNMSTORE", 9, 0x14u, 194u, 0, 4u, 0, {0, 0}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x1159u, 0},  // 353
    {"ZYNSCRIPT", 9, 0x1u, 0u, 0, 4u, 0, {603, 604}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 0LL, nullptr, 0x115Au, 0},  // 354
    {"ZYNUSER", 7, 0x1u, 0u, 0, 4u, 0, {605, 606}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 7LL, "zynuser", 0x115Bu, 0},  // 355
    {"_LAST_", 6, 0x1u, 0u, 0, 4u, 0, {607, 608}, 0, 0, nullptr, {"ZYNCORVA", nullptr, nullptr, nullptr}, 0, 0LL, 0LL, 6LL, "_NULL_", 0x115Cu, 0},  // 356
};

extern "C" const uint32_t cor_f2vtable[363] = {
    0x1000u, 0x1001u, 0x1002u, 0x1003u, 0x1004u, 0x1006u, 0x1007u, 0x1008u,
    0x1009u, 0x100Au, 0x100Bu, 0x100Cu, 0x100Du, 0x100Eu, 0x100Fu, 0x1010u,
    0x1011u, 0x1012u, 0x1013u, 0x1014u, 0x1015u, 0x1016u, 0x1017u, 0x1018u,
    0x1019u, 0x101Au, 0x101Bu, 0x101Cu, 0x101Du, 0x101Eu, 0x101Fu, 0x1020u,
    0x1021u, 0x1022u, 0x1023u, 0x1024u, 0x1025u, 0x1026u, 0x1027u, 0x1028u,
    0x1029u, 0x102Au, 0x102Bu, 0x102Cu, 0x102Du, 0x102Eu, 0x102Fu, 0x1030u,
    0x1031u, 0x1032u, 0x1033u, 0x1034u, 0x1035u, 0x1036u, 0x1037u, 0x1038u,
    0x1039u, 0x103Au, 0x103Bu, 0x103Cu, 0x103Du, 0x103Eu, 0x103Fu, 0x1040u,
    0x1041u, 0x1042u, 0x1043u, 0x1044u, 0x1045u, 0x1046u, 0x1047u, 0x1048u,
    0x1049u, 0x104Au, 0x104Bu, 0x104Cu, 0x104Du, 0x104Eu, 0x104Fu, 0x1050u,
    0x1051u, 0x1052u, 0x1053u, 0x1054u, 0x1055u, 0x1056u, 0x1057u, 0x1058u,
    0x1059u, 0x105Au, 0x105Bu, 0x105Cu, 0x105Du, 0x105Eu, 0x105Fu, 0x1060u,
    0x1061u, 0x1062u, 0x1063u, 0x1064u, 0x1065u, 0x1066u, 0x1067u, 0x1068u,
    0x1069u, 0x106Au, 0x106Bu, 0x106Cu, 0x106Du, 0x106Eu, 0x106Fu, 0x1070u,
    0x1071u, 0x1072u, 0x1073u, 0x1074u, 0x1075u, 0x1076u, 0x1077u, 0x1078u,
    0x1079u, 0x107Au, 0x107Bu, 0x107Cu, 0x107Du, 0x107Eu, 0x107Fu, 0x1080u,
    0x1081u, 0x1082u, 0x1083u, 0x1084u, 0x1085u, 0x1086u, 0x1087u, 0x1088u,
    0x1089u, 0x108Au, 0x108Bu, 0x108Cu, 0x108Du, 0x108Eu, 0x108Fu, 0x1090u,
    0x1091u, 0x1092u, 0x1093u, 0x1094u, 0x1095u, 0x1096u, 0x1097u, 0x1098u,
    0x1099u, 0x109Au, 0x109Bu, 0x109Du, 0x109Eu, 0x109Fu, 0x10A0u, 0x10A1u,
    0x109Cu, 0x10A2u, 0x10A3u, 0x10A4u, 0x10A5u, 0x10A6u, 0x10A7u, 0x10A8u,
    0x10A9u, 0x10AAu, 0x10ABu, 0x10ACu, 0x10ADu, 0x10AEu, 0x10AFu, 0x10B0u,
    0x10B1u, 0x10B2u, 0x10B3u, 0x10B4u, 0x10B5u, 0x10B6u, 0x10B7u, 0x10B8u,
    0x10B9u, 0x10BAu, 0x10BBu, 0x10BCu, 0x10BDu, 0x10BEu, 0x10BFu, 0x10C0u,
    0x10C1u, 0x10C2u, 0x10C3u, 0x10C4u, 0x10C5u, 0x10C6u, 0x10C7u, 0x10C8u,
    0x10C9u, 0x10CAu, 0x10CBu, 0x10CCu, 0x10CEu, 0x10CFu, 0x10D0u, 0x10D1u,
    0x10D2u, 0x10D3u, 0x10D4u, 0x10D5u, 0x10D6u, 0x10D7u, 0x10D8u, 0x10D9u,
    0x10DAu, 0x10DBu, 0x10DCu, 0x10DDu, 0x10DEu, 0x10DFu, 0x10E0u, 0x10E1u,
    0x10E2u, 0x10E3u, 0x10E4u, 0x10E5u, 0x10E6u, 0x10E7u, 0x10E8u, 0x10E9u,
    0x10EAu, 0x10EBu, 0x10ECu, 0x10EDu, 0x10EEu, 0x10EFu, 0x10F0u, 0x10F1u,
    0x10F2u, 0x10F3u, 0x10F4u, 0x10F5u, 0x10F6u, 0x10F7u, 0x10F8u, 0x10F9u,
    0x10FAu, 0x10FBu, 0x10FCu, 0x10FDu, 0x10FFu, 0x1100u, 0x1101u, 0x1102u,
    0x10FEu, 0x115Cu, 0x1103u, 0x1104u, 0x1160u, 0x1105u, 0x1106u, 0x1107u,
    0x1108u, 0x1109u, 0x110Au, 0x110Bu, 0x110Cu, 0x110Du, 0x110Eu, 0x110Fu,
    0x1110u, 0x1111u, 0x1112u, 0x1113u, 0x1114u, 0x1115u, 0x1116u, 0x1117u,
    0x1118u, 0x1119u, 0x111Au, 0x111Bu, 0x111Cu, 0x111Du, 0x111Eu, 0x111Fu,
    0x1120u, 0x1121u, 0x1122u, 0x1125u, 0x1126u, 0x112Au, 0x112Bu, 0x112Cu,
    0x112Du, 0x112Eu, 0x112Fu, 0x1130u, 0x1131u, 0x1132u, 0x1133u, 0x1134u,
    0x1135u, 0x1136u, 0x1137u, 0x1138u, 0x1139u, 0x113Au, 0x113Bu, 0x113Cu,
    0x113Du, 0x113Eu, 0x113Fu, 0x1140u, 0x1141u, 0x1142u, 0x1143u, 0x1144u,
    0x1145u, 0x1146u, 0x1147u, 0x1148u, 0x1149u, 0x114Au, 0x114Bu, 0x114Cu,
    0x114Du, 0x114Eu, 0x114Fu, 0x1150u, 0x1151u, 0x1152u, 0x1153u, 0x1154u,
    0x1155u, 0x1156u, 0x1157u, 0x1158u, 0x1159u, 0x115Au, 0x115Bu, 0x115Du,
    0x115Fu, 0x1161u, 0x1162u, 0x1163u, 0x1164u, 0x10CDu, 0x1123u, 0x1124u,
    0x1128u, 0x1129u, 0x1005u, 0x1127u, 0x115Eu, 0x0000u, 0x0000u, 0x0000u,
    0x0000u, 0x0000u, 0x0000u,
};

extern "C" const char *const vyr_defaults[3] = {
    "-STIMER ON -TERMINAL",
    "-NOBOOTSTRAP -NODMSBATCH -NOMSGCASE -MSGOPEN -XCMD",
    "",
};

extern "C" const XtOptionDesc zynOptionTable[24] = {
    {"+rv", "*reverseVideo", 0, "off"},
    {"+synchronous", "*synchronous", 0, "off"},
    {"-background", "*background", 3, nullptr},
    {"-bd", "*borderColor", 3, nullptr},
    {"-bg", "*background", 3, nullptr},
    {"-bordercolor", "*borderColor", 3, nullptr},
    {"-borderwidth", ".borderWidth", 3, nullptr},
    {"-bw", ".borderWidth", 3, nullptr},
    {"-display", ".display", 3, nullptr},
    {"-fg", "*foreground", 3, nullptr},
    {"-fn", "*font", 3, nullptr},
    {"-font", "*font", 3, nullptr},
    {"-foreground", "*foreground", 3, nullptr},
    {"-geometry", ".geometry", 3, nullptr},
    {"-iconic", ".iconic", 0, "on"},
    {"-name", ".name", 3, nullptr},
    {"-reverse", "*reverseVideo", 0, "on"},
    {"-rv", "*reverseVideo", 0, "on"},
    {"-selectiontimeout", ".selectionTimeout", 3, nullptr},
    {"-synchronous", "*synchronous", 0, "on"},
    {"-title", ".title", 3, nullptr},
    {"-xnllanguage", ".xnlLanguage", 3, nullptr},
    {"-xrm", nullptr, 4, nullptr},
    {"-xtsessionid", ".sessionID", 3, nullptr},
};
