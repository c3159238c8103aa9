// What the memory-file files share: storage from the owner REB's pool, the
// main image's member check, and the page-file steps the byte files are
// built on.
#pragma once
#include <cstdint>

#include "libio_records.h"
#include "memory_files.h"

namespace zyn::memfiles {

void *reb_alloc(REB *owner, uint64_t length);
void reb_free(REB *owner, void *block, uint64_t length);
// Slot 38 of the message and output vector: 0 (also when the main image
// fills no such slot) when the member may be used for library I/O.
int32_t member_check(MemFile *file);
// Fills the member reference: the work library's entry, no name (the
// open generates one), type "UTILITY ".
void fill_spec(MemFile *file);
// The page buffers of the spill member's file, linked through age_next.
inline WCBC *spill_blocks(const WCLF *m) { return m && m->wcpf ? m->wcpf->age_head : nullptr; }
// The buffer holding page `page` of the spill member, or null: found in
// the file's page tree, so the cost grows with the log of the buffers.
WCBC *spill_block_of(const WCLF *m, int64_t page);
// A page file's current page handed out for writing (`modify`) or reading.
int32_t page_transfer(MemFile *file, void **buffer, int64_t count, bool modify);
int32_t page_point(MemFile *file, int64_t position);
// Gives back the member's buffers and closes it; the close code.
int32_t close_spill(MemFile *file);
// A byte file's transfer of `count` bytes.
int32_t byte_transfer(MemFile *file, char *data, int64_t count, bool write);
int32_t byte_point(MemFile *file, int64_t position);

inline bool is_byte_file(const MemFile *f) { return f->flags & MEMFILE_BYTES; }

}  // namespace zyn::memfiles
