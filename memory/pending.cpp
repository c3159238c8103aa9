// Memory-manager entry points that other services already call; listed in
// include/pending.h until the memory manager's reports exist.
#include "memory_services.h"

extern "C" {
// Host statements WMMARK, WMLEAK and WMSNAP: (word count, words, joined
// text, its length); nothing to report yet.
int32_t vm_mark(int32_t, char **, char *, int32_t) { return 0; }
int32_t vm_leak(int32_t, char **, char *, int32_t) { return 0; }
int32_t vmsnap2(int32_t, char **, char *, int32_t) { return 0; }
}
