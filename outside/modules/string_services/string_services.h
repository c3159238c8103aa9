// The string services of destination 4 as the two stand-ins (ZYNPIRU for
// UTF-8 sessions, ZYNPIRD for Shift_JIS and EUC-JP sessions) serve them:
// character starts, case changes of single-byte and Latin letters in place,
// and the session's case and class tables.
#pragma once
#include <cstdint>

namespace standin {

// The text form a variant understands.
struct TextForm {
  // Bytes of the character starting with `lead` (at least 1).
  int (*length)(uint8_t lead);
  // Changes the case of the character of `n` bytes at `c` in place (same length).
  void (*upper)(uint8_t *c, int n);
  void (*lower)(uint8_t *c, int n);
};

// The vector of destination 4 for a text form, installed by the entry.
int32_t install_string_services(const TextForm *(*form)(void));

}  // namespace standin
