// The buffer schemes in a booted supervisor (pools and semaphores are
// live): the random scheme's blocks, one device call per page, reuse by
// age, the all-pinned answer, a failed read undone, freeing every block;
// the sequential scheme's runs read with one device call each and cut
// short by pages in memory; the in-memory scheme's single read, its bound
// by the blocks, its failure and its fall back to the random scheme; and
// the choice of a scheme.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base_pool_calls.h"
#include "libio_buffers.h"
#include "libio_services.h"
#include "memory_services.h"
#include "page_tree_walker.h"
#include "rc_libio.h"
#include "supervisor_harness.h"
#include "tasks_sem.h"

namespace {

// Two parallel lists with one entry per device call, so their sizes count the calls. A nonzero
// fail is what the device routine answers from then on, until a test sets it back to 0.
struct ReadLog {
  std::vector<int64_t> pages;   // first page of each call
  std::vector<int64_t> counts;  // pages of each call
  int32_t fail = 0;
  int64_t page_size = 4096;
};
// The device routine has no argument for a log, so it finds the running fixture's log here. SetUp
// must set it before the first read.
ReadLog *g_reads = nullptr;

// Fills each page with its own number.
int32_t read_page(HC_FCB *, WCLF *, WCBC *first, char **data, int64_t page, int64_t count, uint32_t) {
  // The call is logged before the failure answer, so a failed read leaves an entry too. On failure
  // the data is untouched and the busy flag is not cleared here.
  g_reads->pages.push_back(page);
  g_reads->counts.push_back(count);
  if (g_reads->fail) return g_reads->fail;
  // The pages of a call lie one after another from *data: a call for page 5 with count 4 writes 5,
  // 6, 7 and 8 at offsets 0, 4096, 8192 and 12288. Only the first eight bytes of a page are
  // written.
  for (int64_t i = 0; i < count; ++i) {
    const int64_t number = page + i;
    memcpy(*data + i * g_reads->page_size, &number, sizeof number);
  }
  // Only the first block is handed in, so only its busy flag can be cleared here, however many
  // pages the call covers.
  first->flags &= ~WCBC_BUSY;
  return 0;
}

// Reads back the number read_page stored, which shows whether a block's data is really that of the
// page it claims.
int64_t page_in(const WCBC *b) {
  int64_t n = 0;
  memcpy(&n, b->data, sizeof n);
  return n;
}

// Builds by hand the chain the schemes follow, from the open to the file, its device row and
// read_page, with no real file behind it. The fixtures for the other two schemes derive from it
// and change the scheme and the sizes.
class RandomScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    g_reads = &reads;
    row.read_page = read_page;
    pdi.device_vector = &row;
    file.pdi = &pdi;
    file.page_size = 4096;
    wtsini(&file.page_lock);
    open.wcpf = &file;
    open.lflags = WC_SCHEME_RANDOM;
    // This fixture does not go through hc_buffer_scheme, so the slot for picking blocks has to be
    // filled by hand.
    open.scheme[kSchemePick] = reinterpret_cast<WcSchemeFn>(&vvc_pick_bcbs);
  }
  // Blocks go before the page pool their storage may come from. The count is passed as a copy
  // because the routine writes its answer into it. A test that made no blocks or no pool skips
  // that step.
  void TearDown() override {
    int64_t all = file.buffer_total;
    if (all) vvc_rand_free_bcbs(&open, &all);
    if (file.page_pool) wmpoold(file.page_pool);
  }
  // Makes blocks and counts them into the file as wccnob does.
  int32_t make(int64_t required, int64_t *optional) {
    // On entry optional is the number of blocks wanted beyond required; on return it is the number
    // made in all. With required 2 and optional 3 it comes back as 5, so adding it alone keeps
    // buffer_total right.
    const int32_t rc = vvc_rand_create_bcbs(&open, required, optional);
    file.buffer_total += *optional;
    return rc;
  }
  // The count goes in as the blocks to free and comes back as the blocks freed, and that answer is
  // what leaves buffer_total.
  int32_t release(int64_t *count) {
    const int32_t rc = vvc_rand_free_bcbs(&open, count);
    file.buffer_total -= *count;
    return rc;
  }
  // Counts by walking the list rather than trusting buffer_total, so a block lost from the chain
  // or left on it shows up.
  int64_t age_count() {
    int64_t n = 0;
    for (WCBC *b = file.age_head; b; b = b->age_next) ++n;
    return n;
  }
  ReadLog reads;
  HcDeviceRow row{};
  VC_PDI pdi{};
  WCPF file{};
  WCLF open{};
};

