// The pool list: one line per pool with its sizes and owner, totals, and
// the process's memory peaks, each peak reset to the current figure once it
// is listed. vtbl slot 17 and the debug monitor's "pools" command write it
// to a descriptor or a socket-services connection.
#include "rc_extio.h"
#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

constexpr const char *kLegend[] = {
    "Flags: D - Pool has debug enabled",
    "       K - Pool created with WM_KEEPL",
    "       Z - Pool created with WM_ZERO",
    "       F - Fixed size element pool",
    "       N - Pool created with WM_NOFRE",
    "Owner: T - Task-based pool (wmtpc*)",
    "       R - Reb-based pool (wmrpc*)",
    "",
};
constexpr char vmPoolListTitle[] =
    "      PID        Flags   Owner     ISA  OSA       Free      Alloc      Total    Peak  nPuddles";
constexpr char vmPoolListSeparator[] =
    "---------------- ----- ---------- ---- ---- ---------- ---------- ---------- -------  --------";
// The pool's address is an explicit 16-digit hexadecimal column: "%016p"
// is not a defined conversion.
constexpr char vmPoolListFmt[] = "%016lx %c%c%c%c%c %c %-8.8s %3dK %3dK %10u %10u %10u %6uK %4u <%1d>";
constexpr char vmPoolListTotalSeparator[] = "                                            ========== ========== =========";
constexpr char vmPoolListTotalFmt[] = "Totals:                                     %10u %10u %10u";

unsigned u32(uint64_t n) { return static_cast<unsigned>(clamp32(n)); }
int kib(uint64_t n) { return static_cast<int>(clamp32(n / 1024) & 0x7FFFFFFF); }

void pool_line(VmLineBuffer *buffer, MemoryPool *pool, const PoolFigures &f) {
  char letters[5];
  flag_letters(pool, ' ', letters);
  char owner[9];
  owner_name(pool, owner);
  const int ocean = kernel_storage(pool) ? 4 : static_cast<int>(pool->ocean);
  bprintf(buffer, vmPoolListFmt, hex(pool), letters[0], letters[1], letters[2], letters[3], letters[4],
          task_owned(pool) ? 'T' : 'R', owner, kib(pool->initial_size), kib(pool->secondary_size), u32(f.free),
          u32(f.allocated), u32(f.total), u32(f.peak_bytes / 1024), u32(f.puddles), ocean);
}

// The process's peaks, read and reset under the memory mutex.
void memory_peaks(VmLineBuffer *buffer) {
  VM_GCB *g = vmg();
  if (g->memory_mutex) lock(g->memory_mutex);
  const uint64_t inuse = static_cast<uint64_t>(g->inuse_counter ? *g->inuse_counter : g->own_inuse);
  const uint64_t peak = g->inuse_listing_peak > inuse ? g->inuse_listing_peak : inuse;
  const uint64_t pools = g->pool_bytes;
  const uint64_t pool_peak = g->pool_bytes_listing_peak > pools ? g->pool_bytes_listing_peak : pools;
  g->inuse_listing_peak = inuse;
  g->pool_bytes_listing_peak = pools;
  if (g->memory_mutex) unlock(g->memory_mutex);
  bprintf(buffer, "Peak memory usage %dK Current memory usage %dK", kib(peak), kib(inuse));
  bprintf(buffer, "Peak pool memory usage %dK Current pool memory usage %dK", kib(pool_peak), kib(pools));
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

int32_t vmpoollist(VmLineBuffer *buffer) {
  for (const char *line : kLegend) bprintf(buffer, "%s", line);
  bprintf(buffer, "%s", vmPoolListTitle);
  bprintf(buffer, "%s", vmPoolListSeparator);
  uint64_t free = 0, allocated = 0, total = 0;
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) {
    const PoolFigures f = pool_figures(p);
    pool_line(buffer, p, f);
    // Under the pool's mutex: a THRDSAFE pool's users compare with the floor.
    pool_lock(p);
    p->listing_peak = p->in_use;
    reset_peak_floor(p);
    pool_unlock(p);
    free += f.free;
    allocated += f.allocated;
    total += f.total;
  }
  bprintf(buffer, "%s", vmPoolListTotalSeparator);
  bprintf(buffer, vmPoolListTotalFmt, u32(free), u32(allocated), u32(total));
  memory_peaks(buffer);
  return 1;
}

int32_t vmsnap(int64_t descriptor) {
  if (!memory_ready()) return 0;
  VmLineBuffer buffer;
  buffinit(&buffer, descriptor, buffwrite);
  vmpoollist(&buffer);
  return buffdone(&buffer) == 0 ? 0 : RC_XIO_HOST_FAILURE;
}

int32_t vmsnapwqs(int64_t connection) {
  if (!memory_ready()) return 0;
  VmLineBuffer buffer;
  buffinit(&buffer, connection, wqswrite);
  vmpoollist(&buffer);
  wqsdone(&buffer);
  return 0;
}

}  // extern "C"
