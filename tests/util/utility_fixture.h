// A global control block with the utility block, its five table areas, the
// extension block and the supervisor block, published for the length of a
// test and withdrawn after it.
#pragma once
#include <cstring>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "util_services.h"

namespace utiltest {

struct UtilityGcb {
  GCB gcb{};
  VZ_GCB vz{};
  ExtensionBlock extensions{};
  VAGC vagc{};
  uint8_t tables[kByteTables][256]{};
  GCB *saved = nullptr;

  UtilityGcb() {
    for (int i = 0; i < kByteTables; ++i) vz.byte_tables[i] = tables[i];
    gcb.vz_gcb = &vz;
    gcb.upcase_table = tables[kTableUpper];
    gcb.lowcase_table = tables[kTableLower];
    gcb.class_table = tables[kTableClass];
    gcb.extension_block = &extensions;
    gcb.vagc = &vagc;
    saved = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb;
  }
  ~UtilityGcb() { v_global_gcb_anchor = saved; }
  UtilityGcb(const UtilityGcb &) = delete;
  UtilityGcb &operator=(const UtilityGcb &) = delete;

  // The tables as the first start-up step leaves them, without its other work.
  void fill_default_tables() {
    const uint8_t *d[kByteTables] = {vz_convert_transport, vz_restore_transport, vz_upshift, vz_downshift, vz_u_ctype};
    for (int i = 0; i < kByteTables; ++i) memcpy(tables[i], d[i], 256);
    gcb.missing_values = const_cast<double *>(foo);
    memcpy(vz.missing_text, ".", 2);
  }
};

// Two-byte characters start at bytes of 0x80 and above: the string
// services' character-offset routine for such a session.
inline int32_t two_byte_offset(CharScanState *scan, int64_t position) {
  if (position >= scan->length) return 0;
  int64_t start = 0, len = 0;
  while (start + len <= position) {
    start += len;
    len = scan->text[start] >= 0x80 ? 2 : 1;
  }
  return start == position ? static_cast<int32_t>(len) : 0;
}

// A double-byte (Shift_JIS) session whose string services (destination 4)
// are a vector the test fills; the character-offset slot is already set.
struct DoubleByteSessionGcb : UtilityGcb {
  void *vector[100] = {};
  void *destinations[8] = {};
  uint8_t uses[kDestinations] = {};
  DoubleByteSession session{1, kEncodingShiftJis, 0, 0};
  char names[8][8] = {{}, {}, {}, {}, {'Z', 'Y', 'N', 'P', 'I', 'R', 'D', ' '}};  // destination 4's module
  DoubleByteSessionGcb() {
    gcb.use_array = uses;  // the stubs clear the destination's use byte
    gcb.dest_names = names;
    vector[kDest4SlotWzsxoff] = reinterpret_cast<void *>(&two_byte_offset);
    destinations[4] = vector;
    gcb.dest_table = destinations;
    extensions.word[kExtensionWordDoubleByte] = &session;
  }
};

}  // namespace utiltest
