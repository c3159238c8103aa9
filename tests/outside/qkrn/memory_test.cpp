// Kernel memory outside pools: the three areas in the pool format, block
// memory adopted by "TKM Low ", the tracker, the danger notice raised by the
// memory threshold, and the out-of-memory abort.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "kernel_fixture.h"
#include "counter_wait.h"

using namespace qkrntest;

namespace {

class qkrnMemory : public KernelTest {};

// Walks an area's chunks under its lock; returns the bytes of free blocks.
uint64_t walk_area(TKArea *a) {
  // The checks in this function are non-fatal on purpose: gtest's fatal ones need a void function,
  // and leaving early would keep the area locked.
  EXPECT_EQ(TK_OK, a->lock->lock(a->lock, 1, 1));
  uint64_t total = 0, free_bytes = 0;
  for (TKChunk *c = static_cast<TKChunk *>(a->first_chunk); c; c = c->next) {
    EXPECT_EQ(a, c->owner);
    total += c->size;
    char *base = reinterpret_cast<char *>(c);
    char *at = base + TK_CHUNK_HEADER_SIZE;
    while (at < base + c->size) {
      TKBlockHeader *h = reinterpret_cast<TKBlockHeader *>(at);
      EXPECT_EQ(c, h->chunk);
      // The low bits of the size word hold flags and must be masked off before the size can lead
      // to the next block.
      uint64_t size = h->size_word & ~uint64_t(TK_BLOCK_FLAGS);
      EXPECT_GE(size, 32u);
      // Padding blocks are not in use but do not count as free either. Adding them would break the
      // comparison with free_bytes below.
      if (!(h->size_word & (TK_BLOCK_IN_USE | TK_BLOCK_PADDING))) free_bytes += size;
      at += size;
    }
    // Blocks lie end to end, so the last one has to finish exactly at the chunk's end.
    EXPECT_EQ(base + c->size, at);
  }
  // The area's running totals must agree with what the walk added up.
  EXPECT_EQ(a->total_bytes, total);
  EXPECT_EQ(a->free_bytes, free_bytes);
  a->lock->unlock(a->lock);
  return free_bytes;
}

TEST_F(qkrnMemory, AreasUseThePoolFormat) {
  // The test relies on the order of the area list: "TKM Low ", then "TKM     ", then "Kernel P".
  TKArea *low = h->mem_stats->first_area;
  TKArea *tkm = low->next;
  TKArea *kp = tkm->next;
  EXPECT_EQ(nullptr, low->first_chunk) << "no block memory offered yet";
  EXPECT_NE(nullptr, kp->first_chunk);
  EXPECT_NE(nullptr, tkm->first_chunk);
  // Object records come from "Kernel P", names from "TKM     ".
  TKEvent *e = h->create_event(h, nullptr, nullptr, "a name in TKM");
  // Tests whether an address lies within one of the area's chunks. The chunk's own start address
  // does not count, as its header is there.
  auto inside = [](TKArea *a, const void *p) {
    for (TKChunk *c = static_cast<TKChunk *>(a->first_chunk); c; c = c->next)
      if (p > static_cast<const void *>(c) && p < static_cast<const void *>(reinterpret_cast<char *>(c) + c->size))
        return true;
    return false;
  };
  EXPECT_TRUE(inside(kp, e));
  EXPECT_TRUE(inside(tkm, e->name));
  for (TKArea *a = low; a; a = a->next) walk_area(a);
  // Releasing the event gives its name back to the area, and the second walk checks that blocks
  // and totals still agree.
  e->release(e);
  walk_area(tkm);
}

TEST_F(qkrnMemory, BlockMemoryIsAdoptedOnceByTkmLow) {
  const size_t size = 256 * 1024;
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mem);
  TKMemStats *st = h->mem_stats;
  // The block memory is offered just by filling in these fields. Nothing happens until the next
  // allocation, here the event's, finds them and adopts the range.
  st->block_base = reinterpret_cast<uint64_t>(mem);
  st->block_size = size;
  st->block_limit1 = 0xA00000;
  st->block_limit2 = 0x500000;
  TKEvent *e = h->create_event(h, nullptr, nullptr, "low");
  TKArea *low = st->first_area;
  ASSERT_NE(nullptr, low->first_chunk);
  // The chunk header is placed at the very start of the offered memory, so the first chunk and the
  // mapping share an address.
  EXPECT_EQ(mem, low->first_chunk);
  EXPECT_EQ(size, low->total_bytes);
  // The event record itself must now come from the adopted range, although records came from
  // "Kernel P" in the test above.
  EXPECT_GE(reinterpret_cast<char *>(e), static_cast<char *>(mem));
  EXPECT_LT(reinterpret_cast<char *>(e), static_cast<char *>(mem) + size);
  walk_area(low);
  // The same base is not adopted twice.
  TKEvent *f = h->create_event(h, nullptr, nullptr, nullptr);
  EXPECT_EQ(size, low->total_bytes);
  e->release(e);
  f->release(f);
  EXPECT_EQ(0xA00000u, st->block_limit1);
}

