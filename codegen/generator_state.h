// The records code generation keeps in a stream's context while it walks
// the icode: the operand descriptor every emitter reads, the register
// cache's descriptors, the constant pool's cache slots and the queue of
// IPARM_ operands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codegen_icode.h"

extern "C" {

// Descriptor flags.
constexpr uint16_t WGO_ALWAYS = 0x1;
constexpr uint16_t WGO_POINTER = 0x2;    // the operand is a pointer to the value
constexpr uint16_t WGO_LITERAL = 0x4;
constexpr uint16_t WGO_LITERAL_ADDRESS = 0x8;
constexpr uint16_t WGO_ADDRESS = 0x10;   // the operand stands for its own address
constexpr uint16_t WGO_NO_MISSING = 0x20;
constexpr uint16_t WGO_FIXED = 0x40;
constexpr uint16_t WGO_VARYING = 0x80;
constexpr uint16_t WGO_STAR = 0x100;
constexpr uint16_t WGO_KNOWN = 0xE00;    // the value is known now and stands in `constant`

// How an operand is reached.
enum WgAccess : int32_t {
  WGA_CONSTANT = 0,   // a literal or a value known now: no storage
  WGA_ABSOLUTE = 1,   // at `address`
  WGA_INDIRECT = 2,   // at the address the pointer `secondary` describes holds
  WGA_BASED = 3,      // at `base_register` + `address`
  WGA_REGISTER = 4,   // the value is in register `object`
  WGA_REGISTER_ADDRESS = 5,  // register `object` holds the operand's address
};

// The descriptor of one operand of the instruction being generated.
struct WgOperand {
  uint64_t value;       // as given: literal, literal address, tagged address, or a register number
  int32_t last_use;     // in the register cache: the instruction that last found it (else 0)
  uint16_t type;        // WgType the operand is used in
  uint16_t flags;       // WGO_*
  int32_t access;       // WgAccess
  int32_t reserved20;
  WgOperand *secondary; // access 2: the pointer's descriptor
  uint64_t work;        // 0
  uint64_t address;     // access 1: absolute address; 3: offset from the base register; literal: the value
  uint64_t object;      // absolute address of the storage; access 4 and 5: the register number
  uint64_t constant;    // the value when it is known now
  uint64_t spare;       // cleared when a register forgets its content
  int32_t work2;        // 0
  int32_t base_register;  // access 3, else -1
  int32_t work3;        // 0
  int32_t reserved84;
};
static_assert(offsetof(WgOperand, type) == 12 && offsetof(WgOperand, access) == 16 &&
              offsetof(WgOperand, secondary) == 24 && offsetof(WgOperand, address) == 40 &&
              offsetof(WgOperand, constant) == 56 && offsetof(WgOperand, base_register) == 76 &&
              sizeof(WgOperand) == 88);

// What the register cache knows of one register.
constexpr int32_t WGR_VALID = 0x1;         // `content` is what the register holds
constexpr int32_t WGR_NEVER_RECORD = 0x2;  // nothing is ever recorded for it
struct WgRegister {
  int32_t flags;
  int32_t lock;         // uses the current instruction holds
  WgOperand content;
  WgOperand index;      // copy of the content's index descriptor
};

constexpr int kWgRegisters = 30;
constexpr int kWgPoolCacheSlots = 20;
constexpr int kWgSecondaries = 9;
constexpr int kWgQueueSlots = 2;

// A constant of the pool the generator remembers.
struct WgPoolSlot {
  uint64_t constant;
  const uint8_t *last_use;  // code address of its last use
  int32_t index;            // its pool entry
  int32_t reserved20;
};

// An IPARM_ waiting for the operation that takes it.
struct WgQueuedOperands {
  Icode instruction;
  WgOperand a, b, r;
};

}  // extern "C"
