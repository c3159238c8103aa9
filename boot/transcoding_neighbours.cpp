// What the encoding services of the utility layer reach above it: task pools,
// the table-loader semaphore, option values and the transcoding module of
// destination 21.
#include <cstring>

#include "boot_gcb.h"
#include "boot_images.h"
#include "images_internal.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "supervisor_area.h"
#include "tasks_sem.h"
#include "tasks_tcb.h"
#include "util_transcoding.h"

namespace {

constexpr int32_t kXlatDestination = 21;
constexpr int kSlotConvert = 14;
// The main image hangs its TRANTAB catalog vector in this message-vector word.
constexpr int kCatalogVectorWord = 55;

TCB *main_tcb() {
  GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? static_cast<TCB *>(g->task_block->main_tcb) : nullptr;
}

MemoryPool *owner_pool(void *owner) {
  TCB *t = owner ? static_cast<TCB *>(owner) : main_tcb();
  return t ? t->task_pool : nullptr;
}

// The module's vector, loading the module on first use as a call through its
// stubs would. An unserved destination's words all lead to the demand
// loader, which needs the call tag only a stub passes: never call them here.
void **xlat_vector() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->dest_table) return nullptr;
  if (zyn::boot::destination_unserved(kXlatDestination)) {
    if (g->dest_names[kXlatDestination][0] == 0) return nullptr;  // no module named for it
    vvidlod(kXlatDestination, nullptr);
    if (zyn::boot::destination_unserved(kXlatDestination)) return nullptr;
  }
  return static_cast<void **>(g->dest_table[kXlatDestination]);
}

void **catalog_vector() {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? static_cast<void **>(mv->slot[kCatalogVectorWord]) : nullptr;
}

int32_t option_source(const char *name, uint32_t *source) {
  char *value = nullptr;
  int32_t length = 0;
  const int32_t rc = wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &value, &length, source,
                             nullptr);
  if (value) wyrfree(nullptr, value);
  return rc;
}

// The option engine records a system set as source 0x20000000; that is the
// nearest it has to the sources the encoding services name.
int32_t option_set(const char *name, const char *value, int32_t length, uint32_t) {
  return wyrcset(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_SYSTEM_SET, value, length, nullptr);
}

int32_t module_convert(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room) {
  void **v = xlat_vector();
  if (!v || !v[kSlotConvert]) return RC_NOT_AVAILABLE;
  using Convert = int32_t (*)(Transcoder *, const void *, int64_t, void *, int64_t *, int64_t);
  return reinterpret_cast<Convert>(v[kSlotConvert])(t, source, length, target, room, 0);
}

int32_t module_unicode(int32_t slot, int32_t direction, const void *source, int64_t length, void *target,
                       int64_t *room, int32_t *needed) {
  void **v = xlat_vector();
  if (!v || !v[slot]) return RC_NOT_AVAILABLE;
  using Unicode = int32_t (*)(int32_t, const void *, int64_t, void *, int64_t *, int32_t *);
  return reinterpret_cast<Unicode>(v[slot])(direction, source, length, target, room, needed);
}

}  // namespace

extern "C" void vv_fill_transcoding_neighbours(void) {
  TxNeighbours tx{};
  tx.owner_pool = owner_pool;
  tx.main_context = [] { return static_cast<void *>(main_tcb()); };
  tx.semaphore_init = [](void *s) { wtsini(static_cast<TaskSemaphore *>(s)); };
  tx.semaphore_get = [](void *s) { return vtsgt(static_cast<TaskSemaphore *>(s), SEM_EXCLUSIVE); };
  tx.semaphore_free = [](void *s) { vtsfr(static_cast<TaskSemaphore *>(s)); };
  tx.option_source = option_source;
  tx.option_set = option_set;
  tx.option_dbcs = [] {
    double on = 0;
    return wyrnget("DBCS", 4, 0, 0, 0, &on, nullptr) == 0 && on != 0 ? 1 : 0;
  };
  tx.module_convert = module_convert;
  tx.module_unicode = module_unicode;
  tx.catalog = catalog_vector;
  vztx_set_neighbours(&tx);
}
