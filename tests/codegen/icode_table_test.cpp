// The operation tables against the icode's operations table: every row of
// iinfo, opname and icsizet checked against a transcription of it (one
// line per row, as the table reads), the record
// layout, the type sizes and the operand helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codegen_icode.h"
#include "icode_table.h"

namespace {

// Code | Name | Operands | Row flags | Bytes | Emitter. Lists in the name,
// bytes and emitter columns go with the codes in order; "A to B" names a
// numbered run. The conversions row is given one line per operation.
const char *const kOperationTable[] = {
    "0 | NOP_ | none | no marker | 0 | vvgnop",
    "1-9 | HOST1_ to HOST9_ | none | no marker | 0 | vvghostop",
    "10, 11 | SLABEL_, LABEL_ | R | R label, clear cache, no marker | 0 | vvglabel",
    "12, 13 | OPID_, STMTID_ | R | R int, R literal, no marker | 0 | vvgopid",
    "14 | SMEAR_ | R | R int, R literal, clear cache | 184 | vvgsmear",
    "15, 16 | NUSE1, NUSE2 | R | none | 0 | vvgnotused",
    "17-19 | ANDB_, ORB_, XORB_ | B A R | none | 128, 168, 128 | vvgbitop",
    "20 | CVB_ | A R | R byte | 96 | vvgcvb",
    "21 | CVS_ | A R | R short | 104 | vvgcvs",
    "22 | CVI_ | A R | R int | 104 | vvgcvi",
    "23 | CVL_ | A R | R long | 104 | vvgcvl",
    "24 | CVD_ | A R | R double | 112 | vvgcvd",
    "25 | SUM_ | B A R | none | 256 | vvgsum",
    "26-29 | ADD_, SUB_, MUL_, DIV_ | B A R | none | 408, 296, 296, 296 | vvgoper",
    "30 | NEG_ | A R | none | 208 | vvgneg",
    "31 | MOD_ | B A R | none | 72 | vvgmod",
    "32 | PTRDIF_ | B A R | R long | 120 | vvgptrdif",
    "33-36 | NUSE3 to NUSE6 | R | none | 0 | vvgnotused",
    "37-42 | EQ_, NE_, GE_, GT_, LE_, LT_ | B A R | R int | 280 | vvgbcond",
    "43, 44 | MAX_, MIN_ | B A R | none | 312 | vvgminmax",
    "45 | MISS_ | A R | R int | 56 | vvgmiss",
    "46 | NOT_ | A R | R int | 168 | vvgnot",
    "47, 48 | AND_, OR_ | B A R | R int | 240 | vvgandor",
    "49, 50 | NUSE7, NUSE8 | R | none | 0 | vvgnotused",
    "51 | FUNC_ | A R | A ptr | 112 | vvgfunc",
    "52 | BR_ | R | R label, clear cache | 216 | vvgbranch",
    "53 | RET_ | none | clear cache | 64 | vvgret",
    "54 | RESET_ | A R | R label, A literal, clear cache | 248 | vvgreset",
    "55, 56 | BF_, BT_ | A R | R label | 320, 280 | vvgbft",
    "57-62 | BEQ_, BNE_, BGE_, BGT_, BLE_, BLT_ | B A R | R label | 416 | vvgbcond",
    "63, 64 | BFM_, BTM_ | B A R | R label | 296 | vvgbrmask",
    "65, 66 | BFMISS_, BTMISS_ | B A R | R label | 216 | vvgbmiss",
    "67, 68 | BFOVFL_, BTOVFL_ | R | R label | 192 | vvgbovfl",
    "69 | LINK_ | R | R label, clear cache | 112 | vvglink",
    "70 | TERM_ | A R | R int, clear cache | 144 | vvgterm",
    "71 | FPSYNC_ | none | none | 0 | vvgfpsync",
    "72-74 | NUSE10, NUSE11, NUSE12 | R | none | 0 | vvgnotused",
    "75 | PARM_ | R | none | 56 | vvgparm",
    "76 | IPARM_ | B A R | R long, A ptr, B long, no marker | 0 | none",
    "77 | ADDR_ | B A R | R ptr, A ptr, B long | 176 | vvgaddr",
    "78 | MOV_ | B A R | R fixed, B long | 208 | vvgmove",
    "79 | MOVEGEN_ | none | none | 240 | vvgmovegen",
    "80 | CMPGEN_ | R | R int | 256 | vvgcmpgen",
    "81 | TRANS_ | B A R | R int, A ptr | 280 | vvgtrans",
    "82 | ALIGN_ | B A R | R ptr, A ptr, B long | 152 | vvgalign",
    "83 | GETFLD | B A R | A ptr, B long | 88 | vvggetfld",
    "84 | SETFLD | B A R | R ptr, B long | 88 | vvgsetfld",
    "85 | CAT_ | B A R | none | 208 | vvgcat",
    "86 | PAD_ | R | none | 112 | vvgpad",
};

// Strips blanks only, not tabs or line ends. Text that is empty or all blanks gives "" before the
// end position is used, since both searches then answer npos.
std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(' ');
  const size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Cuts at each separator and trims every piece, so "10, 11" gives "10" and "11". An empty text
// gives no pieces at all, and a separator at the very end adds no empty last piece, because
// getline then finds nothing more to read. The row's columns and the lists inside a column both go
// through here.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, sep)) out.push_back(trim(item));
  return out;
}

