// The per-operation tables that drive code generation: `iinfo` (emitter,
// operand count, row flags), `opname` (the names listings print) and
// `icsizet` (the most bytes of code one operation can take, handed to the
// client to estimate a stream's size).
#pragma once
#include <cstdint>

#include "codegen_icode.h"
#include "emitters.h"

extern "C" {

// Row flags of `iinfo`.
constexpr uint64_t IINFO_R_TYPE = 0xFFF;          // non-zero: the type of R (overrides the instruction's)
constexpr uint64_t IINFO_R_FIXED = 0x1000;        // R's default string form is fixed (else varying)
constexpr uint64_t IINFO_CLEAR_CACHE = 0x4000;    // the register cache is cleared after the operation
constexpr uint64_t IINFO_A_LITERAL = 0x40000;     // A is always a literal (sets WGALIT)
constexpr uint64_t IINFO_A_PTR = 0x100000;        // A is of type ptr
constexpr uint64_t IINFO_B_LONG = 0x200000;       // B is of type long; a zero B becomes a literal
constexpr uint64_t IINFO_R_LITERAL = 0x400000;    // R is always a literal (sets WGRLIT)
constexpr uint64_t IINFO_NO_MARKER = 0x1000000;   // no profiling or counting call before it

// Operand counts: which of B, A and R the operation has.
constexpr uint8_t IINFO_NO_OPERANDS = 0, IINFO_R = 4, IINFO_A_R = 8, IINFO_B_A_R = 12;

// One row per operation code. The emitter is null only for IPARM_, whose
// operands are queued for the next operation instead.
struct IcodeOperation {
  WgEmitter emit;
  uint8_t operands;  // IINFO_NO_OPERANDS, IINFO_R, IINFO_A_R or IINFO_B_A_R
  uint8_t reserved9[7];
  uint64_t flags;    // IINFO_* bits
};
static_assert(sizeof(IcodeOperation) == 24);

extern const IcodeOperation iinfo[kIcodeOperations];

// Each name as a 10-character text with a leading blank (" ADD_     ").
constexpr int kOpnameLength = 10;
extern const char opname[kIcodeOperations][kOpnameLength + 1];

// Bytes of code by operation and by type: column n for the type code 2^n.
constexpr int kIcodeTypeColumns = 11;
extern const uint16_t icsizet[kIcodeOperations][kIcodeTypeColumns];

}  // extern "C"
