// Caseless folding for the counted-string routines (see case_folding.h).
#include "case_folding.h"

#include "base_gcb.h"
#include "neighbours.h"
#include "util_services.h"
#include "util_strings.h"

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
}  // namespace zyn::util

// The vector-call stubs of the string services' slots (the stub library):
// a call through one reaches the module's routine, or the demand loader
// while destination 4 is not loaded yet, with the call tag it needs.
extern "C" {
void wzsxlow_DEST_4_25(void);
void wzsxoff_DEST_4_35(void);
void wzsxupr_DEST_4_62(void);
void wzsxcmn_DEST_4_65(void);
void wzsxeqn_DEST_4_66(void);
void wzsxtrt_DEST_4_68(void);
void wzsxchr_DEST_4_10(void);
void wzsxce2_DEST_4_80(void);
}

namespace zyn::util {
namespace {

void *stub_of(int slot) {
  void (*stub)(void) = nullptr;
  switch (slot) {
    case kDest4SlotWzsxlow: stub = wzsxlow_DEST_4_25; break;
    case kDest4SlotWzsxoff: stub = wzsxoff_DEST_4_35; break;
    case kDest4SlotWzsxupr: stub = wzsxupr_DEST_4_62; break;
    case kDest4SlotWzsxcmn: stub = wzsxcmn_DEST_4_65; break;
    case kDest4SlotWzsxeqn: stub = wzsxeqn_DEST_4_66; break;
    case kDest4SlotWzsxtrt: stub = wzsxtrt_DEST_4_68; break;
    case kDest4SlotWzsxchr: stub = wzsxchr_DEST_4_10; break;
    case kDest4SlotWzsxce2: stub = wzsxce2_DEST_4_80; break;
    default: break;
  }
  return reinterpret_cast<void *>(stub);
}

}  // namespace

const uint8_t *upper_case_table() {
  const GCB *gcb = v_global_gcb_anchor;
  const uint8_t *table = gcb ? gcb->upcase_table : nullptr;
  if (table && table[uint8_t{'A'}] == 'A') return table;
  return kAsciiUpper.table;
}

void *double_byte_routine(int slot) {
  const GCB *gcb = v_global_gcb_anchor;
  if (!vz_double_byte_session() || !gcb->dest_table || !gcb->dest_table[kStringServicesDestination]) return nullptr;
  // The session turns double-byte when the start-up configuration ends;
  // its string services are named for their destination a few steps later.
  // Until then the single-byte routines serve.
  if (!gcb->dest_names || !gcb->dest_names[kStringServicesDestination][0]) return nullptr;
  // A module need not fill every slot, and a call through an empty one
  // jumps to address 0: the slot is looked at in the live vector first, and
  // an empty one leaves the single-byte rule in charge. A destination not
  // loaded yet is loaded through the supervisor's hook to be looked at;
  // without the hook the stub's demand load serves (which ends the task
  // when the slot is still empty after loading).
  auto **vector = static_cast<void **>(gcb->dest_table[kStringServicesDestination]);
  if (demand_loader_vector(gcb, vector)) {
    const VzNeighbours &above = neighbours();
    if (!above.served_vector) return stub_of(slot);
    vector = above.served_vector(kStringServicesDestination);
  }
  if (!vector || !vector[slot]) return nullptr;
  return stub_of(slot);
}

}  // namespace zyn::util

int32_t vz_byte_class(const char *text, int64_t position) {
  if (!text || position < 0) return 0;
  using Classify = int32_t (*)(const char *, int64_t);
  auto classify = reinterpret_cast<Classify>(zyn::util::double_byte_routine(kDest4SlotWzsxchr));
  return classify ? classify(text, position) : 0;
}

bool vz_ebcdic_new_line(int32_t encoding) {
  using Codes = int32_t (*)(int32_t, int32_t *, int32_t *);
  auto codes = reinterpret_cast<Codes>(zyn::util::double_byte_routine(kDest4SlotWzsxce2));
  int32_t first = 0, second = 0;
  return codes && codes(encoding, &first, &second) == 0 && second == 1;
}
