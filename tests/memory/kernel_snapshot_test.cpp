// The memory reports over the real stand-in kernel: in tkm mode the pool
// list and the dump read the kernel's own pool records and areas, and their
// walk of the chunks agrees with the kernel's counters.
#include <sstream>

#include "kernel_loader.h"
#include "kernelhelp.h"
#include "qkrn.h"
#include "snapshot_fixture.h"

namespace memtest {
namespace {

std::vector<std::string> words_in(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
uint64_t number(const std::string &text) { return std::strtoull(text.c_str(), nullptr, 10); }

class KernelSnapshots : public Snapshots {
 protected:
  // The kernel is booted and handed to tkextent before the base fixture starts. TearDown runs the
  // reverse order, so the base fixture is taken down while the kernel still exists.
  void SetUp() override {
    h_ = zyntest::boot_kernel();
    ASSERT_NE(nullptr, h_);
    tkextent(h_);
    Snapshots::SetUp();
  }
  void TearDown() override {
    Snapshots::TearDown();
    tkextent(nullptr);
    if (h_) h_->destroy(h_);
  }
  TKHandle *h_ = nullptr;
};

TEST_F(KernelSnapshots, KernelPoolFiguresAgreeWithTheChunkWalk) {
  // The mode is on only while the pool is created; later calls reach the kernel through the pool
  // itself.
  g()->tkm_mode = 1;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, 0, &main_task_));
  g()->tkm_mode = 0;
  std::vector<void *> blocks;
  for (uint64_t n : {100, 500, 3000, 20000, 40000, 60}) blocks.push_back(vmalloc_handler(p, n, 0));
  // Freeing the 500 and 40000 byte blocks between live ones gives the pool free space for the
  // figures below to count.
  vmfree_handler(p, blocks[1], 500, 0);
  vmfree_handler(p, blocks[4], 40000, 0);
  TKPool *kp = p->kernel_pool;
  ASSERT_GE(kp->chunk_count, 1u);

  auto lines = statement({"WMSNAP"});
  // Sixteen zero-padded hex digits and the terminating null; the row wanted is the one that starts
  // with this address.
  char address[17];
  snprintf(address, sizeof address, "%016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  std::string row;
  for (const std::string &l : lines)
    if (l.rfind(address, 0) == 0) row = l;
  auto w = words_in(row.substr(33));
  ASSERT_EQ(8u, w.size()) << row;
  EXPECT_EQ(kp->free_bytes, number(w[2]));
  EXPECT_EQ(kp->total_bytes, number(w[4]));
  EXPECT_EQ(kp->chunk_count, number(w[6]));
  EXPECT_EQ("<4>", w[7]);

  have_wmsnap = true;
  dump_tkm_pool(&wmsnap, p);
  // One record for each chunk, then one for the pool itself, which is why the totals are read from
  // the last record.
  ASSERT_EQ(kp->chunk_count + 1, wmsnap.records.size());
  auto pool = words_in(wmsnap.records.back());
  ASSERT_EQ(10u, pool.size()) << wmsnap.records.back();
  EXPECT_EQ(kp->total_bytes, number(pool[7]) + number(pool[8]))
      << "blocks in use, chunk headers and free blocks make up the chunks";
  EXPECT_EQ(0u, kp->lock_count);

  // Drops the pool's records so that the loop sees lake records only.
  wmsnap.records.clear();
  dump_tkm_lakes(&wmsnap);
  ASSERT_FALSE(wmsnap.records.empty()) << "the kernel's areas have chunks";
  for (const std::string &r : wmsnap.records) {
    auto l = words_in(r);
    ASSERT_EQ(11u, l.size()) << r;
    EXPECT_EQ("LAKE", l[2]);
    // Word 9 counts the lake's free blocks: 0 gives "A", 1 or more gives "F".
    EXPECT_EQ(number(l[9]) > 0 ? "F" : "A", l[10]) << r;
    if (number(l[9]) == 1) { EXPECT_EQ(l[6], l[7]) << "one free block is smallest and largest: " << r; }
  }
  // Indexes 1 and 4 were freed earlier, so each block is freed once.
  for (void *b : {blocks[0], blocks[2], blocks[3], blocks[5]}) vmfree_handler(p, b, 0, 0);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest
