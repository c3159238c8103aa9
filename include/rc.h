// Return codes shared across the supervisor and its modules.
//
// A return code is a 32-bit value: 0 is success, values without bit 31 are
// warnings and notes, bit 31 marks an error. Bits 11-21 hold the message set
// and bits 0-10 the message number; codes are compared under kRcMask.
#pragma once
#include <cstdint>

namespace zyn {

using rc_t = int32_t;

constexpr rc_t rc(uint32_t bits) { return static_cast<rc_t>(bits); }

constexpr uint32_t kRcMask = 0x803FFFFFu;
constexpr uint32_t rc_set(rc_t code) { return (static_cast<uint32_t>(code) >> 11) & 0x7FFu; }
constexpr uint32_t rc_number(rc_t code) { return static_cast<uint32_t>(code) & 0x7FFu; }
constexpr bool rc_is_error(rc_t code) { return code < 0; }

// Memory.
constexpr rc_t RC_NOMEM = rc(0x80000803u);  // no storage
// Supervisor start-up (message set 14).
constexpr rc_t RC_START_NOMEM = rc(0x80007001u);    // 14/1  UNABLE TO OBTAIN MEMORY
constexpr rc_t RC_START_MSGFILE = rc(0x80007019u);  // 14/25 UNABLE TO OPEN/READ MESSAGE FILE
// Image manager.
constexpr rc_t RC_IMAGE_NOT_FOUND = rc(0x80002802u);

static_assert(rc_set(RC_START_NOMEM) == 14 && rc_number(RC_START_NOMEM) == 1);
static_assert(rc_set(RC_START_MSGFILE) == 14 && rc_number(RC_START_MSGFILE) == 25);

}  // namespace zyn
