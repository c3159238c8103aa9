// The communications block "QGCB": its start and end, the access-method
// identifier (option COMAMID), the anchor kept for the modules, and the task
// and REB end hooks that let the manager module clean up and that complete
// a deferred unload of the manager.
#include <cstring>

#include "boot_communications.h"
#include "boot_images.h"
#include "options_services.h"
#include "tasks_reb.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "util_services.h"

namespace zyn::boot {
namespace {

QGCB g_block;

constexpr char kDefaultAccessMethod[] = "TCP     ";
constexpr int kAccessMethodLength = 8;

// Upper-cases the value in place and stores it blank padded, at most eight
// characters, as the access-method identifier.
void store_access_method(char *value, int64_t length) {
  if (length > 0) wzstrup(value, length);
  memset(g_block.access_method, ' ', kAccessMethodLength);
  if (length > kAccessMethodLength) length = kAccessMethodLength;
  if (length > 0) memcpy(g_block.access_method, value, static_cast<size_t>(length));
}

// Ends the manager image use an earlier last release kept loaded.
void end_deferred_unload() {
  if (!(g_block.flags & QGCB_UNLOAD_DEFERRED)) return;
  if (g_block.manager_image) widelet(g_block.manager_image, 0);
  g_block.manager_image = nullptr;
  g_block.flags &= static_cast<uint8_t>(~QGCB_UNLOAD_DEFERRED);
}

bool layer_up() { return v_global_gcb_anchor && v_global_gcb_anchor->qgcb == &g_block; }

}  // namespace
}  // namespace zyn::boot

using zyn::boot::g_block;

extern "C" {

QGCB *vq_block(void) { return &g_block; }

int32_t vqinit(void) {
  memset(&g_block, 0, sizeof g_block);
  memcpy(g_block.eye, "QGCB", 4);

  char buffer[9] = {};
  char *value = buffer;
  int32_t length = sizeof buffer;
  if (wyrcget("COMAMID", 7, 0, 0, 0, &value, &length, nullptr) != 0 || length <= 0) {
    memcpy(buffer, zyn::boot::kDefaultAccessMethod, zyn::boot::kAccessMethodLength);
    length = zyn::boot::kAccessMethodLength;
  }
  zyn::boot::store_access_method(buffer, length);

  TaskManagerBlock *tb = v_global_gcb_anchor->task_block;
  g_block.owner_task = tb ? tb->main_task : nullptr;
  v_global_gcb_anchor->qgcb = &g_block;
  return 0;
}

int32_t vqterm(void) {
  v_global_gcb_anchor->qgcb = nullptr;
  return 0;
}

int32_t vqcomid(WYR_CALLBACK *record) {
  static char fallback[] = "TCP     ";
  char *value = record ? record->value.text : nullptr;
  int64_t length = record ? record->value_length : 0;
  if (!value) {
    value = fallback;
    length = zyn::boot::kAccessMethodLength;
  }
  zyn::boot::store_access_method(value, length);
  return 0;
}

void vqssanc(void *anchor) { g_block.anchor = anchor; }

void *vqgsanc(void) { return g_block.anchor; }

int32_t vqtterm(void *task) {
  if (!zyn::boot::layer_up()) return 0;
  // vtalcblk with no block only resolves the handle (1 = the running task).
  TCB *t = vtalcblk(task, 0, nullptr);
  if (t && t->service_blocks && t->service_blocks[kTaskBlockCommunications] && g_block.task_end)
    g_block.task_end(t);
  zyn::boot::end_deferred_unload();
  return 0;
}

int32_t vqrterm(void *reb) {
  if (!zyn::boot::layer_up()) return 0;
  auto *r = static_cast<REB *>(reb);
  if (r && r->builtin_slots[kRebSlotCommunications] && g_block.resource_end) g_block.resource_end(r);
  zyn::boot::end_deferred_unload();
  return 0;
}

}  // extern "C"
