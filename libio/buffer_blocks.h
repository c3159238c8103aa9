// What the buffer schemes share: the lookup of a page in the tree, the
// giving up of a block's data, and the open's own pick.
#pragma once
#include <cstdint>

#include "libio_buffers.h"

namespace zyn::libio {

// Creation flags of a file's page pool.
constexpr int32_t kPagePoolFlags = 16;

WCBC *find_page(WCBC *root, int64_t page);
// Gives up the block's page data: its own buffer goes back to its pool, or
// one reference to the run buffer it lies in (freed with the last).
void drop_data(WCBC *block, int64_t page_size);
// Returns the cell of a block that holds no data to `bcb_pool`.
void free_block_cell(WCBC *block);
// Picks up to *count blocks through the open's pick slot.
int32_t pick_blocks(WCLF *wclf, WCBC **out, int64_t *count);
// A run buffer of `pages` pages from the open's page pool (no-wait), or
// null with nothing kept.
WcRunBuffer *new_run_buffer(WCLF *wclf, int64_t pages, int32_t refcount);
void free_run_buffer(WcRunBuffer *run);
// The page read of the file's device, deciphered for an enciphered
// member; RC_NOT_AVAILABLE without one.
int32_t read_pages(WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count, uint32_t flags);
// Takes the blocks of a read that failed out of the tree and leaves them
// holding no page. The device read clears the page numbers of a chain it
// fails, so the tree has lost its keys: the `count` blocks of `first`'s
// chain get back the pages `page`, `page` + 1, ... they were inserted
// under before any of them is removed.
void remove_failed_pages(WCLF *wclf, WCBC *first, int64_t page, int64_t count);
// The main task, which owns page pools so that they outlive the task that
// opened the file.
void *page_pool_owner();
// A page pool for a file of the random or sequential scheme: one a closed
// file of the same page size left (page_pool_spares.cpp), or a new one of
// these sizes; 0 or the memory manager's code.
int32_t take_page_pool(MemoryPool **out, int64_t page_size, uint64_t initial, uint64_t growth);
// A closing file's page pool: kept for the next open when all its storage
// is free again and a slot is left, else deleted.
void give_back_page_pool(MemoryPool *pool, int64_t page_size);
// Deletes the kept pools (library I/O's end).
void drop_spare_page_pools();

}  // namespace zyn::libio
