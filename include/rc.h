// Return codes: the one form every code of the system takes.
//
// A return code is a 32-bit value: 0 is success, values without bit 31 are
// warnings and notes, bit 31 marks an error. Bits 11-21 hold the message set
// and bits 0-10 the message number; codes are compared under RC_MASK, which
// ignores bits 22-30.
//
// Every code is named once, in the header of its message set
// (include/rc_<area>.h), as
//     constexpr rc_t NAME = rc_code(0x80000803u, 1, 3);
// The value is written out so that it can be found by what a log shows; the
// set and number beside it are checked against it when the header compiles.
// Product code uses the names, never the values.
#pragma once
#include <cstdint>

using rc_t = int32_t;

constexpr uint32_t RC_MASK = 0x803FFFFFu;
constexpr uint32_t RC_ERROR_BIT = 0x80000000u;

constexpr uint32_t rc_set(rc_t code) { return (static_cast<uint32_t>(code) >> 11) & 0x7FFu; }
constexpr uint32_t rc_number(rc_t code) { return static_cast<uint32_t>(code) & 0x7FFu; }
constexpr bool rc_is_error(rc_t code) { return code < 0; }
constexpr bool rc_same(rc_t a, rc_t b) { return ((static_cast<uint32_t>(a) ^ static_cast<uint32_t>(b)) & RC_MASK) == 0; }

namespace zyn::rc_detail {
// Not constexpr on purpose: reaching it in rc_code stops the compilation.
void code_does_not_match_its_set_and_number();
}  // namespace zyn::rc_detail

// A code from its written value, checked against its message set and number.
consteval rc_t rc_code(uint32_t bits, uint32_t set, uint32_t number) {
  if (set > 0x7FFu || number > 0x7FFu || ((bits >> 11) & 0x7FFu) != set || (bits & 0x7FFu) != number)
    zyn::rc_detail::code_does_not_match_its_set_and_number();
  return static_cast<rc_t>(bits);
}