TEST_F(RandomScheme, BlocksAreMadeFromThePagePoolAndReadOnePageAtATime) {
  int64_t optional = 3;
  ASSERT_EQ(0, make(2, &optional));
  EXPECT_EQ(5, optional);  // every block made
  EXPECT_EQ(5, file.buffer_total);
  EXPECT_EQ(5, age_count());
  EXPECT_TRUE(file.flags & WCPF_PAGE_POOL);
  EXPECT_EQ(file.page_pool, open.page_pool);
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_rand_read(&open, &b, 7, 0));
  int64_t stored = 0;
  memcpy(&stored, b->data, sizeof stored);
  EXPECT_EQ(7, stored);
  EXPECT_EQ(7, b->page);
  EXPECT_EQ(0u, b->flags & WCBC_BUSY);
  // The page is already in memory, so the same block comes back and the log still holds one call.
  WCBC *again = nullptr;
  ASSERT_EQ(0, vvc_rand_read(&open, &again, 7, 0));
  EXPECT_EQ(b, again);
  EXPECT_EQ(std::vector<int64_t>{7}, reads.pages);
  // More pages than blocks: the oldest clean block is reused.
  for (int64_t page = 1; page <= 6; ++page) ASSERT_EQ(0, vvc_rand_read(&open, &b, page, 0));
  // Page 7 and then pages 1 to 6 make seven device calls on five blocks, so two blocks were taken
  // over. The age list still holds five because reuse moves blocks and makes none.
  EXPECT_EQ(7u, reads.pages.size());
  EXPECT_EQ(5, age_count());
  // Every block pinned: no block can take a new page.
  for (WCBC *x = file.age_head; x; x = x->age_next) x->pins = 1;
  // Page 99 is not in memory and needs a block, but no block may be taken while pinned. The pins
  // come off again before TearDown frees the blocks.
  EXPECT_EQ(RC_LIB_ALL_PINNED, vvc_rand_read(&open, &b, 99, 0));
  for (WCBC *x = file.age_head; x; x = x->age_next) x->pins = 0;
}

// Page 0 marks a block that holds no page. After the failure the block meant for page 4 must be
// out of the tree and back at the head of the age list, while page 3 stays as the only node.
TEST_F(RandomScheme, AFailedReadLeavesTheBlockFreeAtTheHead) {
  int64_t optional = 0;
  ASSERT_EQ(0, make(2, &optional));
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_rand_read(&open, &b, 3, 0));
  reads.fail = RC_LIB_HOST_FAILURE;
  WCBC *failed = nullptr;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, vvc_rand_read(&open, &failed, 4, 0));
  EXPECT_EQ(nullptr, failed);
  ASSERT_NE(nullptr, file.age_head);
  EXPECT_EQ(0, file.age_head->page);
  EXPECT_EQ(0u, file.age_head->flags & WCBC_BUSY);
  ASSERT_NE(nullptr, file.tree_root);
  EXPECT_EQ(3, file.tree_root->page);
  EXPECT_EQ(nullptr, file.tree_root->left);
  EXPECT_EQ(nullptr, file.tree_root->right);
}

// Four blocks are made and three hold pages. Freeing one leaves three on the list, and freeing the
// rest must also clear the root and both ends of the list, or they would point at freed blocks.
TEST_F(RandomScheme, FreeingEveryBlockEmptiesTreeAndAgeList) {
  int64_t optional = 2;
  ASSERT_EQ(0, make(2, &optional));
  WCBC *b = nullptr;
  for (int64_t page = 1; page <= 3; ++page) ASSERT_EQ(0, vvc_rand_read(&open, &b, page, 0));
  int64_t some = 1;
  ASSERT_EQ(0, release(&some));
  EXPECT_EQ(1, some);
  EXPECT_EQ(3, file.buffer_total);
  EXPECT_EQ(3, age_count());
  int64_t all = file.buffer_total;
  ASSERT_EQ(0, release(&all));
  EXPECT_EQ(3, all);
  EXPECT_EQ(0, file.buffer_total);
  EXPECT_EQ(nullptr, file.tree_root);
  EXPECT_EQ(nullptr, file.age_head);
  EXPECT_EQ(nullptr, file.age_tail);
}

