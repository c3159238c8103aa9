// Debug pools: wrapping, guarded and protected layouts, the address table,
// every error a check reports (each in a child that must end through the
// crash path with its text), reallocation, reset and deletion, and a
// randomised sequence over every base type that must report nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base_crash.h"
#include "debug_fixture.h"

namespace memtest {
namespace {

using testing::ExitedWithCode;

TEST_F(DebugPools, PoolsMadeUnderADebugBitAreWrapped) {
  settings("CHECK");
  MemoryPool *kib = make(0, 0), *fixed = nullptr, *ts = nullptr, *mm = nullptr;
  ASSERT_EQ(0, wmtpcf(&fixed, 40, 10, 20, 0, &main_task_));
  ASSERT_EQ(0, wmtpc(&ts, 4096, 4096, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_EQ(0, wmtpc(&mm, 0, 0, 0x100000, &main_task_));
  EXPECT_EQ(WM_TYPE_DEBUG, kib->type);
  EXPECT_EQ(WM_TYPE_KIBBLES, kib->base_type);
  EXPECT_EQ(8, block(kib)->pad_length);
  // A fixed pool's cells grow by both pads; its sizes count the same cells.
  EXPECT_EQ(WM_TYPE_FIXED, fixed->base_type);
  EXPECT_EQ(40u, block(fixed)->base_cell_size);
  EXPECT_EQ(56u, fixed->cell_size);
  // 400 and 800 bytes of cells made 1 KiB puddles: 25 cells of 56 bytes each.
  EXPECT_EQ(2048u, fixed->initial_size);
  EXPECT_EQ(2048u, fixed->secondary_size);
  // Pools with a mutex of their own and mmap pools stay as they are.
  EXPECT_NE(WM_TYPE_DEBUG, ts->type);
  EXPECT_NE(WM_TYPE_DEBUG, mm->type);
  for (MemoryPool *p : {kib, fixed, ts, mm}) EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, GuardedAllocationsArePaddedFilledAndRecorded) {
  settings("CHECK FILL");
  MemoryPool *p = make(0, 0);
  const int64_t before = table() ? table()->count : 0;
  char *u = static_cast<char *>(vmalloc_handler(p, 20, 0));
  ASSERT_NE(nullptr, u);
  VmAllocRecord *r = hashfind(table(), u);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(before + 1, table()->count);
  EXPECT_EQ(u - 8, r->front_pad);
  EXPECT_EQ(u + 20, r->back_pad);
  EXPECT_EQ(std::string(8, 'B'), std::string(r->front_pad, 8));
  EXPECT_EQ(std::string(8, 'B'), std::string(r->back_pad, 8));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reinterpret_cast<const uint8_t *>(&g()->alloc_fill)[i % 8], static_cast<uint8_t>(u[i]));
  EXPECT_EQ(20u, r->user_length);
  EXPECT_EQ(36u, r->block_size);
  EXPECT_EQ(p, r->pool);
  EXPECT_EQ(1, block(p)->allocations);
  // A zero length answers 1 and records nothing.
  EXPECT_EQ(WM_EMPTY_BLOCK, vmalloc_handler(p, 0, 0));
  EXPECT_EQ(before + 1, table()->count);
  // KEEPFREES keeps the freed storage out of use, filled for frees.
  settings("KEEPFREES");
  vmfree_handler(p, u, 20, 0);
  EXPECT_EQ(nullptr, hashfind(table(), u));
  for (int i = -8; i < 28; ++i) EXPECT_EQ(reinterpret_cast<const uint8_t *>(&g()->free_fill)[(i + 8) % 8], static_cast<uint8_t>(u[i]));
  EXPECT_EQ(1, block(p)->frees);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, KeeplPoolsAcceptFreesWithAndWithoutTheFlag) {
  settings("CHECK");
  MemoryPool *p = make(WM_KEEPL, 0);
  void *a = vmalloc_handler(p, 40, 0);
  void *b = vmalloc_handler(p, 40, static_cast<int32_t>(WM_KEEPL));
  // The pool keeps lengths: neither the flag nor the length is checked.
  vmfree_handler(p, a, 0, static_cast<int32_t>(WM_KEEPL));
  vmfree_handler(p, b, 12345, 0);
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(0, wmpoold(p));
}

// ---- Errors: each ends the process through the crash path with its text.

struct ErrorCase {
  const char *name;
  const char *words;
  uint32_t pool_flags;
  void (*act)(MemoryPool *p);
  const char *text;  // regular expression over standard error
};

class DebugErrors : public DebugPools, public testing::WithParamInterface<ErrorCase> {};

TEST_P(DebugErrors, AreReportedThenCrash) {
  const ErrorCase &c = GetParam();
  settings(c.words);
  MemoryPool *p = make(c.pool_flags, 0);
  EXPECT_EXIT(c.act(p), ExitedWithCode(ZYN_CRASH_EXIT_CODE), c.text);
}

void double_free(MemoryPool *p) {
  void *a = vmalloc_handler(p, 24, 0);
  vmfree_handler(p, a, 24, 0);
  vmfree_handler(p, a, 24, 0);
}
void wrong_pool(MemoryPool *p) {
  MemoryPool *other = nullptr;
  wmtpc(&other, 0, 1024, 0, reinterpret_cast<void *>(1));
  void *a = vmalloc_handler(other, 24, 0);
  vmfree_handler(p, a, 24, 0);
}
void wrong_length(MemoryPool *p) { vmfree_handler(p, vmalloc_handler(p, 20, 0), 21, 0); }
void keepl_mismatch(MemoryPool *p) { vmfree_handler(p, vmalloc_handler(p, 20, 0), 20, static_cast<int32_t>(WM_KEEPL)); }
void keepl_mismatch_realloc(MemoryPool *p) {
  void *out = nullptr;
  wmrealc(p, vmalloc_handler(p, 20, static_cast<int32_t>(WM_KEEPL)), 20, &out, 40, 0);
}
// A write into storage that a zeroed pool holds as known zero: a later
// allocation finds it.
void trashed(MemoryPool *p) {
  p->puddles->address[p->puddles->length - 100] = 1;
  for (int i = 0; i < 64; ++i) vmalloc_handler(p, 200, 0);
}
void negative_length(MemoryPool *p) { vmalloc_handler(p, static_cast<uint64_t>(-5), 0); }
void foreign_free(MemoryPool *p) {
  alignas(16) static char foreign[64];
  vmfree_handler(p, foreign, 64, 0);
}
void realloc_unknown(MemoryPool *p) {
  alignas(16) static char foreign[64];
  void *out = nullptr;
  wmrealc(p, foreign, 64, &out, 128, 0);
}
void realloc_wrong_length(MemoryPool *p) {
  void *out = nullptr;
  wmrealc(p, vmalloc_handler(p, 64, 0), 65, &out, 128, 0);
}
// A new length near 2^64 is a negative length: reported, nothing moved.
void realloc_negative(MemoryPool *p) {
  void *out = nullptr;
  wmrealc(p, vmalloc_handler(p, 64, 0), 64, &out, UINT64_MAX, 0);
}
void realloc_wrong_pool(MemoryPool *p) {
  MemoryPool *other = nullptr;
  wmtpc(&other, 0, 1024, 0, reinterpret_cast<void *>(1));
  void *out = nullptr;
  wmrealc(p, vmalloc_handler(other, 64, 0), 64, &out, 128, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DebugErrors,
    testing::Values(
        ErrorCase{"DoubleFree", "CHECK", 0, double_free,
                  "\n\nERROR: Someone tried to free memory that's not currently allocated!\n       The free is for "
                  "address 0x[0-9a-f]+, length 24.\n\nRequested pool: 0x[0-9a-f]+ \\(pool #[0-9]+\\), \n"},
        ErrorCase{"WrongPool", "CHECK", 0, wrong_pool,
                  "ERROR: Someone tried to free memory to the wrong pool!\n.*\nCurrent allocation: Allocation #1 at"},
        ErrorCase{"WrongLength", "CHECK", 0, wrong_length,
                  "ERROR: Someone freed this memory with the wrong length!\n       20 bytes allocated, 21 bytes freed\\."},
        ErrorCase{"KeeplMismatch", "CHECK", 0, keepl_mismatch,
                  "ERROR: Someone allocated memory with WM_KEEPL turned OFF and then tried to free\n       it with "
                  "WM_KEEPL turned ON\\.\n"},
        ErrorCase{"KeeplMismatchRealloc", "CHECK", 0, keepl_mismatch_realloc,
                  "WM_KEEPL turned ON and then tried to reallocate\n       it with WM_KEEPL turned OFF\\.\n(.|\n)*"
                  "   Flags: WM_KEEPL\n"},
        ErrorCase{"Trashed", "FILL", WM_ZERO, trashed, "ERROR: Memory trashed between addresses 0x[0-9a-f]+ and 0x[0-9a-f]+\\."},
        ErrorCase{"NegativeLength", "CHECK", 0, negative_length, "ERROR: Someone tried to allocate -5 bytes\\."},
        ErrorCase{"ForeignFree", "CHECK", 0, foreign_free, "not currently allocated!\n.*length 64\\."},
        ErrorCase{"ReallocUnknown", "CHECK", 0, realloc_unknown,
                  "ERROR: Someone tried to reallocate memory that's not currently allocated!\n       The realloc is "
                  "for address 0x[0-9a-f]+, old length 64, new length 128\\."},
        ErrorCase{"ReallocWrongLength", "CHECK", 0, realloc_wrong_length,
                  "ERROR: Someone tried to reallocate memory with the wrong length!\n       Length passed to wmrealc: 65\\."},
        ErrorCase{"ReallocNegative", "CHECK", 0, realloc_negative, "ERROR: Someone tried to allocate -1 bytes\\.\n"},
        ErrorCase{"ReallocWrongPool", "CHECK", 0, realloc_wrong_pool,
                  "ERROR: Someone tried to reallocate memory in the wrong pool!"}),
    [](const testing::TestParamInfo<ErrorCase> &i) { return std::string(i.param.name); });

// One byte past the end is found at the next free; one byte before the
// start by the chase of a later call. The child checks that the report names
// the damaged allocation's own address.
std::string near(const void *user) {
  char text[96];
  snprintf(text, sizeof text, "\n\nERROR: User memory overrun detected near address 0x%08lx.",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(user)));
  return text;
}

TEST_F(DebugPools, OverrunIsFoundAtTheNextFree) {
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  EXPECT_EXIT(
      {
        char *a = static_cast<char *>(vmalloc_handler(p, 21, 0));
        vmalloc_handler(p, 21, 0);
        crash_expecting(near(a));
        a[21] = 'x';
        vmfree_handler(p, a, 21, 0);
      },
      ExitedWithCode(ZYN_CRASH_EXIT_CODE),
      "Allocation #1 at 0x[0-9a-f]+ \\(length 21\\)\n(.|\n)*Trailing sentinel area \\(should be 42424242 "
      "42424242\\):\n[0-9A-F]{16}:  78424242 42424242                    <xBBBBBBB        >\n(.|\n)*FOUND: ");
}

TEST_F(DebugPools, OverrunIsFoundByTheChase) {
  settings("CHECK FREQ 3");
  MemoryPool *p = make(0, 0);
  EXPECT_EXIT(
      {
        vmalloc_handler(p, 30, 0);
        char *b = static_cast<char *>(vmalloc_handler(p, 30, 0));
        crash_expecting(near(b));
        b[-1] = 0;
        for (int i = 0; i < 3; ++i) vmalloc_handler(p, 8, 0);
      },
      ExitedWithCode(ZYN_CRASH_EXIT_CODE),
      "Allocation #2 at 0x[0-9a-f]+ \\(length 30\\)\n(.|\n)*Leading sentinel area \\(should be 42424242 "
      "42424242\\):\n[0-9A-F]{16}:  42424242 42424200(.|\n)*FOUND: ");
}

// Among damaged allocations the chase names the lowest address.
TEST_F(DebugPools, ChaseNamesTheLowestDamagedAddress) {
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  std::vector<char *> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(static_cast<char *>(vmalloc_handler(p, 24, 0)));
  std::sort(blocks.begin(), blocks.end());
  blocks[4][-1] = 0;
  blocks[2][24] = 0;
  EXPECT_EQ(hashfind(table(), blocks[2]), vvmchase(block(p)->live, table()->pattern));
  EXPECT_EQ(hashfind(table(), blocks[2]), hashcheck(table()));
  blocks[4][-1] = 'B';
  blocks[2][24] = 'B';
  for (char *b : blocks) vmfree_handler(p, b, 24, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, FreeToANofreeDebugPoolIsReported) {
  settings("CHECK");
  MemoryPool *p = make(WM_NOFRE, 0);
  EXPECT_EQ(WM_TYPE_NOFREE, p->base_type);
  void *a = vmalloc_handler(p, 16, 0);
  EXPECT_EXIT(vmfree_handler(p, a, 16, 0), ExitedWithCode(ZYN_CRASH_EXIT_CODE),
              "ERROR: Someone tried to free memory to a WM_NOFRE pool\\.\n\nRequested pool: .*\n   ISA: 2K, OSA: 2K, "
              "1 puddle\n   Task: TEST    \n\nCurrent allocation: Allocation #1");
}

// An ordinary no-free pool has no debug block: its header has no creator.
TEST_F(DebugPools, FreeToAnOrdinaryNofreePoolPrintsItsHeader) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 1024, 1024, static_cast<int32_t>(WM_NOFRE), &main_task_));
  void *a = vmalloc_handler(p, 16, 0);
  EXPECT_EXIT(vmfree_handler(p, a, 16, 0), ExitedWithCode(ZYN_CRASH_EXIT_CODE),
              "Invalid wmfree\\(\\) attempt to WM_NOFRE pool!\n\nRequested pool: 0x[0-9a-f]+ \\(pool #[0-9]+\\), \n   "
              "ISA: 1K, OSA: 1K, 1 puddle\n   Task: TEST    \n$");
}

// PROTITEM n: the n-th debug allocation ends where its pages end, and the
// page behind it is not mapped: the first byte past it faults, there.
void *fault_expected_at = nullptr;
void report_fault(int, siginfo_t *info, void *) {
  const char *text = info->si_addr == fault_expected_at ? "fault at the item's end\n" : "fault elsewhere\n";
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
  _exit(3);
}

TEST_F(DebugPools, ProtectedItemFaultsOneBytePastItsEnd) {
  settings("CHECK PROTITEM 2");
  MemoryPool *p = make(0, 0);
  char *first = static_cast<char *>(vmalloc_handler(p, 20, 0));
  char *second = static_cast<char *>(vmalloc_handler(p, 20, 0));
  VmAllocRecord *r1 = hashfind(table(), first), *r2 = hashfind(table(), second);
  ASSERT_NE(nullptr, r2);
  EXPECT_EQ(0u, r1->record_flags & VM_DEBUG_PROTECTED);
  EXPECT_EQ(VM_DEBUG_PROTECTED, r2->record_flags & VM_DEBUG_PROTECTED);
  EXPECT_EQ(nullptr, r2->front_pad);
  EXPECT_EQ(r2->block + r2->block_size, second + 24);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(second) % 8);
  EXPECT_EQ(r2->block_size + g()->page_size, r2->real_size);
  memset(second, 7, 24);  // the rounding slack is still the item's
  EXPECT_EXIT(
      {
        fault_expected_at = second + 24;
        struct sigaction sa {};
        sa.sa_sigaction = report_fault;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGBUS, &sa, nullptr);
        *static_cast<volatile char *>(fault_expected_at) = 1;
      },
      ExitedWithCode(3), "^fault at the item's end\n$");
  vmfree_handler(p, second, 20, 0);
  vmfree_handler(p, first, 20, 0);
  EXPECT_EQ(0, wmpoold(p));
}

