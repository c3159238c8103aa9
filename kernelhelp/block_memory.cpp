// Block memory handed to the kernel: the next time its low area needs room
// it adopts the area. The two limits are recorded only.
#include "kernelhelp.h"

extern "C" void skmPoolBlockMemory(void *base, uint64_t size) {
  TKHandle *h = Exported_TKHandle;
  if (!h || !h->mem_stats) return;
  TKMemStats *s = h->mem_stats;
  s->block_base = reinterpret_cast<uint64_t>(base);
  s->block_size = size;
  s->block_limit1 = 0xA00000;
  s->block_limit2 = 0x500000;
}