TEST_F(qkrnMemory, TrackerRegistrations) {
  TKTracker *t = h->tracker;
  EXPECT_EQ(0u, t->on);
  uint64_t a = t->register_pool(t, reinterpret_cast<void *>(0x1000), "VMGPOOL");
  // A registration without a pool or a name is accepted and still gets its own id.
  uint64_t b = t->register_pool(t, nullptr, nullptr);
  EXPECT_NE(0u, a);
  EXPECT_NE(a, b);
  EXPECT_EQ(TK_OK, t->report_pool(t, a, 3, 4096));
  EXPECT_EQ(TK_OK, t->report_pool(t, a, 2, -1024));
  // Reports carry signed changes that are summed up: 4096 - 1024 = 3072.
  EXPECT_EQ(3072u, t->puddle_bytes);
  EXPECT_EQ(TK_OK, t->report_lake(t, TK_LAKE_NEW, nullptr, 1 << 20, 1 << 20));
  EXPECT_EQ(TK_OK, t->report_lake(t, TK_LAKE_GONE, nullptr, 1 << 20, -(1 << 20)));
  EXPECT_EQ(0u, t->lake_bytes);
  EXPECT_EQ(TK_OK, t->unregister_pool(t, a));
  // An id is good for one unregistration, and the second try is refused.
  EXPECT_EQ(TK_E_INVALID, t->unregister_pool(t, a));
  EXPECT_EQ(TK_OK, t->unregister_pool(t, b));
  // High-water marks: word 3 is never cleared, words 1 and 2 are.
  TKPool *p = h->create_pool(h, nullptr, nullptr, nullptr);
  p->allocate(p, 1 << 20, 0);
  // Read while the pool still holds its megabyte, so the marks must have reached at least this
  // value.
  uint64_t peak = t->kernel_bytes;
  p->release(p);
  EXPECT_GE(t->high_water, peak);
  EXPECT_GE(t->system_high_water, peak);
  // Two of the marks are reset to 0 the way a client does it, atomically and in place. The system
  // mark is left alone, so it must still show the old peak below.
  __atomic_and_fetch(&t->high_water, 0, __ATOMIC_SEQ_CST);
  __atomic_and_fetch(&t->pool_high_water, 0, __ATOMIC_SEQ_CST);
  TKEvent *e = h->create_event(h, nullptr, nullptr, nullptr);
  TKPool *q = h->create_pool(h, nullptr, nullptr, nullptr);
  q->allocate(q, 10, 0);
  EXPECT_GT(t->high_water, 0u);
  // The cleared mark climbs again from current use. The megabyte has been released by now, so it
  // stays below the earlier peak.
  EXPECT_LT(t->high_water, peak);
  // Even a request for ten bytes makes the pool take 0x10000 bytes, 65536, and the mark records
  // that amount.
  EXPECT_EQ(0x10000u, t->pool_high_water);
  EXPECT_GE(t->system_high_water, peak);
  q->release(q);
  e->release(e);
}

TEST(qkrnTrackerBoot, OnWithTheControl) {
  TKHandle *h = boot({{"QKRN_TRACKER", "1"}, {"QKRN_ABORT_NOMEM", "1"}});
  ASSERT_NE(nullptr, h);
  EXPECT_NE(0u, h->tracker->on);
  EXPECT_TRUE(h->mem_stats->flags & TK_STATS_ABORT_NOMEM);
  // Counting has a control of its own and is not switched on by the tracker.
  EXPECT_FALSE(h->mem_stats->flags & TK_STATS_COUNTING);
  h->destroy(h);
}

// ---- Danger notice -----------------------------------------------------

std::atomic<int> g_danger_calls;
// Both are atomic because the handler runs on another thread than the test that reads them.
std::atomic<uint64_t> g_danger_thread;

