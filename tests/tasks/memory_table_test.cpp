// The memory table of the diagnostic display: pools of tasks and of the
// REBs they made, in ring order, with owner names, flag texts and figures.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "memory_services.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "task_fixture.h"
#include "tasks_reb.h"
#include "log_lines.h"

namespace tasktest {
namespace {

// A reference to the recorder's shared vector, not a copy: what vmcde logs through the message
// vector lands here. It outlives each test, so it has to be emptied before a table is read.
std::vector<std::string> &table_lines = zyntest::log_lines();

// Columns stay as text with their padding, so comparing a field also checks its width and
// alignment.
struct TableRow {
  std::string owner, pid, isa, osa, flags, size, free;
};

// A 16-digit column as the log's formatter writes "%16lx".
std::string hex(uint64_t n) {
  // Sixteen digits and the closing NUL.
  char text[17];
  snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(n));
  return text;
}
std::string hex(const void *p) { return hex(reinterpret_cast<uintptr_t>(p)); }

class MemoryTable : public TaskTest {
 protected:
  // The callbacks give the memory services the running task and the pool lists of tasks and REBs.
  // The kernel REB must be set too: without it vmcde answers RC_NOMEM. The lines are cleared last,
  // so nothing logged during set-up counts as part of a table.
  void SetUp() override {
    TaskTest::SetUp();
    VmNeighbours vm{};
    vm.running_task = [] { return static_cast<void *>(ht_get_thread_tcb()); };
    vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
    vm.reb_pools = [](void *reb) { return &static_cast<REB *>(reb)->pools; };
    vm_set_neighbours(&vm);
    mv_.slot[kMvRebLog] = reinterpret_cast<void *>(&zyntest::record_log_line);
    gcb_.message_vector = &mv_;
    tmb_.kernel_reb = &reb_;
    table_lines.clear();
  }
  // mv_ is a member of the fixture, so the GCB must let go of it before the fixture is destroyed.
  void TearDown() override {
    gcb_.message_vector = nullptr;
    TaskTest::TearDown();
  }
  // The rows written, in order; every other line checked for its place.
  std::vector<TableRow> rows() {
    const std::string ruler =
        "+--------------------+----------------+----+----+--------+----------------+----------------+";
    std::vector<TableRow> out;
    // An ASSERT cannot be used in a function that returns a value, so the size is tested again to
    // leave before the header lines are indexed.
    EXPECT_GE(table_lines.size(), 4u);
    if (table_lines.size() < 4) return out;
    EXPECT_EQ(ruler, table_lines[0]);
    EXPECT_EQ("+      TaskName      +      PID       + ISA+ OSA+  Flags +      Size      +     Free       +", table_lines[1]);
    EXPECT_EQ(ruler, table_lines[2]);
    // After the three header lines each row is followed by a ruler, and the last line is the
    // total. Two rows make 8 lines: i takes 3 and 5, and stops at 7, the total.
    for (size_t i = 3; i + 1 < table_lines.size(); i += 2) {
      EXPECT_EQ(ruler, table_lines[i + 1]);
      std::vector<std::string> f;
      std::stringstream in(table_lines[i]);
      for (std::string part; std::getline(in, part, '+');) f.push_back(part);
      // The leading '+' yields an empty first part and the trailing one yields none, so seven
      // columns split into eight parts.
      EXPECT_EQ(8u, f.size()) << table_lines[i];
      if (f.size() == 8) out.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
    }
    return out;
  }
  MessageVector mv_{};
};

// The PID column holds the pool's address, which identifies a row even where the owner is blank. A
// missing pool fails the test and yields an empty row.
TableRow find(const std::vector<TableRow> &rows, const void *pool) {
  for (const TableRow &r : rows)
    if (r.pid == hex(pool)) return r;
  ADD_FAILURE() << "no row for pool " << hex(pool);
  return {};
}
// Answers rows.size() when the pool has no row, so callers must check the index before using it.
size_t row_index_of(const std::vector<TableRow> &rows, const void *pool) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].pid == hex(pool)) return i;
  return rows.size();
}

