// Return codes and substitution values, with the memory manager's pools
// and a small stand-in kernel handle whose objects can be made to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "rc_fixture.h"
#include "util_services.h"

namespace zyntest {
namespace {

using zyn::options::RcEntry;
using zyn::options::ReturnCodeBlock;
using zyn::options::ReturnCodeService;

class ReturnCodes : public ReturnCodeFixture {};

TEST_F(ReturnCodes, StartUpMakesTheKernelObjectsAndTheMainTaskBlock) {
  ASSERT_EQ(wrinit(), 0);
  EXPECT_EQ(kernel.formatter_flags, 0x40010000u);
  EXPECT_EQ(kernel.registry_attr.a0, 0u);
  EXPECT_EQ(kernel.registry_attr.a1, 1u);
  EXPECT_EQ(kernel.registry_attr.a2, 1u);
  EXPECT_EQ(kernel.registry_attr.a3, 0x40000000u);
  EXPECT_EQ(kernel.setup_a, 0u);
  EXPECT_EQ(kernel.setup_b, 1u);
  EXPECT_EQ(service()->nls, &nls_instance);
  ReturnCodeBlock *main = zyn::options::rc_block_of(reinterpret_cast<void *>(1));
  ASSERT_NE(main, nullptr) << "without a task manager the start-up records under the main task";
  EXPECT_EQ(main, zyn::options::rc_block_of(nullptr));
  int spares = 0;
  for (RcEntry *e = main->spare; e; e = e->next) ++spares;
  EXPECT_EQ(spares, 3);
  EXPECT_EQ(main->hold, 0);

  MemoryPool *values = values_pool(), *blocks = service()->task_block_pool;
  EXPECT_EQ(wrterm(), 0);
  EXPECT_EQ(gcb.rc_block, nullptr);
  EXPECT_EQ(kernel.formatter_releases, 1);
  EXPECT_EQ(kernel.registry_releases, 1);
  EXPECT_EQ(values->type, WM_TYPE_DELETED) << "both pools are deleted";
  EXPECT_EQ(blocks->type, WM_TYPE_DELETED);
  EXPECT_EQ(wrterm(), 0) << "a second shutdown finds nothing to do";
}

// The substitution pool (16 KiB first, 8 KiB more at a time, SYSTEM) holds
// the service block; the task-block pool has fixed cells of one block, 50 at
// first and 25 more at a time, zeroed, in SYSTEM.
TEST_F(ReturnCodes, PoolsComeFromTheMemoryManager) {
  ASSERT_EQ(wrinit(), 0);
  MemoryPool *values = values_pool();
  EXPECT_EQ(values->type, WM_TYPE_KIBBLES);
  EXPECT_EQ(values->ocean, WM_OCEAN_SYSTEM);
  EXPECT_EQ(values->flags, WM_SYSTEM);
  EXPECT_EQ(values->initial_size, 16384u);
  EXPECT_EQ(values->secondary_size, 8192u);
  MemoryPool *blocks = service()->task_block_pool;
  const uint64_t cell = (sizeof(ReturnCodeBlock) + 7) / 8 * 8;
  EXPECT_EQ(blocks->type, WM_TYPE_FIXED);
  EXPECT_EQ(blocks->cell_size, cell);
  EXPECT_EQ(blocks->flags, WM_SYSTEM | WM_ZERO);
  EXPECT_EQ(blocks->initial_size, (50 * cell + 1023) / 1024 * 1024);
  EXPECT_EQ(blocks->secondary_size, (25 * cell + 1023) / 1024 * 1024);
  EXPECT_EQ(blocks->in_use, cell) << "the main task's block";
  EXPECT_GE(values->in_use, sizeof(ReturnCodeService));
}

// Blocks are kept per task without a fixed limit: hundreds of tasks, past
// the task-block pool's first puddle and its first refill, each record and
// read their own values, and every block and entry goes back at the end.
TEST_F(ReturnCodes, EveryTaskGetsABlockWhateverTheirNumber) {
  ASSERT_EQ(wrinit(), 0);
  MemoryPool *blocks = service()->task_block_pool;
  const uint32_t values_before = values_pool()->in_use, blocks_before = blocks->in_use;
  constexpr int kTasks = 300;
  std::vector<int> tasks(kTasks);
  void *running = nullptr;
  gcb.current_task_cell = &running;
  std::set<ReturnCodeBlock *> distinct;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(wrtinit(&tasks[i]), 0) << "task " << i;
    running = &tasks[i];
    const std::string v = "task" + std::to_string(i);
    ASSERT_EQ(wrmksub(1, v.c_str(), static_cast<int64_t>(v.size())), 0) << "task " << i;
    distinct.insert(zyn::options::rc_block_of(&tasks[i]));
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kTasks));
  EXPECT_GT(blocks->puddle_count, 2u) << "the pool grew past its first refill";
  for (int i = kTasks - 1; i >= 0; i -= 7) {
    running = &tasks[i];
    EXPECT_EQ(value(nullptr, 0), "task" + std::to_string(i));
  }
  for (int i = 0; i < kTasks; ++i) wrtterm(&tasks[i]);
  gcb.current_task_cell = nullptr;
  EXPECT_EQ(blocks->in_use, blocks_before);
  EXPECT_EQ(values_pool()->in_use, values_before);
  EXPECT_EQ(value(nullptr, 0), "<none>") << "the main task's block is still there";
}

