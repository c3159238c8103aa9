// The page index beside a member file's page tree: a hash table from page
// number to buffer block, so that finding a held page costs one probe
// however many blocks the file holds (the tree's walk misses the cache at
// every level of a large tree). wcbadd and wcbdel keep it; a file holds one
// only while its tree has kIndexedFrom blocks or more.
#pragma once
#include <cstdint>

#include "libio_records.h"
#include "libio_services.h"

namespace zyn::libio {

// Trees smaller than this are walked: a few levels cost less than a table.
constexpr int64_t kIndexedFrom = 32;

// After a change to the tree through wcbadd (`added`) or wcbdel (`removed`,
// by page), or a failure of either (`damaged`): keeps the index and the
// count in step with the tree.
void index_added(WCPF *f, WCBC *block);
void index_removed(WCPF *f, int64_t page);
void index_damaged(WCPF *f);
// Before a change: a tree emptied behind the index's back (its root no
// longer the one last seen) drops the index and restarts the count.
void index_catch_up(WCPF *f);

}  // namespace zyn::libio