TEST_F(RandomScheme, APagePoolTooLargeToSizeIsRefused) {
  file.page_size = 0x7FFFE000;
  VC_GCB *g = vc_gcb();
  int64_t saved[7];
  // These settings belong to the whole process, so they are put back right after the call, before
  // a check can fail and leave them changed for later tests.
  memcpy(saved, g->rand_tunables, sizeof saved);
  g->rand_tunables[0] = INT64_MAX;  // every page size counts as small
  g->rand_tunables[1] = INT64_MAX / 2;
  int64_t optional = 0;
  EXPECT_EQ(RC_NOMEM, make(1, &optional));
  memcpy(g->rand_tunables, saved, sizeof saved);
  // The flag stays set although there is no pool: it records that the pool was asked for, not that
  // it exists. TearDown therefore tests the pointer.
  EXPECT_TRUE(file.flags & WCPF_PAGE_POOL);
  EXPECT_EQ(nullptr, file.page_pool);
  EXPECT_EQ(0, file.buffer_total);
}

// ---- The sequential scheme ---------------------------------------------------

class SequentialScheme : public RandomScheme {
 protected:
  // Four blocks and open.buffers of 4 let a run cover four pages, and 20 pages leave room for five
  // such runs. The base SetUp must come first, since make needs the linked records.
  void SetUp() override {
    RandomScheme::SetUp();
    open.lflags = WC_SCHEME_SEQUENTIAL;
    open.buffers = 4;
    file.page_count = 20;
    int64_t optional = 2;
    ASSERT_EQ(0, make(2, &optional));
  }
};

TEST_F(SequentialScheme, ARunIsReadWithOneDeviceCallIntoOneBlock) {
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_seq_read(&open, &b, 1, 0));
  EXPECT_EQ(std::vector<int64_t>{1}, reads.pages);
  EXPECT_EQ(std::vector<int64_t>{4}, reads.counts);
  EXPECT_EQ(1, b->page);
  EXPECT_EQ(1, open.run_first);
  EXPECT_EQ(4, open.run_count);
  ASSERT_NE(nullptr, b->run_buffer);
  // Pages 1 to 4 are all answered from the first run, with no further device call. Page 5 lies
  // outside it and starts the second run.
  for (int64_t page = 1; page <= 4; ++page) {
    WCBC *x = nullptr;
    ASSERT_EQ(0, vvc_seq_read(&open, &x, page, 0));
    EXPECT_EQ(page, page_in(x));
    EXPECT_EQ(b->data + (page - 1) * file.page_size, x->data);  // one contiguous block
  }
  EXPECT_EQ(1u, reads.pages.size());
  ASSERT_EQ(0, vvc_seq_read(&open, &b, 5, 0));
  EXPECT_EQ((std::vector<int64_t>{1, 5}), reads.pages);
  EXPECT_EQ((std::vector<int64_t>{4, 4}), reads.counts);
  EXPECT_EQ(5, page_in(b));
}

// A run over the blocks of the run before it takes the storage that run
// leaves, not a second area beside it (which would double what a scan
// keeps in the processor's caches): from the second run on (the first
// replaced the blocks' own buffers), every run lies where the last one did.
TEST_F(SequentialScheme, ARunReusesTheStorageOfTheRunWhoseBlocksItTakes) {
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_seq_read(&open, &b, 1, 0));
  ASSERT_EQ(0, vvc_seq_read(&open, &b, 5, 0));
  char *const second = b->data;
  // Runs start at 9, 13 and 17, and the last ends exactly at page 20. With those from 1 and 5 that
  // makes five runs, none cut short.
  for (int64_t page = 9; page <= 17; page += 4) {
    SCOPED_TRACE(page);
    ASSERT_EQ(0, vvc_seq_read(&open, &b, page, 0));
    EXPECT_EQ(page, page_in(b));
    EXPECT_EQ(second, b->data);
  }
  EXPECT_EQ((std::vector<int64_t>{4, 4, 4, 4, 4}), reads.counts);
}