// PROTPOOL makes even a THRDSAFE pool a (protected) debug pool; its users on
// several threads share the address table.
TEST_F(DebugPools, ProtectedThrdsafePoolServesSeveralThreads) {
  MemoryPool *p = nullptr;
  settings("PROTPOOL ALL");
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_EQ(WM_TYPE_DEBUG, p->type);
  EXPECT_EQ(VM_DEBUG_PROTECTED, block(p)->flags & VM_DEBUG_PROTECTED);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(11 + t);
      std::vector<std::pair<char *, uint64_t>> mine;
      for (int step = 0; step < 60; ++step) {
        if (mine.empty() || rng() % 3) {
          uint64_t n = 1 + rng() % 300;
          char *b = static_cast<char *>(vmalloc_handler(p, n, 0));
          if (!b) {
            ++failures[t];
            continue;
          }
          memset(b, t + 1, n);
          mine.emplace_back(b, n);
        } else {
          auto [b, n] = mine.back();
          mine.pop_back();
          if (std::count(b, b + n, static_cast<char>(t + 1)) != static_cast<long>(n)) ++failures[t];
          vmfree_handler(p, b, n, 0);
        }
      }
      for (auto [b, n] : mine) vmfree_handler(p, b, n, 0);
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(0, wmpoold(p));
}

