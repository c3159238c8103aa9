// Private to the file extension: conversions between kernel text and the
// Latin-1 native form through the instance's pipelines, pool helpers, and
// the host part of creation and destruction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fileext_fxfil.h"
#include "fileext_fxfil_files.h"
#include "fileext_fxfil_open.h"
#include "fileext_fxfil_paths.h"
#include "kernelhelp.h"
#include "rc_fxfil.h"

namespace zyn::fileext {

inline void *fx_alloc(TKPool *pool, uint64_t size) { return pool->allocate(pool, size, TK_ALLOC_ZERO); }
inline void fx_free(TKPool *pool, void *block) {
  if (block) pool->free(pool, block, 0);
}

// A kernel pool of its own for one open object, named "<prefix><n>" with n
// taken from the object kind's counter; null when the kernel gives none.
inline TKPool *fx_numbered_pool(FxfilExtension *fx, TKJournal *jnl, const char *prefix, uint64_t *counter) {
  char name[32];
  snprintf(name, sizeof name, "%s%llu", prefix,
           static_cast<unsigned long long>(__atomic_add_fetch(counter, 1, __ATOMIC_RELAXED)));
  TKPoolAttr attributes;
  memset(&attributes, 0, sizeof attributes);
  return fx->handle->create_pool(fx->handle, &attributes, jnl, name);
}

// Kernel text -> Latin-1 into (out, capacity bytes), zero-ended; *bytes the
// length without the zero. FXFIL_E_FAILED when the text cannot be
// converted (a character Latin-1 lacks included) or does not fit.
TKStatus to_native(const FxfilExtension *fx, const char32_t *text, int64_t length, char *out, uint64_t capacity,
                   uint64_t *bytes);
// Latin-1 -> kernel text into (out, capacity characters); *chars the length.
// FXFIL_E_FAILED when it cannot be converted or does not fit.
TKStatus to_kernel(const FxfilExtension *fx, const char *text, uint64_t bytes, char32_t *out, uint64_t capacity,
                   uint64_t *chars);

// The expanded path's Latin-1 form in out (FXFIL_PATH_MAX bytes,
// zero-ended): 0, the expansion's code, or FXFIL_E_FAILED when the
// expanded path cannot be converted.
TKStatus native_path(FxfilExtension *fx, const char32_t *path, int64_t length, char *out);

// Maps a host error number through a table of (errno, status) pairs ended
// by {0, 0}; `otherwise` when the number is not in it.
struct ErrnoStatus {
  int error_number;
  TKStatus status;
};
TKStatus map_errno(int error_number, const ErrnoStatus *table, TKStatus otherwise);
// What opendir's failures mean, for every directory the extension opens.
extern const ErrnoStatus kOpendirErrors[];

// Native dir + "/" + name into out (FXFIL_PATH_MAX bytes); false when it
// does not fit.
bool join(const char *dir, const char *name, char *out);

// Information items of a native path (FILESIZE, MODTIME, ISDIR) from the
// pool, into items[3]: 0, or the stat error's code, or TK_E_NOMEM.
TKStatus info_items(FxfilExtension *fx, TKPool *pool, const char *native, FxfilInfoItem *items[3]);
// A kernel list holding the items, keyed by name; null on failure with
// *status set (the items are then freed).
TKList *info_list(FxfilExtension *fx, const char *name, FxfilInfoItem **items, int count, TKStatus *status);
// Frees an item with its name.
void free_item(FxfilInfoItem *item);

}  // namespace zyn::fileext

extern "C" {

// Host part of creation: loads lkmgr and takes the host name from the
// operating system. Always succeeds.
void bkfxf(FxfilExtension *fx);
// Host part of destruction: releases lkmgr when one is held.
void bkfxfdestroy(FxfilExtension *fx);

}  // extern "C"