// Each letter has its own position among the eight: T at 0, K at 3, Z at 4, F at 5, N at 6, S at
// 7.
TEST_F(MemoryTable, FlagTextsNameEachKindOfPool) {
  struct Case {
    const char *what;
    uint32_t flags;
    uint64_t element;  // fixed cells when non-zero
    const char *wanted;
  } cases[] = {
      {"plain", 0, 0, "T       "},
      {"keeping lengths", WM_KEEPL, 0, "T  K    "},
      {"zeroing", WM_ZERO, 0, "T   Z   "},
      {"fixed cells", 0, 48, "T    F  "},
      {"nofree", WM_NOFRE, 0, "T     N "},
      {"thread-safe", WM_THRDSAFE, 0, "T      S"},
  };
  std::vector<MemoryPool *> pools;
  for (const Case &c : cases) {
    MemoryPool *p = nullptr;
    ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 16, 16, static_cast<int32_t>(c.flags), main())
                           : wmtpc(&p, 4096, 8192, static_cast<int32_t>(c.flags), main()))
        << c.what;
    pools.push_back(p);
  }
  ASSERT_EQ(0, vmcde(0, nullptr, nullptr, 0));
  std::vector<TableRow> r = rows();
  for (size_t i = 0; i < pools.size(); ++i) {
    TableRow row = find(r, pools[i]);
    EXPECT_EQ(cases[i].wanted, row.flags) << cases[i].what;
    if (!cases[i].element) {
      EXPECT_EQ("  4K", row.isa) << cases[i].what;
    }
  }
  EXPECT_EQ("MAIN                ", r.front().owner) << "the task's first row names it";
  for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(std::string(20, ' '), r[i].owner) << "row " << i;
  for (MemoryPool *p : pools) wmpoold(p);
}

TEST_F(MemoryTable, ADebugPoolOverANofreePoolShowsBoth) {
  // From here on a new pool is a debug pool, which the type check below confirms; D joins T and N
  // without displacing either.
  ASSERT_EQ(0, vmoparse(nullptr, "CHECK", 5));
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, static_cast<int32_t>(WM_NOFRE), main()));
  ASSERT_EQ(static_cast<uint32_t>(WM_TYPE_DEBUG), p->type);
  ASSERT_EQ(0, vmcde(0, nullptr, nullptr, 0));
  EXPECT_EQ("T D   N ", find(rows(), p).flags);
  wmpoold(p);
}

TEST_F(MemoryTable, SizeIsThePuddlesAndFreeIsTheFreeChain) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, 0, main()));
  std::vector<void *> blocks;
  // 40,000 bytes cannot fit in one 4096-byte puddle. Freeing every second block then leaves 20
  // blocks in use and a free chain that is not empty.
  for (int i = 0; i < 40; ++i) blocks.push_back(vmalloc_handler(p, 1000, 0));  // several puddles
  for (size_t i = 0; i < blocks.size(); i += 2) vmfree_handler(p, blocks[i], 1000, 0);
  uint64_t info[3] = {};
  ASSERT_EQ(0, wmpinfo(p, 1, info));
  uint64_t size = 0, free_bytes = 0;
  vm_display_figures(p, &size, &free_bytes);
  EXPECT_EQ(info[0], size);
  EXPECT_GT(free_bytes, 0u);
  ASSERT_EQ(0, vmcde(0, nullptr, nullptr, 0));
  std::vector<TableRow> r = rows();
  TableRow row = find(r, p);
  EXPECT_EQ(hex(size), row.size);
  EXPECT_EQ(hex(free_bytes), row.free);
  uint64_t kib = 0;
  // Each row is cut to whole KiB before adding, which can differ from cutting the sum: two rows of
  // 1536 bytes give 1 + 1 = 2, not 3.
  for (const TableRow &x : r) kib += std::stoull(x.size, nullptr, 16) >> 10;
  EXPECT_EQ("Pools = " + std::to_string(r.size()) + "  Size = " + std::to_string(kib) + "K", table_lines.back());
  wmpoold(p);
}

TEST_F(MemoryTable, PoolsOfAREBFollowTheTaskThatMadeItWithBlankNames) {
  MemoryPool *own = nullptr;
  ASSERT_EQ(0, wmtpc(&own, 4096, 4096, 0, main()));
  REB *r = nullptr;
  ASSERT_EQ(0, wtrcrt(main(), wtrcgov(main()), "SCRATCH", 7, 0, 8192, 4096, &r));
  MemoryPool *extra = nullptr;
  ASSERT_EQ(0, wmrpc(&extra, 4096, 4096, 0, r));
  ASSERT_EQ(0, vmcde(0, nullptr, nullptr, 0));
  std::vector<TableRow> rows_now = rows();
  size_t task_row = row_index_of(rows_now, own), reb_row = row_index_of(rows_now, reb_pool(r)),
         extra_row = row_index_of(rows_now, extra);
  // Only the REB's rows need this check. A missing task row would have the index rows.size() and
  // fail the order comparisons below.
  ASSERT_LT(reb_row, rows_now.size());
  ASSERT_LT(extra_row, rows_now.size());
  EXPECT_LT(task_row, reb_row);
  EXPECT_LT(task_row, extra_row);
  EXPECT_EQ("H       ", rows_now[reb_row].flags) << "the REB's own pool";
  EXPECT_EQ("R       ", rows_now[extra_row].flags);
  EXPECT_EQ(std::string(20, ' '), rows_now[reb_row].owner);
  EXPECT_EQ("  8K", rows_now[reb_row].isa);
  wtrdel(r);
  wmpoold(own);
}