// The service takes the transcoder from kernel text to the session's
// encoding from the transcoding block once that block has made it.
TEST_F(ReturnCodes, SessionTranscoderComesFromTheTranscodingBlock) {
  TranscodingBlock tb{};
  gcb.transcoding_block = &tb;
  int to_kernel = 0, to_session = 0;
  tb.kernel_transcoders[0] = &to_kernel;
  tb.kernel_transcoders[kTranscoderKernelToSession] = &to_session;
  ASSERT_EQ(wrinit(), 0);
  EXPECT_EQ(service()->session_transcoder, &to_session);
  EXPECT_EQ(wrterm(), 0);
  tb.kernel_transcoders[kTranscoderKernelToSession] = nullptr;
  ASSERT_EQ(wrinit(), 0) << "not made yet: the service starts without it";
  EXPECT_EQ(service()->session_transcoder, nullptr);
  gcb.transcoding_block = nullptr;
}

struct Missing {
  const char *name;
  bool FakeKernel::*flag;
  bool no_nls;
};
class StartUpFailure : public ReturnCodes, public testing::WithParamInterface<Missing> {};
// A kernel object that cannot be made is a shortage of memory; a kernel
// without its national-language service answers the kernel's "no object".
TEST_P(StartUpFailure, MissingKernelPieceStopsTheStartUp) {
  if (GetParam().flag) kernel.*(GetParam().flag) = true;
  if (GetParam().no_nls) kernel.handle()->nls = nullptr;
  EXPECT_EQ(wrinit(), GetParam().no_nls ? TK_E_NOOBJECT : RC_NOMEM);
  EXPECT_EQ(gcb.rc_block, nullptr);
  EXPECT_EQ(kernel.formatter_releases + kernel.registry_releases, GetParam().no_nls ? 2 : 1)
      << "what was made is released";
}
INSTANTIATE_TEST_SUITE_P(Pieces, StartUpFailure,
                         testing::Values(Missing{"Formatter", &FakeKernel::no_formatter, false},
                                         Missing{"Registry", &FakeKernel::no_registry, false},
                                         Missing{"Nls", nullptr, true}),
                         [](const testing::TestParamInfo<Missing> &i) { return std::string(i.param.name); });

// The memory manager can give no pool record: the control-block cache is
// empty and nothing more can be charged.
TEST_F(ReturnCodes, NoPoolIsNoMemory) {
  ControlCache saved_cache = vm.caches[VM_CACHE_POOL];
  const uint64_t saved_left = vm.ca_left, saved_limit = vm.mem_limit;
  vm.caches[VM_CACHE_POOL].free_list = nullptr;
  vm.ca_left = 0;
  vm.mem_limit = 0;
  EXPECT_EQ(wrinit(), RC_NOMEM);
  vm.caches[VM_CACHE_POOL] = saved_cache;
  vm.ca_left = saved_left;
  vm.mem_limit = saved_limit;
  EXPECT_EQ(gcb.rc_block, nullptr);
  EXPECT_EQ(wrmksub(0), RC_NOMEM) << "no service: nothing can be stored";
  EXPECT_EQ(wrgtsub(nullptr, 0, nullptr, nullptr), RC_NO_SUBSTITUTION);
}

