// Kernel helper and bridge routines linked into every deliverable that talks
// to the threaded kernel. Each reaches the kernel through this deliverable's
// own `Exported_TKHandle`.
#pragma once
#include <cstdint>

#include "qkrn.h"

extern "C" {

// Stores the kernel handle in Exported_TKHandle. Kernel extensions export it;
// the kernel calls it when it loads the extension.
void tkextent(TKHandle *h);

// Waits through a kernel wait object: with `object` null or the handle, the
// calling thread's kernel thread object, else the handle's default object.
// 0x803FC009 when there is neither.
TKStatus tkWait(void *object, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                uint32_t timeout_ms);

// Hands the kernel an area as block memory for its low area.
void skmPoolBlockMemory(void *base, uint64_t size);

}  // extern "C"