// A run from page 10 could take four pages. Page 12 in memory leaves 10 and 11, a count of 11 also
// leaves 10 and 11, and flag 0x20 holds the run to one page. A page past the count, or a count of
// 0, still reads the page asked for.
TEST_F(SequentialScheme, RunsStopShortOfPagesInMemoryAndOfTheEnd) {
  struct Case {
    const char *what;
    int64_t page_count;
    int64_t first_read;   // 0: none
    uint32_t first_flags;
    int64_t page;
    uint32_t flags;
    int64_t count;        // pages of the run
  };
  const Case cases[] = {
      {"page 12 in memory", 20, 12, 0x20, 10, 0, 2},
      {"read flag 0x20", 20, 0, 0, 10, 0x20, 1},
      {"near the end", 11, 0, 0, 10, 0, 2},
      {"page count 0", 0, 0, 0, 3, 0, 1},
      {"beyond the count", 5, 0, 0, 9, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int64_t all = file.buffer_total;
    ASSERT_EQ(0, release(&all));
    file.page_count = c.page_count;
    // The last run is remembered in the open, not in the blocks, so freeing the blocks does not
    // forget it. Each case has to start without one.
    open.run_first = open.run_count = 0;
    int64_t optional = 2;
    ASSERT_EQ(0, make(2, &optional));
    WCBC *b = nullptr;
    if (c.first_read) {
      ASSERT_EQ(0, vvc_seq_read(&open, &b, c.first_read, c.first_flags));
    }
    // Drops the call that brought the first page into memory, so the check sees only the run under
    // test.
    reads.counts.clear();
    ASSERT_EQ(0, vvc_seq_read(&open, &b, c.page, c.flags));
    EXPECT_EQ(std::vector<int64_t>{c.count}, reads.counts);
    EXPECT_EQ(c.page, page_in(b));
  }
}

// One failed call covers four blocks, and each must be undone, not just the first: none in the
// tree, none busy, all four still on the age list. The second read shows they can be used again.
TEST_F(SequentialScheme, AFailedRunLeavesEveryBlockFree) {
  reads.fail = RC_LIB_HOST_FAILURE;
  WCBC *b = nullptr;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, vvc_seq_read(&open, &b, 1, 0));
  EXPECT_EQ(nullptr, file.tree_root);
  EXPECT_EQ(4, age_count());
  for (WCBC *x = file.age_head; x; x = x->age_next) {
    EXPECT_EQ(0, x->page);
    EXPECT_EQ(0u, x->flags & WCBC_BUSY);
  }
  reads.fail = 0;
  ASSERT_EQ(0, vvc_seq_read(&open, &b, 1, 0));
  EXPECT_EQ(1, page_in(b));
}

// ---- The in-memory scheme ----------------------------------------------------

class InMemoryScheme : public RandomScheme {
 protected:
  // Request 1 chooses the in-memory scheme and fills the slots, replacing what the base fixture
  // set by hand. No blocks are made yet, because the tests choose their number and the page count
  // first.
  void SetUp() override {
    RandomScheme::SetUp();
    open.lflags = WC_SCHEME_IN_MEMORY;
    ASSERT_EQ(0, hc_buffer_scheme(&open, 1));
  }
  // Calls through the slot rather than make, which would go straight to the random scheme's
  // routine. One block is required and the others are optional, so make_image(4) passes 1 and 3.
  int32_t make_image(int64_t blocks) {
    int64_t optional = blocks - 1;
    const int32_t rc = reinterpret_cast<WcSchemeCreateFn>(open.scheme[kSchemeCreate])(&open, 1, &optional);
    file.buffer_total += optional;
    return rc;
  }
};