TEST_F(ReturnCodes, BufferLayoutIsByteExact) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(2, "abc", int64_t{3}, "12345678", int64_t{8}), 0);
  RcEntry *e = current();
  EXPECT_EQ(e->used, 48);
  EXPECT_EQ(e->allocated, 56);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(e->refcount), e->buffer + 48);
  EXPECT_EQ(*e->refcount, 1);
  int32_t length, index;
  memcpy(&length, e->buffer, 4);
  memcpy(&index, e->buffer + 8, 4);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e->buffer) + 16, 8), std::string("abc\0\0\0\0\0", 8));
  memcpy(&length, e->buffer + 24, 4);
  memcpy(&index, e->buffer + 32, 4);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e->buffer) + 40, 8), "12345678");
  EXPECT_EQ(value(nullptr, 0), "abc");
  EXPECT_EQ(value(nullptr, 1), "12345678");
  EXPECT_EQ(value(nullptr, 2), "<none>");
  EXPECT_EQ(value(&e->used, 1), "12345678") << "an entry's public view reads the same";
}

TEST_F(ReturnCodes, EmptyValuesAndLengthsFromTheLowWord) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(0), 0);
  EXPECT_EQ(current()->used, 0);
  EXPECT_EQ(current()->allocated, 8);
  EXPECT_EQ(*current()->refcount, 1);
  EXPECT_EQ(value(nullptr, 0), "<none>");
  // Only the low 32 bits of a length word count; a negative length is empty.
  ASSERT_EQ(wrmksub(2, "xy", (uint64_t{7} << 32) | 2, "zz", int64_t{-4}), 0);
  EXPECT_EQ(value(nullptr, 0), "xy");
  EXPECT_EQ(value(nullptr, 1), "");
  EXPECT_EQ(current()->used, 16 + 8 + 16);
}

TEST_F(ReturnCodes, UnsharedBufferIsReusedSharedOneIsLeftToItsHolders) {
  ASSERT_EQ(wrinit(), 0);
  const uint32_t base = values_pool()->in_use;
  ASSERT_EQ(wrmksub(2, "abc", int64_t{3}, "12345678", int64_t{8}), 0);
  uint8_t *first = current()->buffer;
  ASSERT_EQ(wrmksub(1, "Q", int64_t{1}), 0);
  EXPECT_EQ(current()->buffer, first) << "fewer values fit the buffer in place";
  EXPECT_EQ(current()->allocated, 56);
  EXPECT_EQ(current()->used, 24);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(current()->refcount), first + 24);

  // A history entry takes a reference, as the history recorder does.
  RcEntry copy = *current();
  ++*copy.refcount;
  ASSERT_EQ(wrmksub(1, "new", int64_t{3}), 0);
  EXPECT_NE(current()->buffer, first);
  EXPECT_EQ(*copy.refcount, 1);
  EXPECT_EQ(value(&copy.used, 0), "Q") << "the history's copy is untouched";
  EXPECT_EQ(value(nullptr, 0), "new");
  zyn::options::release_substitutions(&copy);
  EXPECT_EQ(values_pool()->in_use, base + 32) << "the last reference frees it: only the new 32-byte buffer is left";
}

TEST_F(ReturnCodes, TooSmallBufferIsReplaced) {
  ASSERT_EQ(wrinit(), 0);
  const uint32_t base = values_pool()->in_use;
  ASSERT_EQ(wrmksub(1, "a", int64_t{1}), 0);
  uint8_t *small = current()->buffer;
  const std::string big(100, 'b');
  ASSERT_EQ(wrmksub(1, big.c_str(), int64_t{100}), 0);
  EXPECT_NE(current()->buffer, small);
  EXPECT_EQ(values_pool()->in_use, base + 128) << "the small buffer went back; the new one takes 128 bytes";
  EXPECT_EQ(value(nullptr, 0), big);
}