// Expands the code column in the order it is written, since names and sizes are matched to codes
// by position. "10, 11" gives 10 and 11; "17-19" gives 17, 18 and 19.
std::vector<uint32_t> codes_of(const std::string &text) {
  std::vector<uint32_t> codes;
  for (const std::string &part : split(text, ',')) {
    const size_t dash = part.find('-');
    const uint32_t first = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
    // Without a dash the range is one code long. The npos test must come first: npos + 1 wraps to
    // 0, which would name the start of the text instead of a second number.
    const uint32_t last = dash == std::string::npos ? first : static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
    for (uint32_t c = first; c <= last; ++c) codes.push_back(c);
  }
  return codes;
}

// "HOST1_ to HOST9_" names the numbered run; otherwise a list.
std::vector<std::string> names_of(const std::string &text, size_t count) {
  // The blanks around "to" are part of the search, so letters inside a name cannot match.
  const size_t to = text.find(" to ");
  if (to == std::string::npos) return split(text, ',');
  const std::string first = text.substr(0, to);
  const size_t digit = first.find_first_of("0123456789");
  // For "HOST1_ to HOST9_" the stem is "HOST", the tail "_" and the run starts at 1; for "NUSE3 to
  // NUSE6" the tail is empty.
  const std::string stem = first.substr(0, digit);
  const std::string tail = first.substr(first.find_last_of("0123456789") + 1);
  const int from = std::stoi(first.substr(digit));
  std::vector<std::string> names;
  // The number of codes in the row decides where the run ends; the name after "to" is not read.
  // Nine codes give HOST1_ up to HOST9_.
  for (size_t k = 0; k < count; ++k) names.push_back(stem + std::to_string(from + static_cast<int>(k)) + tail);
  return names;
}

// Ors together the bits of every phrase in the flags column: "R int, R literal, no marker" gives 2
// | IINFO_R_LITERAL | IINFO_NO_MARKER. The result types of R are plain numbers here, so changing a
// type's constant elsewhere does not move the expected value along with it.
uint64_t flags_of(const std::string &text) {
  static const std::map<std::string, uint64_t> words = {
      {"none", 0},           {"no marker", IINFO_NO_MARKER}, {"clear cache", IINFO_CLEAR_CACHE},
      {"R literal", IINFO_R_LITERAL}, {"A literal", IINFO_A_LITERAL}, {"A ptr", IINFO_A_PTR},
      {"B long", IINFO_B_LONG}, {"R fixed", IINFO_R_FIXED}, {"R label", 64},
      {"R int", 2},          {"R byte", 512}, {"R short", 1024}, {"R long", 256},
      {"R double", 32},      {"R ptr", 1},
  };
  uint64_t flags = 0;
  for (const std::string &w : split(text, ',')) {
    const auto it = words.find(w);
    EXPECT_NE(words.end(), it) << "unknown flag words: " << w;
    // An unknown phrase has already failed the test; it adds no bits, and the end iterator is not
    // dereferenced.
    if (it != words.end()) flags |= it->second;
  }
  return flags;
}

// The expected value grows by 4 for each operand: none 0, R 4, A R 8, B A R 12. Any other wording
// records a failure and still answers 12.
uint8_t operands_of(const std::string &text) {
  if (text == "none") return 0;
  if (text == "R") return 4;
  if (text == "A R") return 8;
  EXPECT_EQ("B A R", text);
  return 12;
}

std::map<std::string, WgEmitter> emitters() {
  std::map<std::string, WgEmitter> m;
// The macro turns each name of the emitter list into both the key text and the function's address,
// so the emitter column can be looked up by spelling.
#define ZYN_NAME_EMITTER(name) m[#name] = &name;
  ZYN_ICODE_EMITTERS(ZYN_NAME_EMITTER)
#undef ZYN_NAME_EMITTER
  m["none"] = nullptr;
  return m;
}

