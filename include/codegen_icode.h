// The intermediate instruction stream (icode) that a client of the code
// generator writes into a page-mode memory file and hands to binding: the
// 40-byte instruction record, the operation codes, the type codes, the
// operand forms and the modifier bits. Records are in the host's byte order
// (big-endian on SPARC), as the client stores them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One instruction. An operand field holds a literal value, a literal
// (segment-tagged) address, a register operand, the address field of a data
// item of the client's lists, or 0 for no operand (see the helpers below).
struct Icode {
  uint32_t operation;  // WgOperation
  int32_t type;        // one WgType: the type the operation works in
  uint64_t modifiers;  // WG* modifier bits
  uint64_t a;          // first source operand
  uint64_t b;          // second source operand
  uint64_t r;          // result, target label or literal argument
};
static_assert(offsetof(Icode, type) == 4 && offsetof(Icode, modifiers) == 8 && offsetof(Icode, a) == 16);
static_assert(offsetof(Icode, b) == 24 && offsetof(Icode, r) == 32 && sizeof(Icode) == 40);
constexpr int64_t kIcodeBytes = sizeof(Icode);

// Operation codes, named as the listings print them.
enum WgOperation : uint32_t {
  NOP_ = 0, HOST1_, HOST2_, HOST3_, HOST4_, HOST5_, HOST6_, HOST7_, HOST8_, HOST9_,
  SLABEL_ = 10, LABEL_, OPID_, STMTID_, SMEAR_, NUSE1, NUSE2,
  ANDB_ = 17, ORB_, XORB_, CVB_, CVS_, CVI_, CVL_, CVD_, SUM_, ADD_, SUB_, MUL_, DIV_, NEG_, MOD_, PTRDIF_,
  NUSE3 = 33, NUSE4, NUSE5, NUSE6,
  EQ_ = 37, NE_, GE_, GT_, LE_, LT_, MAX_, MIN_, MISS_, NOT_, AND_, OR_, NUSE7, NUSE8,
  FUNC_ = 51, BR_, RET_, RESET_, BF_, BT_, BEQ_, BNE_, BGE_, BGT_, BLE_, BLT_, BFM_, BTM_, BFMISS_, BTMISS_,
  BFOVFL_ = 67, BTOVFL_, LINK_, TERM_, FPSYNC_, NUSE10, NUSE11, NUSE12,
  PARM_ = 75, IPARM_, ADDR_, MOV_, MOVEGEN_, CMPGEN_, TRANS_, ALIGN_, GETFLD, SETFLD, CAT_, PAD_,
};
constexpr uint32_t kIcodeOperations = 87;
static_assert(PAD_ + 1 == kIcodeOperations && NUSE12 == 74 && BLT_ == 62);

// Type codes: one bit each.
enum WgType : int32_t {
  WG_PTR = 1,
  WG_INT = 2,
  WG_CHAR = 4,     // fixed-length string
  WG_CHARV = 8,    // varying string
  WG_VOID = 16,
  WG_DOUBLE = 32,
  WG_LABEL = 64,
  WG_AREA = 128,   // byte area
  WG_LONG = 256,
  WG_BYTE = 512,
  WG_SHORT = 1024,
};

// Modifier bits.
constexpr uint64_t WGANOMIS = 0x1;          // A needs no missing-value handling
constexpr uint64_t WGBNOMIS = 0x2;          // B needs no missing-value handling
constexpr uint64_t WGADEREF = 0x4;          // A is a pointer to the value
constexpr uint64_t WGTRUNC = 0x8;           // string comparison over the common length only
constexpr uint64_t WGNODESC = 0x10;         // a string parameter passes its bytes' address
constexpr uint64_t WGAFIXED = 0x20;         // A is a fixed-length string
constexpr uint64_t WGBFIXED = 0x40;
constexpr uint64_t WGRFIXED = 0x80;
constexpr uint64_t WGRVARY = 0x100;         // R is a varying string
constexpr uint64_t WGALIT = 0x200;          // A is a literal
constexpr uint64_t WGBLIT = 0x400;
constexpr uint64_t WGRLIT = 0x800;
constexpr uint64_t WGAADDR = 0x1000;        // A stands for the address of its item
constexpr uint64_t WGBDEREF = 0x2000;
constexpr uint64_t WGRDEREF = 0x4000;
constexpr uint64_t WGBADDR = 0x8000;
constexpr uint64_t WGRADDR = 0x10000;
constexpr uint64_t WGRSTAR = 0x40000;       // carried to R's operand descriptor only
constexpr uint64_t WGCOLL = 0x100000;       // move into collating form
constexpr uint64_t WGUPDAT = 0x200000;      // update move
constexpr uint64_t WGDECOLL = 0x400000;     // move out of collating form
constexpr uint64_t WGUNSIGNED = 0x800000;   // unsigned integers
constexpr uint64_t WGRLITA = 0x2000000;     // R is a literal address
constexpr uint64_t WGNOPROM = 0x4000000;    // carried in the format, no effect
constexpr uint64_t WGALITA = 0x8000000;     // A is a literal address
constexpr uint64_t WGDESCENDING = 0x20000000;  // descending order; for B also: B is a literal address
constexpr uint64_t WGBLITA = WGDESCENDING;

// The modifier bits handed with each operand to its operand set-up.
constexpr uint64_t WG_A_OPERAND_BITS = WGALITA | WGAADDR | WGALIT | WGAFIXED | WGADEREF | WGANOMIS;
constexpr uint64_t WG_B_OPERAND_BITS = WGBLITA | WGBADDR | WGBDEREF | WGBLIT | WGBFIXED | WGBNOMIS;
constexpr uint64_t WG_R_OPERAND_BITS = WGRLITA | WGRSTAR | WGRADDR | WGRDEREF | WGRLIT | WGRVARY | WGRFIXED;
static_assert(WG_A_OPERAND_BITS == 0x8001225 && WG_B_OPERAND_BITS == 0x2000A442 &&
              WG_R_OPERAND_BITS == 0x2054980);

// A register operand: bits 27 to 31 all ones and nothing above bit 31, the
// machine register number in the low 27 bits. A segment-tagged address of
// segment 1 and up is never one, whatever bits its offset has.
constexpr uint64_t kIcodeRegisterMark = 0xF8000000u;
constexpr bool wg_is_register_operand(uint64_t operand) {
  return (operand >> 32) == 0 && (operand & kIcodeRegisterMark) == kIcodeRegisterMark;
}
constexpr uint32_t wg_register_of(uint64_t operand) { return static_cast<uint32_t>(operand & 0x7FFFFFF); }

// A segment-tagged address: segment 0-31 in the top 5 bits, the byte offset
// in that segment in the low 59.
constexpr uint64_t wg_tagged_address(uint32_t segment, uint64_t offset) {
  return uint64_t{segment} << 59 | (offset & ((uint64_t{1} << 59) - 1));
}
constexpr uint32_t wg_segment_of(uint64_t address) { return static_cast<uint32_t>(address >> 59); }
constexpr uint64_t wg_offset_of(uint64_t address) { return address & ((uint64_t{1} << 59) - 1); }

// Size in bytes of a value of the type: 0 for strings, void, areas and any
// code that is not a type.
int32_t vgsizof(int32_t type);

}  // extern "C"