// The table grows past three records per bucket to the next prime size,
// and every record is found again afterwards.
TEST_F(DebugPools, AddressTableGrowsAndFindsEveryRecord) {
  settings("STATS");
  MemoryPool *p = make(0, 0);
  std::vector<void *> blocks;
  const int n = 3 * hashprimes[0] + 1;
  for (int i = 0; i < n; ++i) {
    blocks.push_back(vmalloc_handler(p, 8, 0));
    ASSERT_NE(nullptr, blocks.back());
    if (i == n - 2) {
      EXPECT_EQ(hashprimes[0], table()->size);
    }
  }
  EXPECT_EQ(hashprimes[1], table()->size);
  EXPECT_EQ(n, table()->count);
  EXPECT_EQ(n, table()->peak);
  for (void *b : blocks) ASSERT_NE(nullptr, hashfind(table(), b));
  EXPECT_EQ(nullptr, hashcheck(table()));
  for (void *b : blocks) vmfree_handler(p, b, 8, 0);
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(hashprimes[1], table()->size);  // only grows
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, AddressTableRoutines) {
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  char *a = static_cast<char *>(vmalloc_handler(p, 40, 0));
  VmAllocRecord *r = hashfind(table(), a);
  // Any address of the real storage finds the record; one past it does not.
  EXPECT_EQ(r, hashrange(table(), r->real_start));
  EXPECT_EQ(r, hashrange(table(), r->real_start + r->real_size - 1));
  EXPECT_EQ(nullptr, hashrange(table(), r->real_start + r->real_size + 4096));
  EXPECT_EQ(nullptr, hashfind(table(), a + 1));
  EXPECT_EQ(0, checkelem(r, table()->pattern));
  a[40] = 0;
  EXPECT_EQ(1, checkelem(r, table()->pattern));
  EXPECT_EQ(r, hashcheck(table()));
  EXPECT_EQ(r, vvmchase(block(p)->live, table()->pattern));
  a[40] = 'B';
  EXPECT_EQ(nullptr, hashcheck(table()));
  EXPECT_EQ(nullptr, hashfind(nullptr, a));
  EXPECT_EQ(a, vmtitem(a, "the item"));
  EXPECT_STREQ("the item", r->tag_line);
  EXPECT_EQ(p, vmtpool(p, "the pool"));
  EXPECT_STREQ("the pool", p->tag_line);
  vmfree_handler(p, a, 40, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, ReallocationInPlaceMovedAndRefused) {
  settings("CHECK FILL");
  MemoryPool *p = make(0, 0);
  char *a = static_cast<char *>(vmalloc_handler(p, 100, 0));
  memset(a, 'a', 100);
  void *out = nullptr;
  // Shrinking stays in place and moves the back pad.
  ASSERT_EQ(0, wmrealc(p, a, 100, &out, 60, 0));
  EXPECT_EQ(a, out);
  VmAllocRecord *r = hashfind(table(), a);
  EXPECT_EQ(60u, r->user_length);
  EXPECT_EQ(a + 60, r->back_pad);
  EXPECT_EQ(std::string(8, 'B'), std::string(a + 60, 8));
  // Growing beyond the block is refused under WM_NOMOVE...
  EXPECT_EQ(WM_RC_MUSTMOVE, wmrealc(p, a, 60, &out, 500, static_cast<int32_t>(WM_NOMOVE)));
  // ...and otherwise moves, rehashed under the new address.
  ASSERT_EQ(0, wmrealc(p, a, 60, &out, 500, 0));
  char *b = static_cast<char *>(out);
  ASSERT_NE(a, b);
  EXPECT_EQ(nullptr, hashfind(table(), a));
  EXPECT_EQ(r, hashfind(table(), b));
  EXPECT_EQ(std::string(60, 'a'), std::string(b, 60));
  EXPECT_EQ(b + 500, r->back_pad);
  EXPECT_EQ(std::string(8, 'B'), std::string(b + 500, 8));
  EXPECT_EQ(0, checkelem(r, table()->pattern));
  vmfree_handler(p, b, 500, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, ProtectedReallocationMovesToNewPages) {
  settings("PROTPOOL ALL FILL");
  MemoryPool *p = make(0, 0);
  char *a = static_cast<char *>(vmalloc_handler(p, 100, 0));
  memset(a, 'q', 100);
  void *out = nullptr;
  ASSERT_EQ(0, wmrealc(p, a, 100, &out, 5000, 0));
  char *b = static_cast<char *>(out);
  VmAllocRecord *r = hashfind(table(), b);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(nullptr, hashfind(table(), a));
  EXPECT_EQ(std::string(100, 'q'), std::string(b, 100));
  EXPECT_EQ(r->block + r->block_size, b + 5000);
  EXPECT_EQ(r->block_size + g()->page_size, r->real_size);
  vmfree_handler(p, b, 5000, 0);
  EXPECT_EQ(0, wmpoold(p));
}

// After a reset with HISTORY the records stay findable with a "Poolr'ed"
// entry; deleting the pool drops them.
TEST_F(DebugPools, ResetWithHistoryKeepsTheRecords) {
  settings("CHECK HISTORY");
  MemoryPool *p = make(0, 0);
  void *a = vmalloc_handler(p, 32, 0);
  void *out = nullptr;
  ASSERT_EQ(0, wmrealc(p, a, 32, &out, 16, 0));
  ASSERT_EQ(0, wmpoolr(p));
  VmAllocRecord *r = hashfind(table(), a);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r, block(p)->released);
  EXPECT_EQ(nullptr, block(p)->live);
  std::vector<int32_t> seen;
  for (VmHistory *h = r->history; h; h = h->next) seen.push_back(h->action);
  EXPECT_EQ((std::vector<int32_t>{VM_HIST_ALLOCATED, VM_HIST_REALLOCATED, VM_HIST_POOLRED}), seen);
  EXPECT_EQ(16u, r->history_tail->length);
  // A kept record is no longer allocated: freeing it is an error.
  EXPECT_EXIT(vmfree_handler(p, a, 16, 0), ExitedWithCode(ZYN_CRASH_EXIT_CODE), "not currently allocated");
  // The pool serves again; the same address may come back.
  void *again = vmalloc_handler(p, 32, 0);
  vmfree_handler(p, again, 32, 0);
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(nullptr, hashfind(table(), a));
  EXPECT_EQ(0, table()->count);
}

TEST_F(DebugPools, ResetWithoutHistoryForgetsEverything) {
  settings("CHECK FILL");
  MemoryPool *p = make(0, 0);
  for (int i = 0; i < 10; ++i) vmalloc_handler(p, 50, 0);
  ASSERT_EQ(0, wmpoolr(p));
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(nullptr, block(p)->live);
  // The puddles are filled for frees, apart from the free chain's own words.
  const char *last = p->puddles->address + p->puddles->length - 8;
  EXPECT_EQ(0, memcmp(last, &g()->free_fill, 8));
  void *b = vmalloc_handler(p, 50, 0);
  vmfree_handler(p, b, 50, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, ChaseOnRequestAndPeriodically) {
  settings("CHECK FREQ 1");
  MemoryPool *p = make(0, 0);
  char *a = static_cast<char *>(vmalloc_handler(p, 16, 0));
  EXPECT_EQ(0, vmchase(p));
  EXPECT_EQ(0, vmchase(nullptr));
  a[16] = 0;
  EXPECT_EXIT(vmchase(p), ExitedWithCode(ZYN_CRASH_EXIT_CODE), "overrun detected near address");
  // Without CHECK the chase never runs.
  settings("NOCHECK");
  EXPECT_EQ(0, vmchase(p));
  a[16] = 'B';
  vmfree_handler(p, a, 16, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, DeletionPoisonsTheBlock) {
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  vmalloc_handler(p, 10, 0);
  vmalloc_handler(p, 20, 0);
  EXPECT_EQ(2, table()->count);
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(0xDEADDBDBu, reinterpret_cast<uintptr_t>(p->debug));
}

// A storage shortage in the debug layer follows the failure rules.
TEST_F(DebugPools, NoStorageForPagesChargesTheDeficit) {
  settings("PROTITEM ALL CHECK");
  MemoryPool *p = make(0, 0);
  // More pages than one request may map.
  EXPECT_EQ(nullptr, vmalloc_handler(p, uint64_t{1} << 40, static_cast<int32_t>(WM_DEFICIT)));
  EXPECT_EQ(int64_t{1} << 40, main_task_.deficit);
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(0, wmpoold(p));
}

// ---- A randomised sequence over every base type reports nothing.

struct BaseCase {
  const char *name;
  uint64_t element;
  uint32_t flags;
  bool normal;
  bool purify;
  bool frees;
  uint64_t largest;
};

class DebugRandom : public DebugPools, public testing::WithParamInterface<BaseCase> {};

TEST_P(DebugRandom, ReportsNothing) {
  const BaseCase &c = GetParam();
  settings("CHECK FREQ 7 HISTORY FILL ON");
  g()->normal_pools = c.normal ? 1 : 0;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 32, 64, static_cast<int32_t>(c.flags), &main_task_)
                         : wmtpc(&p, 8192, 16384, static_cast<int32_t>(c.flags), &main_task_));
  g()->normal_pools = 0;
  ASSERT_EQ(WM_TYPE_DEBUG, p->type);
  if (c.purify) {
    p->base_type = WM_TYPE_PURIFY;
    p->base_allocate = g()->types[WM_TYPE_PURIFY].allocate;
    p->base_free = g()->types[WM_TYPE_PURIFY].free;
  }
  random_sequence(p, c.largest, c.frees, 0xdeb60000u + c.flags + static_cast<uint32_t>(c.element));
  EXPECT_EQ(nullptr, hashcheck(table()));
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(0, table()->count);
  EXPECT_EQ(0u, main_task_.pools.total);  // every puddle went back with the pool
}

INSTANTIATE_TEST_SUITE_P(
    BaseTypes, DebugRandom,
    testing::Values(BaseCase{"Kibbles", 0, 0, false, false, true, 5000},
                    BaseCase{"KibblesKeepingLengths", 0, WM_KEEPL, false, false, true, 5000},
                    BaseCase{"KibblesZeroed", 0, WM_ZERO, false, false, true, 5000},
                    BaseCase{"Fixed", 40, 0, false, false, true, 40},
                    BaseCase{"FixedZeroed", 200, WM_ZERO, false, false, true, 200},
                    BaseCase{"Nofree", 0, WM_NOFRE, false, false, false, 3000},
                    BaseCase{"Normal", 0, 0, true, false, true, 5000},
                    BaseCase{"NormalKeepingLengths", 0, WM_KEEPL, true, false, true, 5000},
                    BaseCase{"MallocBacked", 0, 0, false, true, true, 5000}),
    [](const testing::TestParamInfo<BaseCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace memtest
