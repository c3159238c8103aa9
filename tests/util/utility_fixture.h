// A global control block with the utility block, its five table areas, the
// extension block and the supervisor block, published for the length of a
// test and withdrawn after it.
#pragma once
#include <cstring>

#include "boot_gcb.h"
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

}  // namespace utiltest
