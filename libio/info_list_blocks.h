// The information lists library I/O builds for members and libraries (the
// list type of external I/O): the list block, whose pool and item count sit
// in a word pair just before it so that the freeing routines, which get the
// list alone, give every block back to the pool it came from; the title,
// each item's name and each value in blocks of their own of exactly their
// length (no block for an empty text).
#pragma once
#include <cstdint>

#include "extio_members.h"
#include "libio_records.h"

struct MemoryPool;

namespace zyn::libio {

// Messages of set 17 that name the title and the items.
constexpr int32_t kInfoMessageSet = 17;
constexpr int32_t kInfoTitle = 64, kInfoRelease = 65, kInfoHostText = 66, kInfoPath = 67, kInfoPermissions = 68,
                  kInfoOwner = 69, kInfoUnknownOwner = 70, kInfoSize = 71, kInfoInode = 72;

// A zero-filled list of `count` items from `pool`, or null.
xinfo_list *info_list_make(MemoryPool *pool, int64_t count);
// The pool a list made by info_list_make came from.
MemoryPool *info_list_pool(const xinfo_list *list);
// Frees the title, each item's name and value (those present), then the
// list. Null does nothing.
void info_list_release(xinfo_list *list);

// Message (17, `number`) copied into a block of its own: 0, RC_NOMEM or the
// read's failure (nothing is allocated then).
int32_t info_message_block(MemoryPool *pool, int32_t number, char **text, int32_t *length);
// An item named by message `number` with a copy of `value` (an empty value
// has no block): 0, RC_NOMEM or the message's read failure. What was made
// stays in the item for info_list_release.
int32_t info_item_fill(MemoryPool *pool, xinfo_item *item, int32_t number, const char *value, int32_t length);

// The exact decimal digits of `value` into `out` (20 bytes): their count.
int32_t exact_decimal(uint64_t value, char *out);

// The host items (hcinfs) into blocks of `pool`.
int32_t host_info_items(MemoryPool *pool, VC_PDI *pdi, xinfo_item *first, const char *path, int32_t length,
                        const WCLF *wclf);

}  // namespace zyn::libio