void danger_handler(int32_t signo, siginfo_t *info, void *uc) {
  // The notice is told from a real signal by its arguments: signal number 0, an info record that
  // also says 0, and no context. Other calls are not counted.
  if (signo == 0 && info && info->si_signo == 0 && uc == nullptr) ++g_danger_calls;
  g_danger_thread = static_cast<uint64_t>(pthread_self());
}

TEST(qkrnDanger, ThresholdCrossingRaisesTheNoticeOnce) {
  TKHandle *h = boot({{"QKRN_DANGER_PERCENT", "50"}});
  ASSERT_NE(nullptr, h);
  static void *table[TK_SIGNAL_TABLE_SLOTS] = {};
  // Slot 0 is where the kernel looks for the handler of the notice. Real signals use the slot of
  // their own number.
  table[0] = reinterpret_cast<void *>(danger_handler);
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  g_danger_calls = 0;
  int64_t *limit = nullptr, inuse = 0;
  uint64_t len = 8;
  // A cell read yields a pointer to the live value, so the assignment below changes the limit
  // itself. The integer read on the next line only copies.
  h->registry_read(h, U"host.tkm.memLimit", 17, TK_REG_CELL, &limit, &len);
  h->registry_read(h, U"host.tkm.meminuse", 17, TK_REG_INT, &inuse, &len);
  *limit = inuse * 2 + 0x30000;  // half of it is just above in-use
  TKPool *p = h->create_pool(h, nullptr, nullptr, nullptr);
  // Half of the limit is in-use plus 0x18000. This request stays under that, and the later 0x20000
  // is larger than the whole margin.
  p->allocate(p, 0x8000, 0);   // below the threshold
  // Waits a tenth of a second so that a wrongly raised notice would have time to arrive before the
  // count is checked.
  usleep(100000);
  EXPECT_EQ(0, g_danger_calls.load());
  p->allocate(p, 0x20000, 0);  // crosses it
  EXPECT_TRUE(zyntest::wait_for_count(g_danger_calls, 1));
  EXPECT_NE(static_cast<uint64_t>(pthread_self()), g_danger_thread.load()) << "runs on the signal thread";
  p->allocate(p, 0x8000, 0);   // still above: no second notice
  usleep(100000);
  EXPECT_EQ(1, g_danger_calls.load());
  // Raises the notice directly, which works even though use is still above the threshold.
  library().danger();
  EXPECT_TRUE(zyntest::wait_for_count(g_danger_calls, 2));
  p->release(p);
  h->destroy(h);
}

TEST(qkrnDanger, TheDangerSignalRaisesTheNotice) {
  TKHandle *h = boot({{"QKRN_DANGER_SIGNAL", std::to_string(SIGPWR)}});
  ASSERT_NE(nullptr, h);
  static void *table[TK_SIGNAL_TABLE_SLOTS] = {};
  table[0] = reinterpret_cast<void *>(danger_handler);
  table[SIGPWR] = reinterpret_cast<void *>(danger_handler);  // the kernel keeps the signal for itself
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  g_danger_calls = 0;
  // The handler sits in both slots but counts only calls with signal number 0, so a count of 1
  // means the signal was turned into the notice.
  kill(getpid(), SIGPWR);
  EXPECT_TRUE(zyntest::wait_for_count(g_danger_calls, 1));
  EXPECT_NE(static_cast<uint64_t>(pthread_self()), g_danger_thread.load());
  h->configure_signals(h, nullptr, TK_SIGNALS_CLEANUP);
  h->destroy(h);
}

// ---- Out of memory -----------------------------------------------------

TEST(qkrnNomemDeathTest, AbortsAfterTheRoutine) {
  // Forked without re-executing: that also works under the emulator.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The block runs in a child process, so its abort does not end the test program. The fail rule
  // hits allocations from the pool named "doomed", and the message must give the figures first and
  // name that pool on a later line.
  EXPECT_DEATH(
      {
        TKHandle *h = boot({{"QKRN_ABORT_NOMEM", "1"}, {"QKRN_FAIL", "alloc:doomed"}});
        TKPool *p = h->create_pool(h, nullptr, nullptr, "doomed");
        p->allocate(p, 8, 0);
      },
      "qkrn: out of memory: kernel bytes [0-9]+, limit [0-9]+, in use [0-9]+\n.*pool doomed");
}

}  // namespace
