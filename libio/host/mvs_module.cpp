// The data-library module: libraries assigned with MVSDATALIB=DIRECTIFS are
// served by the outside module ZYNGRAF, whose entry fills row 4 of the
// device vector. It is loaded once for the main task and stays loaded; each
// assignment counts a use in the host state. The module's entry is handed
// the disk row as its second argument.
#include "base_gcb.h"
#include "libio_host.h"
#include "libio_services.h"
#include "rc_image.h"
#include "rc_libio.h"

// The image manager's loader and entry lookup, through their vector stubs:
// library I/O sits below the image manager.
extern "C" int32_t wiloadv_DEST_0_85(void **use, const char *name, int64_t reserved3, int32_t type,
                                     int64_t flags, void *owner);
extern "C" int32_t viidb2g_DEST_0_81(void *use, int32_t (**entry)(void *, void *));

namespace {

constexpr char kModuleName[9] = "ZYNGRAF ";
constexpr int32_t kModuleType = 1;
constexpr int64_t kLoadFlags = 0x100;

void *main_task() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? g->task_block->main_task : nullptr;
}

}  // namespace

namespace zyn::libio {

int32_t load_mvs_module(HcDeviceRow *row, const char name[8]) {
  hc_state *s = hc_host_state();
  if (!s || !row || !name) return RC_LIB_NOT_A_DIRECTORY;
  // Loaded before: the row is as its entry left it.
  if (s->mvs_state > 0) {
    ++s->mvs_state;
    return 0;
  }
  void *use = nullptr;
  const int32_t loaded = wiloadv_DEST_0_85(&use, name, 0, kModuleType, kLoadFlags, main_task());
  if (loaded != 0 || !use) return rc_same(loaded, RC_IMAGE_NOT_FOUND) ? loaded : RC_LIB_NOT_A_DIRECTORY;
  int32_t (*entry)(void *, void *) = nullptr;
  // The entry gets the disk row beside its own: the module serves its
  // member files through the disk routines without linking library I/O.
  if (viidb2g_DEST_0_81(use, &entry) != 0 || !entry || entry(row, &hc_vector[HC_DEVICE_DISK]) != 0)
    return RC_LIB_NOT_A_DIRECTORY;
  row->change_omode = hc_disk_change_omode;
  row->change_owner = hc_disk_change_owner;
  // The use is counted only once the row is filled, so a failed start
  // leaves the next assignment to try again rather than trust an empty
  // row. Another task may have finished a load while this one waited in
  // the loader: its count stands and this use joins it.
  s->mvs_state = s->mvs_state > 0 ? s->mvs_state + 1 : 1;
  return 0;
}

}  // namespace zyn::libio

extern "C" int32_t hc_mvs_load_module(HcDeviceRow *row) { return zyn::libio::load_mvs_module(row, kModuleName); }
