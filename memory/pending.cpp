// Memory-manager entry points that other services already call; listed in
// include/pending.h until the memory manager's reports exist.
#include "memory_services.h"

extern "C" {
// Host statements WMMARK, WMLEAK and WMSNAP: (word count, words, joined
// text, its length); nothing to report yet.
int32_t vm_mark(int32_t, char **, char *, int32_t) { return 0; }
int32_t vm_leak(int32_t, char **, char *, int32_t) { return 0; }
int32_t vmsnap2(int32_t, char **, char *, int32_t) { return 0; }
// Stack allocator of a task: none yet.
void *wmscrt(void *, int64_t, int64_t, int32_t *code) {
  if (code) *code = 0;
  return nullptr;
}
}