// Parses each line into its codes and compares all three tables for every code. The ASSERTs guard
// the shape of a line and the indexing that follows, and stop the test; the EXPECTs let the
// remaining rows be reported too.
TEST(IcodeTables, EveryRowAsTheOperationsTableGivesIt) {
  const std::map<std::string, WgEmitter> by_name = emitters();
  std::vector<bool> seen(kIcodeOperations, false);
  for (const char *line : kOperationTable) {
    const std::vector<std::string> cols = split(line, '|');
    ASSERT_EQ(6u, cols.size()) << line;
    const std::vector<uint32_t> codes = codes_of(cols[0]);
    const std::vector<std::string> names = names_of(cols[1], codes.size());
    const std::vector<std::string> sizes = split(cols[4], ',');
    ASSERT_EQ(codes.size(), names.size()) << line;
    // Either one size serves the whole row, as in "280" for 37-42, or there is one for each code:
    // 17-19 with "128, 168, 128" gives code 18 the 168.
    ASSERT_TRUE(sizes.size() == 1 || sizes.size() == codes.size()) << line;
    // Checked here because at() below would throw for a name that is not in the map.
    ASSERT_EQ(1u, by_name.count(cols[5])) << line;
    for (size_t k = 0; k < codes.size(); ++k) {
      const uint32_t code = codes[k];
      // Must precede the uses of code as an index into seen, iinfo, opname and icsizet.
      ASSERT_LT(code, kIcodeOperations);
      EXPECT_FALSE(seen[code]) << code;
      seen[code] = true;
      const IcodeOperation &row = iinfo[code];
      EXPECT_EQ(by_name.at(cols[5]), row.emit) << names[k];
      EXPECT_EQ(operands_of(cols[2]), row.operands) << names[k];
      EXPECT_EQ(flags_of(cols[3]), row.flags) << names[k];
      char padded[kOpnameLength + 2];
      // A leading blank and the name padded to nine make ten characters, as in " ADD_     ". A
      // longer name is not cut to nine by this format.
      snprintf(padded, sizeof padded, " %-9s", names[k].c_str());
      EXPECT_STREQ(padded, opname[code]) << code;
      EXPECT_EQ(static_cast<size_t>(kOpnameLength), strlen(opname[code])) << code;
      const uint16_t bytes = static_cast<uint16_t>(std::stoi(sizes.size() == 1 ? sizes[0] : sizes[k]));
      // The listing has one size per operation, so every type column must hold the same number.
      for (int column = 0; column < kIcodeTypeColumns; ++column) EXPECT_EQ(bytes, icsizet[code][column]) << names[k];
    }
  }
  // With the duplicate check above, this proves that each code is listed exactly once. A new
  // operation needs its own line in kOperationTable.
  for (uint32_t code = 0; code < kIcodeOperations; ++code) EXPECT_TRUE(seen[code]) << "code " << code << " unlisted";
}

// The test above goes by number; this one indexes with the named constants, so a constant that
// moved to another code shows up here.
TEST(IcodeTables, OperationCodesAreTheListingsNames) {
  EXPECT_STREQ(" ADD_     ", opname[ADD_]);
  EXPECT_STREQ(" NUSE12   ", opname[NUSE12]);
  EXPECT_STREQ(" MOVEGEN_ ", opname[MOVEGEN_]);
  EXPECT_STREQ(" GETFLD   ", opname[GETFLD]);
  EXPECT_EQ(nullptr, iinfo[IPARM_].emit);
}

TEST(IcodeRecord, SizesOfTheTypes) {
  struct Size {
    int32_t type;
    int32_t bytes;
  };
  // Zero stands both for types without a fixed size, such as WG_CHAR and WG_AREA, and for numbers
  // that are no single listed type, negative ones included.
  for (const Size &s : {Size{WG_PTR, 8}, Size{WG_INT, 4}, Size{WG_CHAR, 0}, Size{WG_CHARV, 0}, Size{WG_VOID, 0},
                        Size{WG_DOUBLE, 8}, Size{WG_LABEL, 8}, Size{WG_AREA, 0}, Size{WG_LONG, 8}, Size{WG_BYTE, 1},
                        Size{WG_SHORT, 2}, Size{0, 0}, Size{3, 0}, Size{2048, 0}, Size{-1, 0}, Size{INT32_MIN, 0}})
    EXPECT_EQ(s.bytes, vgsizof(s.type)) << s.type;
}

// A register operand has bits 27-31 set, nothing in the upper half, and the register number in its
// low bits: 0xF8000005 is register 5.
TEST(IcodeRecord, RegisterOperandsAndTaggedAddresses) {
  EXPECT_TRUE(wg_is_register_operand(0xF8000005));
  EXPECT_EQ(5u, wg_register_of(0xF8000005));
  EXPECT_TRUE(wg_is_register_operand(0xF800001Full));
  EXPECT_EQ(31u, wg_register_of(0xF800001Full));
  // Bits above 31: a tagged address whose offset has bits 27-31 set.
  EXPECT_FALSE(wg_is_register_operand(0xFFFFFFFFF800001Full));
  // The offset alone would read as register 5; the segment tag above it must keep the address from
  // being taken for a register.
  EXPECT_FALSE(wg_is_register_operand(wg_tagged_address(1, 0xF8000005)));
  EXPECT_FALSE(wg_is_register_operand(0x78000005));  // bit 31 clear
  EXPECT_FALSE(wg_is_register_operand(0xF0000005));  // bit 27 clear
  const uint64_t a = wg_tagged_address(3, 0x1234);
  EXPECT_FALSE(wg_is_register_operand(a));
  EXPECT_EQ(3u, wg_segment_of(a));
  EXPECT_EQ(0x1234u, wg_offset_of(a));
  // The extremes of both fields: five bits of segment and 59 of offset fill the 64-bit word. An
  // offset of all ones loses its top five bits and comes back as 2^59 - 1.
  EXPECT_EQ(31u, wg_segment_of(wg_tagged_address(31, ~0ull)));
  EXPECT_EQ((uint64_t{1} << 59) - 1, wg_offset_of(wg_tagged_address(31, ~0ull)));
}

}  // namespace
