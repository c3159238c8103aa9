// The library I/O control block: its start-up (before and after the
// options), shutdown and resource-end hook, the member-name edit routine,
// and the option routines SEQENGINE and BLKSIZE.
#include <cstring>
#include <sys/stat.h>

#include "base_gcb.h"
#include "buffer_blocks.h"
#include "libio_datarep.h"
#include "libio_host.h"
#include "libio_records.h"
#include "libio_services.h"
#include "memory_services.h"
#include "options_services.h"
#include "system_storage.h"
#include "tasks_services.h"
#include "util_services.h"

using zyn::extio::system_free;

namespace {

// Starting values for both the random and the sequential set. SETBUFFERPOOLS later replaces them
// by position, so their order matters.
constexpr int64_t kTunableDefaults[7] = {12288, 2, 4, 32768, 2, 4, 2};
// 2 GiB less 8192 bytes, which still fits a signed 32-bit number.
constexpr uint64_t kBufferLimitCap = 0x7fffe000;
constexpr int32_t kPoolFlags = 0x102;

// Cells of the six pools: size, first allocation, per extension.
struct PoolSpec {
  MemoryPool *VC_GCB::*pool;
  uint64_t cell, initial, more;
};
constexpr PoolSpec kPools[] = {
    {&VC_GCB::pdi_pool, sizeof(VC_PDI), 10, 5},   {&VC_GCB::wcpf_pool, sizeof(WCPF), 10, 5},
    {&VC_GCB::run_pool, 40, 10, 5},               {&VC_GCB::header_pool, sizeof(wcuhb), 10, 5},
    {&VC_GCB::wclf_pool, sizeof(WCLF), 30, 5},    {&VC_GCB::bcb_pool, sizeof(WCBC), 30, 10},
};

// Owner of the pools made at start-up: the main task, or null while there is no task block.
void *system_owner() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? g->task_block->main_task : nullptr;
}

// Removes a temporary library or tells the sweeper a WORK library's owner
// was alive until now.
void end_library(VC_PDI *pdi) {
  // Needs the path, so it has to run before the caller frees it. A library flagged both ways is
  // deleted and gets no timestamp.
  if (!pdi->path) return;
  if (pdi->flags & PDI_DELETE_AT_END)
    hc_disk_delete_library(pdi->path, pdi->path_len, 1);
  else if (pdi->flags & PDI_WORK)
    hc_timestamp_wrk(pdi);
}

}  // namespace

extern "C" {

VC_GCB *vc_gcb() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->vc_gcb : nullptr;
}

// Must run before any option is processed: the memset wipes the whole block, and with it whatever
// an option routine had stored.
int32_t vcinitbc(void) {
  VC_GCB *g = vc_gcb();
  if (!g) return 0;
  memset(g, 0, sizeof *g);
  // Seven bytes: the six letters and their terminating zero.
  memcpy(g->eye_catcher, "VC_GCB", 7);
  g->fail_type[0] = ' ';
  // Fills all eight bytes and leaves no terminating zero, so readers must go by the length.
  memcpy(g->seq_engine, "ZYNV7SEQ", 8);
  memcpy(g->rand_tunables, kTunableDefaults, sizeof kTunableDefaults);
  memcpy(g->seq_tunables, kTunableDefaults, sizeof kTunableDefaults);
  return hcinitbc();
}

int32_t vcinit(void) {
  VC_GCB *g = vc_gcb();
  if (!g) return 0;
  // This host's representation, from the one definition the services of
  // destination 2 answer too: start-up does not load that module for it.
  const DataRep native = native_data_rep();
  memcpy(g->native_rep, native.bytes, sizeof native.bytes);
  for (const PoolSpec &p : kPools) {
    // A pool that exists is kept, so a repeated call makes just the ones still missing.
    if (g->*p.pool) continue;
    if (int32_t rc = wmtpcf(&(g->*p.pool), p.cell, p.initial, p.more, kPoolFlags, system_owner())) {
      // Clearing the slot lets a later call try this pool again; pools made before the failure
      // stay.
      g->*p.pool = nullptr;
      return rc;
    }
  }
  if (int32_t rc = hcinit()) return rc;
  const GCB *gcb = v_global_gcb_anchor;
  g->buffer_mem_limit = vc_buffer_limit(gcb && gcb->vm_gcb ? gcb->vm_gcb->mem_limit : 0);
  return 0;
}

// Zero means no limit and gives the cap. Below the cap a quarter is granted, otherwise the cap
// itself: 1 GiB gives 256 MiB, 2 GiB gives 0x7fffe000.
int64_t vc_buffer_limit(uint64_t memory_limit) {
  const uint64_t limit = memory_limit == 0 ? UINT64_MAX : memory_limit;
  return static_cast<int64_t>(limit < kBufferLimitCap ? limit / 4 : kBufferLimitCap);
}

int32_t vcterm(void) {
  VC_GCB *g = vc_gcb();
  if (!g) return 0;
  hcterm();
  // Goes over the list without unlinking or freeing its entries, unlike vcrterm.
  for (auto *pdi = static_cast<VC_PDI *>(g->pdi_list); pdi; pdi = pdi->next) end_library(pdi);
  zyn::libio::drop_spare_page_pools();
  if (g->work_path) system_free(g->work_path, static_cast<size_t>(g->work_path_len) + 1);
  g->work_path = nullptr;
  // From here vc_gcb answers null, so a second vcterm returns 0 at once.
  v_global_gcb_anchor->vc_gcb = nullptr;
  return 0;
}

// Drops the WORK libraries that nobody refers to any more, except the block's own `work_pdi`.
// Others stay listed until vcterm.
int32_t vcrterm(void *reb) {
  VC_GCB *g = vc_gcb();
  if (!g) return 0;
  hcrterm(reb);
  VC_PDI *next = nullptr;
  for (auto *pdi = static_cast<VC_PDI *>(g->pdi_list); pdi; pdi = next) {
    // Read first, because the entry may be freed before the loop moves on.
    next = pdi->next;
    if (pdi->refcount > 0 || !(pdi->flags & PDI_WORK) || pdi == g->work_pdi) continue;
    // An entry without a predecessor is the head, so the list's anchor moves instead.
    if (pdi->prev)
      pdi->prev->next = pdi->next;
    else
      g->pdi_list = pdi->next;
    if (pdi->next) pdi->next->prev = pdi->prev;
    end_library(pdi);
    if (pdi->path) system_free(pdi->path, static_cast<size_t>(pdi->path_len) + 1);
    if (g->pdi_pool) free_to(g->pdi_pool, pdi, sizeof *pdi, 0);
  }
  return 0;
}

int32_t vcsxrtn(void *routine) {
  if (VC_GCB *g = vc_gcb()) g->name_edit_routine = routine;
  return 0;
}

// Keeps at most eight characters, padded with blanks: three letters are followed by five blanks,
// and ten lose the last two. An empty value leaves the engine as it was.
int32_t vc_seqengine(WYR_CALLBACK *record) {
  VC_GCB *g = vc_gcb();
  if (!g || !record || record->value_length <= 0 || !record->value.text) return 0;
  const int32_t n = record->value_length < 8 ? record->value_length : 8;
  memset(g->seq_engine, ' ', 8);
  memcpy(g->seq_engine, record->value.text, static_cast<size_t>(n));
  wzstrup(g->seq_engine, 8);
  return 0;
}

int32_t vc_blksize(WYR_CALLBACK *record) {
  if (VC_GCB *g = vc_gcb(); g && record) g->blksize = record->value.number;
  return 0;
}

}  // extern "C"
