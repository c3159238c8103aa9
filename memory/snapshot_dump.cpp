// The snapshot dump: a machine-readable record per task stack, image,
// puddle, pool, lake and kernel chunk, written to an external file (one the
// statement names, or the task manager's WMSNAP file). Kernel pools and
// areas are read under their own locks; their figures are copied out in
// batches and written after the lock is released, since writing a record
// may itself take kernel memory.
#include <cstring>

#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

// How far past a pool the dump says its record reaches.
constexpr uint64_t kPoolRecordSpan = 336;
constexpr uint64_t kKernelLakeSize = 65536;
constexpr int kKernelOcean = 4;
constexpr int kBatch = 32;

unsigned long ul(uint64_t n) { return static_cast<unsigned long>(n); }
// Keeps the low 32 bits for the %d columns, so 2^32 + 5 prints as 5; the rtm report clamps such
// figures instead.
int dump_int(uint64_t n) { return static_cast<int>(static_cast<int64_t>(n)); }

void image_name(const char in[8], char out[9]) {
  if (in[0] == '\0' || in[0] == ' ') {
    // Nine bytes take the terminating NUL along; a name from the image has none and gets it below.
    memcpy(out, "O/S LOAD", 9);
    return;
  }
  memcpy(out, in, 8);
  out[8] = '\0';
}

void task_lines(void *file) {
  const VmSnapshotServices &s = snapshot_services();
  // Both services are needed: one walks the tasks, the other fills in the facts. If either is
  // unset, no STAK record is written.
  if (!s.next_task || !s.task_facts) return;
  for (void *task = s.next_task(nullptr); task; task = s.next_task(task)) {
    VmTaskFacts f{};
    s.task_facts(task, &f);
    char name[9];
    memcpy(name, f.short_name, 8);
    name[8] = '\0';
    xprintf(file, "%08lX %08lX STAK %08lX %8s %08lX", ul(f.stack_start), ul(f.stack_end), hex(task), name,
            hex(f.pool));
  }
}

void image_lines(void *file) {
  const VmSnapshotServices &s = snapshot_services();
  if (!s.next_image || !s.image_facts) return;
  for (const void *image = s.next_image(nullptr); image; image = s.next_image(image)) {
    VmImageFacts f{};
    s.image_facts(image, &f);
    char name[9];
    image_name(f.name, name);
    // A zero start address means the part is absent, so an image gives two records, one or none.
    if (f.code_start) xprintf(file, "%08lX %08lX TEXT %8s", ul(f.code_start), ul(f.code_end), name);
    if (f.data_start) xprintf(file, "%08lX %08lX DATA %8s", ul(f.data_start), ul(f.data_end), name);
  }
}

void pool_lines(void *file, MemoryPool *pool) {
  const PoolFigures f = pool_figures(pool);
  char letters[5];
  flag_letters(pool, '-', letters);
  const char owner_kind = task_owned(pool) ? 'T' : 'R';
  char owner[9];
  owner_name(pool, owner);
  // Each puddle's record repeats the free figure of the whole pool, so adding that column up over
  // the PUDL lines would count it several times. The ocean comes from the puddle's lake, or from
  // the pool when the puddle has no lake.
  for (const Puddle *pd = pool->puddles; pd; pd = pd->next)
    xprintf(file, "%08lX %08lX PUDL %08lX %c%c%c%c%c%c %8s %d %d %d %d", hex(pd->address), hex(pd->address + pd->length),
            hex(pool), letters[0], letters[1], letters[2], letters[3], letters[4], owner_kind, owner,
            dump_int(pool->initial_size), dump_int(pool->secondary_size), dump_int(f.free),
            static_cast<int>(pd->lake ? pd->lake->ocean : pool->ocean));
  // The label stays empty unless the pool is a debug pool, whose creator then supplies it.
  char label[VM_CID_LINE_BYTES];
  label[0] = '\0';
  if (const VmDebugBlock *b = debug_block(pool)) first_label_line(&b->creator, label);
  xprintf(file, "%08lX %08lX POOL %c%c%c%c%c%c %8s  %d %d %d %d %d %s", hex(pool), hex(pool) + kPoolRecordSpan,
          letters[0], letters[1], letters[2], letters[3], letters[4], owner_kind, owner,
          dump_int(pool->initial_size), dump_int(pool->secondary_size), dump_int(f.allocated),
          dump_int(f.free), static_cast<int>(pool->ocean), label);
}