TEST_F(InMemoryScheme, TheWholeMemberIsReadOnceThenPagesAreReadAtRandom) {
  file.page_count = 3;
  ASSERT_EQ(0, make_image(4));
  EXPECT_TRUE(file.flags & WCPF_IMAGE);
  WCBC *b = nullptr;
  // Page 2 is asked for, but the one device call starts at page 1 and takes all three pages. After
  // it the read and create slots hold the random scheme's routines, so later reads find the pages
  // in the tree.
  ASSERT_EQ(0, vvc_imf_read(&open, &b, 2, 0));
  EXPECT_EQ(2, page_in(b));
  EXPECT_EQ(std::vector<int64_t>{1}, reads.pages);
  EXPECT_EQ(std::vector<int64_t>{3}, reads.counts);
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_read), open.scheme[kSchemeRead]);
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_create_bcbs), open.scheme[kSchemeCreate]);
  for (int64_t page = 1; page <= 3; ++page) {
    ASSERT_EQ(0, vvc_rand_read(&open, &b, page, 0));
    EXPECT_EQ(page, page_in(b));
  }
  EXPECT_EQ(1u, reads.pages.size());
  // The fourth block was left free.
  int64_t free_blocks = 0;
  for (WCBC *x = file.age_head; x; x = x->age_next) free_blocks += x->page == 0;
  EXPECT_EQ(1, free_blocks);
}

// The smaller of the two numbers bounds the read: nine pages and four blocks give one call for
// four pages.
TEST_F(InMemoryScheme, NoMorePagesAreReadThanTheImageHolds) {
  file.page_count = 9;
  ASSERT_EQ(0, make_image(4));
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_imf_read(&open, &b, 4, 0));
  EXPECT_EQ(std::vector<int64_t>{4}, reads.counts);
  EXPECT_EQ(4, page_in(b));
  // Later pages are read at random into blocks of the image.
  ASSERT_EQ(0, reinterpret_cast<WcSchemeReadFn>(open.scheme[kSchemeRead])(&open, &b, 7, 0));
  EXPECT_EQ(7, page_in(b));
  EXPECT_EQ((std::vector<int64_t>{4, 1}), reads.counts);
}

// The failure must leave the age list as it was, block for block, with the mark at the tail and no
// middle. The read slot still holds the in-memory read, since only a read that works switches to
// the random scheme.
TEST_F(InMemoryScheme, AFailedReadLeavesTheBlocksFreeInChainOrder) {
  file.page_count = 3;
  ASSERT_EQ(0, make_image(3));
  std::vector<WCBC *> before;
  for (WCBC *x = file.age_head; x; x = x->age_next) before.push_back(x);
  reads.fail = RC_LIB_HOST_FAILURE;
  WCBC *b = nullptr;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, vvc_imf_read(&open, &b, 1, 0));
  std::vector<WCBC *> after;
  for (WCBC *x = file.age_head; x; x = x->age_next) after.push_back(x);
  EXPECT_EQ(before, after);
  EXPECT_EQ(nullptr, file.tree_root);
  EXPECT_EQ(file.age_tail, file.age_mark);
  EXPECT_EQ(nullptr, file.age_mid);
  for (WCBC *x : after) EXPECT_EQ(0, x->page);
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_imf_read), open.scheme[kSchemeRead]);
}

TEST_F(InMemoryScheme, APageReservedBeforeTheFirstReadKeepsItsBlock) {
  // An update open reserved page 4 (a buffer of its own, dirty, in the
  // tree) before it read anything.
  file.page_count = 3;
  ASSERT_EQ(0, make_image(4));
  // Stands for the reserved page by hand. The page number must be set before wcbadd, which puts
  // the block into the tree under it, and data_pool must name the pool the buffer came from.
  WCBC *reserved = file.age_head;
  reserved->data = static_cast<char *>(allocate_from(open.page_pool, 4096, 0));
  ASSERT_NE(nullptr, reserved->data);
  reserved->data_pool = open.page_pool;
  memset(reserved->data, 'R', 4096);
  reserved->page = 4;
  reserved->flags |= WCBC_DIRTY;
  ASSERT_EQ(0, wcbadd(&open, reserved));
  WCBC *b = nullptr;
  ASSERT_EQ(0, vvc_imf_read(&open, &b, 1, 0));
  EXPECT_EQ(1, page_in(b));
  // One of the four blocks is taken, and the other three are just enough for pages 1 to 3. The
  // reserved block keeps its own data and gets no part of the image's storage, hence the null
  // run_buffer.
  EXPECT_EQ(std::vector<int64_t>{3}, reads.counts);
  EXPECT_EQ(4, reserved->page);
  EXPECT_EQ('R', reserved->data[0]);
  EXPECT_EQ(nullptr, reserved->run_buffer);
  EXPECT_EQ(reserved, vc_find_page(file.tree_root, 4));
  EXPECT_TRUE(libiotest::buffers_consistent(file));
  // The dirty mark was only set up for this test and comes off before TearDown frees the blocks.
  reserved->flags &= ~WCBC_DIRTY;
}