// Keeps the task alive, with its pools, while the table is written. The ECB is on the test's
// stack, so the test must post it and wait for the task's end before returning.
int32_t park_in_table(int32_t, void **argv) {
  ECB *go = static_cast<ECB *>(argv[0]);
  ECB *v[] = {go};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  return 0;
}

TEST_F(MemoryTable, ATaskPoolAndAStackAllocatorPoolAreHAndS) {
  ECB go{}, end{};
  void *argv[] = {&go};
  TCB *t = spawn("A-TASK-WITH-A-LONG-NAME", park_in_table, 5, 1, argv, &end);
  ASSERT_NE(nullptr, t);
  ASSERT_NE(nullptr, t->task_pool);
  MemoryPool *stack_pool = nullptr;
  ASSERT_EQ(0, wmtpc(&stack_pool, 4096, 4096, 0, t));
  auto *allocator = static_cast<StackAllocator *>(t->stack_allocator);
  ASSERT_NE(nullptr, allocator);
  MemoryPool *was = allocator->pool;
  // The S flag follows the allocator's pool pointer, so it is redirected just for the display and
  // put back before the task runs again.
  allocator->pool = stack_pool;  // an allocator with a pool of its own
  ASSERT_EQ(0, vmcde(0, nullptr, nullptr, 0));
  allocator->pool = was;
  std::vector<TableRow> r = rows();
  size_t task_row = row_index_of(r, t->task_pool), stack_row = row_index_of(r, stack_pool);
  ASSERT_LT(task_row, r.size());
  ASSERT_LT(stack_row, r.size());
  EXPECT_EQ('H', r[task_row].flags[0]);
  EXPECT_EQ('S', r[stack_row].flags[0]);
  // The task's first row (its newest pool) carries its name, cut to 20.
  size_t first = std::min(task_row, stack_row);
  // The order of the two pools is left open: whichever row comes first must have the name, its 23
  // characters cut to 20, and the other a blank.
  EXPECT_EQ("A-TASK-WITH-A-LONG-N", r[first].owner);
  EXPECT_EQ(std::string(20, ' '), r[std::max(task_row, stack_row)].owner);
  wtgpost(&go, 0);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

// The refusal comes before any output: not even the header is logged.
TEST_F(MemoryTable, WithoutStorageForTheTableNothingIsWritten) {
  tmb_.kernel_reb = nullptr;
  EXPECT_EQ(RC_NOMEM, vmcde(0, nullptr, nullptr, 0));
  EXPECT_TRUE(table_lines.empty());
}

// The recorder every suite shares: a line longer than its buffer keeps what
// fitted, and the formatter's closing NUL stays inside the buffer.
TEST(LogLineRecorder, ALineLongerThanTheBufferKeepsWhatFitted) {
  const std::string wide(3000, 'w');
  struct Case {
    const char *format;
    const char *argument;
    const char *kept;
  } cases[] = {
      {wide.c_str(), nullptr, nullptr},             // literal text past the end
      {"head %s", wide.c_str(), "head "},           // a conversion that does not fit
  };
  // The literal case must fill the buffer exactly, 1023 characters and the NUL. For the conversion
  // just the text before it is required, with any length under 1024.
  for (const Case &c : cases) {
    zyntest::log_lines().clear();
    zyntest::record_log_line(nullptr, c.format, c.argument);
    ASSERT_EQ(1u, zyntest::log_lines().size());
    const std::string &line = zyntest::log_lines()[0];
    EXPECT_LT(line.size(), 1024u) << c.format[0];
    if (c.kept) {
      EXPECT_EQ(c.kept, line.substr(0, strlen(c.kept)));
    } else {
      EXPECT_EQ(1023u, line.size());
      EXPECT_EQ(std::string::npos, line.find_first_not_of('w'));
    }
  }
  // The vector is shared, so the long line is not left for a later test.
  zyntest::log_lines().clear();
}

}  // namespace
}  // namespace tasktest
