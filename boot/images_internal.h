// What the image manager's files share: the blocks they work on and the
// small helpers every one of them needs.
#pragma once
#include <cstdint>

#include "boot_gcb.h"
#include "boot_images.h"

namespace zyn::boot {

inline GCB *gcb() { return v_global_gcb_anchor; }
inline ImageManagerBlock *images() { return gcb()->image_block; }
inline PIDB *own_pidb() { return static_cast<PIDB *>(gcb()->own_pidb); }
inline PIDB **pidb_table() { return reinterpret_cast<PIDB **>(gcb()->pidb_table); }

// The 8 bytes of a module name, lower-cased as the image manager compares them.
void lower_name(const char *name, char out[8]);

// The task that the demand loader and loading act for: the GCB's
// current-task cell when it names one, else the running task, else 1.
void *current_task();

// Writes one line through the message vector's console slot.
void console_line(const char *format, ...);

// The text range [start, end) of the loaded object holding `inside`; false
// when the dynamic loader does not know it (host/text_range.cpp).
bool text_range(const void *inside, uint64_t *start, uint64_t *end);

// True when the destination table entry points at the demand-load vector.
bool destination_unserved(int32_t destination);

// Makes an image use of `image` for `owner`, linked on both lists (under
// the attention hold); null when no cell is free.
ImageUse *new_use(PIDB *image, void *owner, int32_t kind);

// Lists of image uses of a task (1 = the running task) and of a REB.
ImageUse **task_uses(void *task);
ImageUse **reb_uses(REB *reb);

}  // namespace zyn::boot
