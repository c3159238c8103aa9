// The page buffers of an open member file: the page tree that finds a
// file's buffer control blocks by page number, the age list that decides
// which block is reused next, the pick of reusable blocks, and the calling
// forms of the six routines of a buffer scheme that an open keeps in
// `WCLF::scheme`.
#pragma once
#include <cstdint>

#include "libio_records.h"

// Slots of `WCLF::scheme`.
constexpr int kSchemeInit = 0, kSchemeCreate = 1, kSchemeFree = 2, kSchemeRead = 3, kSchemeForce = 4,
              kSchemePick = 5;
using WcSchemeInitFn = int32_t (*)(WCLF *wclf);
using WcSchemeCreateFn = int32_t (*)(WCLF *wclf, int64_t required, int64_t *optional);
using WcSchemeFreeFn = int32_t (*)(WCLF *wclf, int64_t *count);
using WcSchemeReadFn = int32_t (*)(WCLF *wclf, WCBC **out, int64_t page, uint32_t flags);
using WcSchemeForceFn = int32_t (*)(WCLF *wclf, WCBC *block);
using WcSchemePickFn = int32_t (*)(WCLF *wclf, WCBC **out, int64_t *count);

// A run buffer (40-byte cell from `run_pool`): one contiguous block that
// the pages of a run, or the whole image of the in-memory scheme, lie in.
struct WcRunBuffer {
  void *link;                    // always 0
  char *data;
  MemoryPool *pool;              // the pool of `data`
  int64_t length;                // bytes
  uint32_t pages;
  int32_t refcount;              // blocks whose data lies inside it
};
static_assert(sizeof(WcRunBuffer) == 40);

// `WCPF::flags` and `WCLF::lflags` bits of the buffer schemes.
constexpr uint32_t WCPF_PAGE_POOL = 0x4000, WCPF_IMAGE = 0x400;
constexpr uint32_t WC_SCHEME_RANDOM = 0x8000, WC_SCHEME_SEQUENTIAL = 0x10000, WC_SCHEME_IN_MEMORY = 0x800;

// The longest path the tree routines record (`WCPF::tree_path`).
constexpr int kTreePathSteps = 32;

extern "C" {
// wtbl 18: hangs the block into its file's tree under its page number;
// 0, or RC_LIB_TREE_ADD_LEFT / _RIGHT when the tree is found inconsistent.
int32_t wcbadd(WCLF *wclf, WCBC *block);
// wtbl 28: takes the node holding the block's page number out of the tree
// and clears the block's children; 0, RC_LIB_TREE_NO_PAGE, or
// RC_LIB_TREE_DEL_LEFT / _RIGHT when the tree is found inconsistent.
int32_t wcbdel(WCLF *wclf, WCBC *block);
// The block of `subtree` holding `page`, or null.
WCBC *vc_find_page(WCBC *subtree, int64_t page);
// The block of the file's tree holding `page`, or null: through the page
// index beside the tree when the file has one, else by the tree's walk.
WCBC *vc_lookup_page(const WCPF *f, int64_t page);
// Frees the file's page index (a file block that goes away calls it; the
// index is made again when the tree grows).
void vc_drop_page_index(WCPF *f);
// The blocks of `subtree` whose page lies in [low, high] (low 0: from the
// first page), chained through `chain` in ascending page order; the head
// is stored in *out and returned. Filter bit 1 keeps only unpinned blocks,
// bit 2 only dirty ones.
WCBC *vc_traverse_btree(WCBC **out, WCBC *subtree, int64_t low, int64_t high, uint32_t filter);

// The age list of a file: blocks are reused from the head. A null block
// ends the process with "BCB pointer NULL." and the step's name.
void vc_age_add_head(WCPF *wcpf, WCBC *block);      // new blocks, failed reads (WCAGENEW)
void vc_age_unlink(WCPF *wcpf, WCBC *block);        // (WCUNLINK)
void vc_age_after_mark(WCPF *wcpf, WCBC *block);    // a page just read at random (WCAGERAND)
void vc_age_append(WCPF *wcpf, WCBC *block);        // a block of a new look-ahead run (WCAGELAR)
void vc_age_before_mid(WCPF *wcpf, WCBC *block);    // a block leaving the look-ahead (WCAGESEQCLEAN)

// Up to *count reusable blocks (0: all there are), chained through `chain`
// into *out; *count becomes the number found. Dirty blocks are written
// through the open's force routine when too few clean ones are found; the
// code of a failed write is returned. The caller holds `page_lock`.
int32_t vvc_pick_bcbs(WCLF *wclf, WCBC **out, int64_t *count);

// The file's page pool, made the first time an open of it needs blocks
// (`n` blocks asked for, at most 8 count) and sized by the open's scheme
// and the buffer tunables; the open's `page_pool` is set. 0, RC_NOMEM, or
// the pool call's code (the file counts as having its pool even then).
int32_t vc_page_pool(WCLF *wclf, int64_t n);

// The three schemes' routines (slot order: init, create_bcbs, free_bcbs,
// read, force, pick_bcbs). A read hands back the block holding the page;
// read flag 0x20 reads that page alone. create_bcbs makes `required`
// blocks and up to *optional more and sets *optional to the number made;
// the caller counts them into `buffer_total`, and likewise for free_bcbs.
int32_t vvc_rand_init(WCLF *wclf);
int32_t vvc_rand_create_bcbs(WCLF *wclf, int64_t required, int64_t *optional);
int32_t vvc_rand_free_bcbs(WCLF *wclf, int64_t *count);
int32_t vvc_rand_read(WCLF *wclf, WCBC **out, int64_t page, uint32_t flags);
int32_t vvc_rand_force(WCLF *wclf, WCBC *block);
int32_t vvc_seq_init(WCLF *wclf);
int32_t vvc_seq_read(WCLF *wclf, WCBC **out, int64_t page, uint32_t flags);
int32_t vvc_seq_force(WCLF *wclf, WCBC *block);
// The sequential scheme's own block routines, which no vector uses.
int32_t vvc_seq_create_bcbs(WCLF *wclf, int64_t required, int64_t *optional);
int32_t vvc_seq_free_bcbs(WCLF *wclf, int64_t *count);
int32_t vvc_imf_init(WCLF *wclf);
int32_t vvc_imf_create_bcbs(WCLF *wclf, int64_t required, int64_t *optional);
int32_t vvc_imf_read(WCLF *wclf, WCBC **out, int64_t page, uint32_t flags);

// Fills the open's six scheme slots: request bit 1 the in-memory scheme;
// else the sequential one under WCDEBUG SEQ, or with open flag 0x80 unless
// WCDEBUG RAND; else the random one. Runs the scheme's init; 0.
int32_t hc_buffer_scheme(WCLF *wclf, uint32_t request);

// Writes one dirty block (the page operations'): lock mode 2 waits for
// the block's lock in shared mode, 3 does not (a busy block counts as
// done).
constexpr int32_t kForceShared = 2, kForceSharedNoWait = 3;
int32_t vc_force_it(WCLF *wclf, WCBC *block, int32_t lock_mode);
}