// The flag without a pool is the state a refused page pool leaves behind. The create call still
// answers RC_NOMEM, but the slots have changed, so the next create through them uses the random
// scheme.
TEST_F(InMemoryScheme, WithoutItsPoolItFallsBackToTheRandomScheme) {
  // The file's pool was asked for before and could not be made.
  file.flags |= WCPF_PAGE_POOL;
  file.page_count = 3;
  EXPECT_EQ(RC_NOMEM, make_image(3));
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_read), open.scheme[kSchemeRead]);
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_create_bcbs), open.scheme[kSchemeCreate]);
  EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_force), open.scheme[kSchemeForce]);
  EXPECT_FALSE(file.flags & WCPF_IMAGE);
}

// ---- Choosing a scheme -------------------------------------------------------

TEST_F(RandomScheme, TheSchemeFollowsTheRequestWcdebugAndTheOpenFlags) {
  struct Case {
    uint32_t request;
    uint64_t wcdebug;
    uint32_t open_flags;
    WcSchemeFn read;
    uint32_t bit;
  };
  // The rows show the order of precedence: request 1 wins over everything, then the wcdebug bits,
  // then open flag 0x80, which alone means sequential. WCDEBUG_RAND beats 0x80, and with nothing
  // set the random scheme is chosen.
  const Case cases[] = {
      {1, WCDEBUG_RAND, 0x80, reinterpret_cast<WcSchemeFn>(&vvc_imf_read), WC_SCHEME_IN_MEMORY},
      {0, WCDEBUG_SEQ, 0, reinterpret_cast<WcSchemeFn>(&vvc_seq_read), WC_SCHEME_SEQUENTIAL},
      {0, 0, 0x80, reinterpret_cast<WcSchemeFn>(&vvc_seq_read), WC_SCHEME_SEQUENTIAL},
      {0, WCDEBUG_RAND, 0x80, reinterpret_cast<WcSchemeFn>(&vvc_rand_read), WC_SCHEME_RANDOM},
      {0, 0, 0, reinterpret_cast<WcSchemeFn>(&vvc_rand_read), WC_SCHEME_RANDOM},
  };
  VC_GCB *g = vc_gcb();
  const uint64_t saved = g->wcdebug_bits;
  for (const Case &c : cases) {
    g->wcdebug_bits = c.wcdebug;
    open.open_flags = c.open_flags;
    // Two stale bits check that the choice replaces the old scheme rather than adding to it. The
    // file's flags carry over from the case before, so they are tested the same way.
    open.lflags = WC_SCHEME_RANDOM | WC_SCHEME_SEQUENTIAL;  // left from before
    EXPECT_EQ(0, hc_buffer_scheme(&open, c.request));
    EXPECT_EQ(c.read, open.scheme[kSchemeRead]);
    EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_pick_bcbs), open.scheme[kSchemePick]);
    EXPECT_EQ(reinterpret_cast<WcSchemeFn>(&vvc_rand_free_bcbs), open.scheme[kSchemeFree]);
    EXPECT_EQ(c.bit, open.lflags & (WC_SCHEME_RANDOM | WC_SCHEME_SEQUENTIAL | WC_SCHEME_IN_MEMORY));
    EXPECT_EQ(c.bit, file.flags & (WC_SCHEME_RANDOM | WC_SCHEME_SEQUENTIAL | WC_SCHEME_IN_MEMORY));
  }
  g->wcdebug_bits = saved;
}

}  // namespace
