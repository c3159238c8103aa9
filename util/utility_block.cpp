// The utility block: its start-up steps (tables, missing values, time zone
// and floating-point mode before any option is read; the host-information
// vector and the module installations once the vectors exist), its shutdown
// step, and the small host queries that copy it out.
#include <cstring>

#include "base_gcb.h"
#include "base_vagc.h"
#include "kernelhelp.h"
#include "neighbours.h"
#include "util_services.h"

extern "C" {

// Release identifiers of this build, read by position (16 and 18 bytes, no NUL).
const char kVzShortReleaseId[16] = {'9', '.', '4', '0', ' ', 'M', '8', 'P', '2', '6', '1', '2', '1', '4', ' ', ' '};
const char kVzLongReleaseId[18] = {'9', '.', '4', '0', ' ', 'M', '8', 'P', '2', '0', '2', '6', '1', '2', '1', '4', ' ', ' '};

}  // extern "C"

namespace {

constexpr char kEye[8] = {'V', 'Z', '_', 'G', 'C', 'B', ' ', ' '};
constexpr int64_t kZynkobDestination = 2;
constexpr int64_t kXlatDestination = 21;
constexpr int32_t kInstallCheckFile = 2;

VZ_GCB *current_utility_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->vz_gcb : nullptr;
}

}  // namespace

extern "C" {

int32_t vzinitbc(void) {
  GCB *g = v_global_gcb_anchor;
  VZ_GCB *vz = current_utility_block();
  if (vz) {
    const uint8_t *defaults[kByteTables] = {vz_convert_transport, vz_restore_transport, vz_upshift, vz_downshift,
                                            vz_u_ctype};
    for (int i = 0; i < kByteTables; ++i)
      if (vz->byte_tables[i]) memcpy(vz->byte_tables[i], defaults[i], 256);
    hztz(&vz->tz_offset);
  }
  if (g) g->missing_values = const_cast<double *>(foo);
  bkzfloat();
  wztxini();
  return 0;
}

int32_t vzinit(void) {
  VZ_GCB *vz = current_utility_block();
  if (!vz) return 0;
  memcpy(vz->eye, kEye, sizeof kEye);
  HostInfoVector &h = vz->host_info;
  h.maker = "SUN";
  h.machine = "SPARC";
  h.reserved_text = vz->reserved_text;
  h.os_name = "SUNOS";
  h.os_name_length = 5;
  h.platform = "SUN 64";
  h.platform_length = 6;
  h.os_release = "2.7";
  h.os_release_length = 3;
  h.process_id = vz->process_id_text;
  h.process_id_length = 0;
  h.user_name = vz->user_name_text;
  h.user_name_length = 0;
  memcpy(h.short_release, kVzShortReleaseId, sizeof h.short_release);
  memcpy(h.long_release, kVzLongReleaseId, sizeof h.long_release);
  memcpy(vz->missing_text, ".", 2);
  hzinit();
  const VzNeighbours &n = zyn::util::neighbours();
  if (!n.install_module) return 0;
  n.install_module(kZynkobDestination, "ZYNKOB  ", kInstallCheckFile);
  return n.install_module(kXlatDestination, "ZYNXLAT ", kInstallCheckFile);
}

int32_t vzterm(void) {
  wzuutrm();
  return 0;
}

int32_t wzosenc(int32_t *out, void *) {
  *out = kEncodingLatin1;
  return 0;
}

int32_t wzosinf(HostInfoVector *record) {
  VZ_GCB *vz = current_utility_block();
  if (vz && record) memcpy(record, &vz->host_info, sizeof *record);
  return 0;
}

int32_t wzosrc(int32_t type, int32_t fallback, int32_t code) {
  GCB *g = v_global_gcb_anchor;
  VAGC *a = g ? g->vagc : nullptr;
  if (!a) return 0;
  switch (type) {
    case 0:
    case 1:
    case 2:
      a->exit_code = type;
      break;
    case 3:
    case 4:
    case 5:
      a->exit_code = code ? code : type;
      break;
    case 6:
      a->exit_code = code ? code : fallback;
      break;
    default:
      break;
  }
  return 0;
}

}  // extern "C"