void lake_line(void *file, const Lake *lake, const Ocean *o, uint32_t index, char kind) {
  uint64_t n = 0, smallest = 0, largest = 0;
  // A lake with no free bytes skips the walk and reports 0 for all three figures. Drops of 100, 40
  // and 260 bytes give smallest 40, largest 260 and count 3; the n == 0 test lets the first drop
  // replace the initial 0.
  if (lake->free)
    for (const LakeDrop *p = lake->drops; p; p = p->next) {
      if (n == 0 || p->length < smallest) smallest = p->length;
      if (p->length > largest) largest = p->length;
      ++n;
    }
  // An ocean with no first lake size of its own is shown with the manager's chunk size.
  const uint64_t first = o->first_lake_size ? o->first_lake_size : vmg()->chunk_size;
  xprintf(file, "%08lX %08lX LAKE %d %d %d %d %d %d %d %c", hex(lake->base), hex(lake->base + lake->size),
          static_cast<int>(index), dump_int(first), dump_int(o->later_lake_size), dump_int(lake->free),
          dump_int(smallest), dump_int(largest), dump_int(n), kind);
}

void lake_lines(void *file) {
  if (!vmg()->oceans) return;
  for (uint32_t i = 0; i < WM_OCEANS; ++i) {
    const Ocean *o = ocean(i);
    for (const Lake *l = o->first_partial; l; l = l->next) lake_line(file, l, o, i, 'A');
    for (const Lake *l = o->first_full; l; l = l->next) lake_line(file, l, o, i, 'F');
  }
}

// One kernel chunk as the dump shows it, copied out under the lock.
struct ChunkFacts {
  uint64_t start, size;
  ChunkFree free;
};

