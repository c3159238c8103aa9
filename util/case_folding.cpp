// Caseless folding for the counted-string routines (see case_folding.h).
#include "case_folding.h"

#include "boot_gcb.h"
#include "util_services.h"

namespace zyn::util {
namespace {

struct AsciiUpper {
  uint8_t table[256];
  constexpr AsciiUpper() : table() {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
};
constexpr AsciiUpper kAsciiUpper;

}  // namespace

const uint8_t *upper_case_table() {
  const GCB *gcb = v_global_gcb_anchor;
  const uint8_t *table = gcb ? gcb->upcase_table : nullptr;
  if (table && table['A'] == 'A') return table;
  return kAsciiUpper.table;
}

void *double_byte_routine(int slot) {
  const GCB *gcb = v_global_gcb_anchor;
  if (!vz_double_byte_session() || !gcb->dest_table) return nullptr;
  void **vector = static_cast<void **>(gcb->dest_table[4]);
  return vector ? vector[slot] : nullptr;
}

}  // namespace zyn::util