TEST_F(ReturnCodes, NoStorageLeavesTheEntryWithoutValues) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(1, "a", int64_t{1}), 0);
  // The pool's allocate routine, which every caller goes through, refuses.
  const vm_allocate_fn allocate = values_pool()->allocate;
  values_pool()->allocate = [](MemoryPool *, uint64_t, int32_t) -> void * { return nullptr; };
  const std::string big(100, 'b');
  EXPECT_EQ(wrmksub(1, big.c_str(), int64_t{100}), RC_NOMEM);
  values_pool()->allocate = allocate;
  EXPECT_EQ(current()->buffer, nullptr);
  EXPECT_EQ(value(nullptr, 0), "<none>");
  // A length that no buffer can hold is refused the same way.
  EXPECT_EQ(wrmksub(1, "a", int64_t{0x7FFFFFF0}), RC_NOMEM);
}

TEST_F(ReturnCodes, RepeatedIndexGivesTheFirstRecord) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(1, "one", int64_t{3}), 0);
  RcEntry *e = current();
  // Append a second record with index 0 by hand.
  uint8_t buffer[80] = {};
  memcpy(buffer, e->buffer, 24);
  int32_t length = 3, index = 0;
  memcpy(buffer + 24, &length, 4);
  memcpy(buffer + 32, &index, 4);
  memcpy(buffer + 40, "two", 3);
  zyn::options::RcEntryView view{48, 0, buffer, 0, 0};
  EXPECT_EQ(value(&view, 0), "one");
  // A record that claims more than the used length is not read.
  length = 1000;
  memcpy(buffer + 24, &length, 4);
  EXPECT_EQ(value(&view, 5), "<none>");
}

TEST_F(ReturnCodes, HoldKeepsTheValues) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(1, "kept", int64_t{4}), 0);
  EXPECT_EQ(wrholds(1), 0);
  EXPECT_EQ(wrmksub(1, "lost", int64_t{4}), 0);
  EXPECT_EQ(value(nullptr, 0), "kept");
  EXPECT_EQ(wrholds(2), 1);
  EXPECT_EQ(wrholds(0), 1);
  ASSERT_EQ(wrmksub(1, "new", int64_t{3}), 0);
  EXPECT_EQ(value(nullptr, 0), "new");
}

TEST_F(ReturnCodes, TasksHaveBlocksOfTheirOwn) {
  ASSERT_EQ(wrinit(), 0);
  ASSERT_EQ(wrmksub(1, "main", int64_t{4}), 0);
  int task_a = 0;
  void *running = &task_a;
  gcb.current_task_cell = &running;
  EXPECT_EQ(wrmksub(1, "a", int64_t{1}), RC_NOMEM) << "the task was never started";
  ASSERT_EQ(wrtinit(&task_a), 0);
  EXPECT_EQ(wrtinit(&task_a), 0) << "starting twice keeps the block";
  ASSERT_EQ(wrmksub(1, "a", int64_t{1}), 0);
  EXPECT_EQ(value(nullptr, 0), "a");

  // The main task's control block stands for handle 1.
  int main_tcb = 0;
  tasks.main_tcb = &main_tcb;
  running = &main_tcb;
  EXPECT_EQ(value(nullptr, 0), "main");

  // Deleting a task releases its references; a copy held elsewhere stays readable.
  running = &task_a;
  RcEntry saved = *current();
  ++*saved.refcount;
  wrtterm(&task_a);
  EXPECT_EQ(zyn::options::rc_block_of(&task_a), nullptr);
  EXPECT_EQ(value(&saved.used, 0), "a");
  zyn::options::release_substitutions(&saved);
  wrtterm(&task_a);  // a task without a block: nothing happens
  gcb.current_task_cell = nullptr;
}

}  // namespace
}  // namespace zyntest
