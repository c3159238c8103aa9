// What the image manager's files share: the blocks they work on and the
// small helpers every one of them needs.
#pragma once
#include <cstdint>

#include "base_gcb.h"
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
// A destination's vector (slot 0), loading its module first as a call
// through a stub would; null when no module is named for it or its entry
// left it unserved. A module that cannot be loaded ends the calling task.
void **served_vector(int32_t destination);

// Makes an image use of `image` for `owner`, linked on both lists (under
// the attention hold); null when no cell is free.
ImageUse *new_use(PIDB *image, void *owner, int32_t kind);
// The same on a list of the caller's choosing (a REB's).
ImageUse *new_use_on(PIDB *image, void *owner, int32_t kind, ImageUse **owner_list);

// Lists of image uses of a task (1 = the running task) and of a REB.
ImageUse **task_uses(void *task);
ImageUse **reb_uses(REB *reb);

// Writes one line through the message vector's log slot (the current
// task's log).
void log_line(const char *format, ...);

// The running task's poll hold: while it is up the task is not deleted.
// Lowering it to 0 carries out a deletion deferred meanwhile, else delivers
// queued task signals.
void raise_poll_hold();
void lower_poll_hold();

// The load latch of a descriptor.
inline TaskSemaphore *latch(PIDB *image) { return reinterpret_cast<TaskSemaphore *>(image->load_latch); }

// True when the image's code is in the process: a mapped module, or the
// supervisor itself.
bool image_mapped(const PIDB *image);
// The top-level descriptor of an image.
inline PIDB *top_of(PIDB *image) { return image->parent ? image->parent : image; }

// Reads the configuration of the bundle a BUNDLE (or, listing it,
// BUNDLEV) value names; stops the process on any fault.
void vi_read_bundle(const char *value, int32_t length, bool list_it);

// Storage of the image manager's records.
PIDB *new_pidb(int32_t flags);
void free_pidb(PIDB *image);
char *copy_path(const char *path);
void free_path(char *path);
// Frees every sub-image hung under a top-level descriptor.
// Frees every sub-image of a top image; with `note`, a console line names
// each one (a purge reports the bundled modules it drops).
void free_sub_images(PIDB *top, bool note = false);
// A new sub-image of `parent` for a component, linked first in its list.
PIDB *new_sub_image(const char name[8], ComponentEntry entry, void *component, int32_t flags, PIDB *parent);
// Takes a top-level descriptor off the loaded list (under the attention hold).
void unlink_loaded(PIDB *top);
// Pushes a top-level descriptor at the head of the loaded list.
void link_loaded(PIDB *top);
// Unlinks one use from its image's list; false when the image does not list it.
bool unlink_from_image(ImageUse *use);
// True when some task's use byte marks the destination as called into.
bool destination_in_use(int32_t destination);
// True when the top-level image (or one of its sub-images) serves the destination.
bool serves(PIDB *top, int32_t destination);
// Drops every use cell and both list links of every use of an image.
void free_use(ImageUse *use);

}  // namespace zyn::boot

// Neighbours reached by name whose services live elsewhere.
extern "C" {
// The system's own library directories, colon-separated (host/library_dirs.cpp).
const char *hv_library_directories(void);
}
