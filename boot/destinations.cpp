// The destination tables: the demand-load vector every unserved destination
// points at, installing and withdrawing vectors, and binding destinations to
// module names. The tables themselves are laid out with the global control
// block; this file keeps them consistent.
#include <cstring>

#include "boot_supervisor.h"
#include "boot_images.h"
#include "boot_trace.h"
#include "images_internal.h"
#include "rc_common.h"
#include "rc_image.h"
#include "options_services.h"
#include "util_services.h"

using namespace zyn::boot;

namespace {

// The use array the stubs mark before the task manager has a running task.
uint8_t boot_use_array[kDestinations];

// Destinations travel in the low 16 bits of a register-wide argument.
int32_t low16(int64_t destination) { return static_cast<int32_t>(destination & 0xFFFF); }

void **demand_slot0() { return gcb()->demand_load_vector + kVectorHeaderWords; }

}  // namespace

namespace zyn::boot {

bool destination_unserved(int32_t destination) { return gcb()->dest_table[destination] == demand_slot0(); }

// An unserved destination's words all lead to the demand loader, which needs
// the call tag only a stub passes: the module is loaded here instead.
void **served_vector(int32_t destination) {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->dest_table) return nullptr;
  if (destination_unserved(destination)) {
    if (!g->dest_names || g->dest_names[destination][0] == 0) return nullptr;
    vvidlod(destination, nullptr);
    if (destination_unserved(destination)) return nullptr;
  }
  return static_cast<void **>(g->dest_table[destination]);
}

// Module names are single-byte text: lower-cased through the lower-case
// table even in a double-byte session, whose string services may be the
// very module being loaded.
void lower_name(const char *name, char out[8]) {
  memcpy(out, name, 8);
  vz_lower_bytes(out, 8);
}

}  // namespace zyn::boot

extern "C" {

int32_t hiinbc(void) {
  GCB *g = gcb();
  void **dl = g->demand_load_vector;
  dl[0] = dl[1] = nullptr;
  // The area behind the 350 words is laid out with them (supervisor_area.h).
  for (int w = 2; w < kDemandLoadAreaWords; ++w) dl[w] = reinterpret_cast<void *>(&hidmand);
  for (int d = 1; d < kDestinations; ++d) g->dest_table[d] = demand_slot0();
  if (!g->use_array) {
    vi_fresh_use_array(boot_use_array);
    g->use_array = boot_use_array;
  }
  return 0;
}

int32_t viinbc(void) {
  hiinbc();
  return 0;
}

int32_t hiexprt(int64_t destination, void **vector, PIDB *image) {
  int32_t d = low16(destination);
  // Past the tables there is nothing to install into.
  if (d >= kDestinations) return RC_INTERNAL;
  pidb_table()[d] = image;
  vector[0] = vector[1] = vector[2] = nullptr;
  gcb()->dest_table[d] = vector + kVectorHeaderWords;
  return 0;
}

int32_t wideprt(int64_t destination) {
  int32_t d = low16(destination);
  if (d >= kDestinations) return 0;
  gcb()->dest_table[d] = demand_slot0();
  // A module's descriptor stays recorded, so the next call loads it again.
  if (pidb_table()[d] == own_pidb()) pidb_table()[d] = nullptr;
  return 0;
}

int32_t wiinstl(int64_t destination, const char *name, int32_t mode) {
  int32_t d = low16(destination);
  // The tables end at 521: a larger number would write past them.
  if (d >= kDestinations) return RC_INTERNAL;
  char lowered[8];
  lower_name(name, lowered);
  char *bound = gcb()->dest_names[d];
  if (memcmp(bound, lowered, 8) == 0) return 0;
  if (mode & 1) {
    const bool loaded = vvilkup(lowered) != nullptr;
    if (wifind(lowered) != 0) {
      wrmksub(1, name, uint64_t{8});
      return RC_IMAGE_NOT_FOUND;
    }
    // The module found along the path is traced once more, as installed here.
    if (VAGC *v = gcb()->vagc; !loaded && v && v->rtrace_state) {
      int32_t code = 0;
      int32_t length = 0;
      if (const char *path = hipath(lowered, &length, nullptr, LOAD_ANY_COMPONENT, &code))
        vartrct(RTRACE_REFERENCED, path, nullptr);
    }
  }
  if (bound[0] != 0 && !destination_unserved(d)) return RC_IMAGE_DEST_SERVED;
  memcpy(bound, lowered, 8);
  return 0;
}

}  // extern "C"