// Up to kBatch chunks of a list from position `from` on; answers how many.
int chunk_batch(const void *first, int from, bool cells, ChunkFacts out[kBatch]) {
  // The caller must hold the lock of the pool or area. Every call counts again from the head of
  // the list, so no chunk pointer is kept while the lock is released between batches.
  int i = 0, n = 0;
  for (auto *c = static_cast<const TKChunk *>(first); c && n < kBatch; c = c->next, ++i) {
    if (i < from) continue;
    out[n].start = reinterpret_cast<uintptr_t>(c);
    out[n].size = c->size;
    // Cells carry no block headers to walk, so a cell pool's chunks keep zero block figures.
    out[n].free = cells ? ChunkFree{} : chunk_free(c);
    ++n;
  }
  return n;
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

void dump_tkm_pool(void *file, MemoryPool *pool) {
  TKPool *kp = pool->kernel_pool;
  if (!kp) return;
  char letters[5];
  flag_letters(pool, '-', letters);
  // The fifth letter is set again here, directly from the pool's WM_NOFRE flag.
  letters[4] = (pool->flags & WM_NOFRE) ? 'N' : '-';
  const bool cells = (kp->flags & TK_POOL_CELLS) != 0;
  uint64_t total = 0, in_use_blocks = 0, chunks = 0;
  ChunkFacts batch[kBatch];
  // A batch that is not full ends the loop: 70 chunks come as 32, 32 and 6, while exactly 64 need
  // a third, empty batch.
  for (int from = 0;; from += kBatch) {
    int n;
    {
      KernelPoolLock hold(kp);
      n = chunk_batch(kp->first_chunk, from, cells, batch);
    }
    for (int i = 0; i < n; ++i) {
      const ChunkFacts &c = batch[i];
      total += c.size;
      // Despite the name, this adds up the bytes of blocks in use, not their number.
      in_use_blocks += c.free.in_use;
      ++chunks;
      // A cell pool's end address leaves out one chunk header, but the total above still counts
      // the full chunk size.
      const uint64_t end = cells ? c.start + c.size - TK_CHUNK_HEADER_SIZE : c.start + c.size;
      xprintf(file, "%08lX %08lX PUDL %08lX %c%c%c%c%cR %8s %d %d %d %d", ul(c.start), ul(end), hex(pool),
              letters[0], letters[1], letters[2], letters[3], letters[4], "TKM", dump_int(pool->initial_size),
              dump_int(pool->secondary_size), dump_int(c.free.bytes), kKernelOcean);
    }
    if (n < kBatch) break;
  }
  uint64_t allocated, free;
  {
    // The lock is taken again because the cell count and free bytes are read from the live pool.
    // They may be newer than the total gathered above, hence the guarded subtraction: a total of
    // 4096 with 10 cells of 64 in use gives 640 allocated and 3456 free.
    KernelPoolLock hold(kp);
    const uint64_t cell = pool->cell_size ? pool->cell_size : kp->cell_size;
    // Without cells, one chunk header per chunk is counted as allocated on top of the bytes in
    // use.
    allocated = cells ? cell * kp->cells_in_use : in_use_blocks + TK_CHUNK_HEADER_SIZE * chunks;
    free = cells ? (total > allocated ? total - allocated : 0) : kp->free_bytes;
  }
  xprintf(file, "%08lX %08lX POOL %c%c%c%c%cR %8s  %d %d %d %d %d %s", hex(pool), hex(pool) + kPoolRecordSpan,
          letters[0], letters[1], letters[2], letters[3], letters[4], "TKM", dump_int(pool->initial_size),
          dump_int(pool->secondary_size), dump_int(allocated), dump_int(free), kKernelOcean, "");
}

// Shows every chunk of every kernel area as a LAKE record, with the same batches and lock scope as
// dump_tkm_pool. The two lake size columns are the fixed kKernelLakeSize, not the chunk's size.
void dump_tkm_lakes(void *file) {
  ChunkFacts batch[kBatch];
  for (TKArea *a = first_kernel_area(); a; a = a->next) {
    for (int from = 0;; from += kBatch) {
      int n;
      {
        KernelAreaLock hold(a);
        n = chunk_batch(a->first_chunk, from, false, batch);
      }
      for (int i = 0; i < n; ++i) {
        const ChunkFacts &c = batch[i];
        xprintf(file, "%08lX %08lX LAKE %d %d %d %d %d %d %d %c", ul(c.start), ul(c.start + c.size), kKernelOcean,
                dump_int(kKernelLakeSize), dump_int(kKernelLakeSize), dump_int(c.free.bytes),
                dump_int(c.free.smallest), dump_int(c.free.largest),
                dump_int(c.free.count), c.free.count ? 'F' : 'A');
      }
      if (n < kBatch) break;
    }
  }
}

int32_t dumptable(const char *name) {
  if (!memory_ready()) return 0;
  const VmSnapshotServices &s = snapshot_services();
  void *file = nullptr;
  bool opened = false;
  if (name) {
    char padded[8];
    // The service gets exactly 8 characters, blank padded and without a NUL: "SNAP" gains four
    // blanks, and a longer name is cut.
    memset(padded, ' ', 8);
    memcpy(padded, name, strnlen(name, 8));
    if (!s.open_output || s.open_output(&file, padded) != 0 || !file) return 0;
    opened = true;
  } else {
    file = s.wmsnap_file ? s.wmsnap_file() : nullptr;
    if (!file) return 0;
  }
  task_lines(file);
  image_lines(file);
  // The kernel storage test comes first, so a debug pool wrapping a kernel pool is also read under
  // the kernel lock. Native pools get no record.
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) {
    if (kernel_storage(p)) dump_tkm_pool(file, p);
    else if (storage_type(p) != WM_TYPE_NATIVE) pool_lines(file, p);
  }
  lake_lines(file);
  dump_tkm_lakes(file);
  // Only a file opened here is closed here; the WMSNAP file stays open for its owner. The close
  // result is the only value that can be nonzero, so 0 also covers a dump that could not start.
  if (!opened) return 0;
  return s.close_file ? s.close_file(file) : 0;
}

}  // extern "C"
