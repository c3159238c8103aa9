// The memory sections of the rtm report: pool summaries in owner-key order
// with their puddles, agreement with the pool list taken at the same
// moment, no-free and debug pools, the single-lake rule, a summary that
// cannot be had, and the kernel's own pools and areas read under their locks.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "kernel_loader.h"
#include "kernelhelp.h"
#include "memory_rtm.h"
#include "qkrn.h"
#include "snapshot_fixture.h"

namespace memtest {
namespace {

std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
uint64_t num(const std::string &t) { return std::strtoull(t.c_str(), nullptr, 10); }
std::string addr8(const void *p) {
  char text[32];
  snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

// A supervisor pool's line of section 2, cut at its fixed columns.
struct Row {
  std::string key;
  uint64_t puddles = 0, total = 0, alloc = 0, free = 0;
  std::string flags;
  std::string pool;
  size_t index = 0;  // line number
};
Row row(const std::vector<std::string> &lines, size_t i) {
  const std::string &l = lines.at(i);
  Row r;
  r.index = i;
  r.key = l.substr(0, 13);
  auto w = words(l.substr(14, 52));
  EXPECT_EQ(6u, w.size()) << l;
  if (w.size() == 6) {
    r.puddles = num(w[0]);
    r.total = num(w[3]);
    r.alloc = num(w[4]);
    r.free = num(w[5]);
  }
  r.flags = l.substr(67, 5);
  r.pool = words(l.substr(72)).at(0);
  return r;
}
const std::string kPuddlePrefix(32, ' ');

class RtmPools : public Snapshots {
 protected:
  // Sections 2, 4 and 6 as the report writes them, in that order.
  struct Report {
    std::vector<std::string> pools, lakes, detail;
  };
  Report report(int32_t level) {
    Report r;
    {
      DescriptorOutput out;
      VmLineBuffer b;
      buffinit(&b, out.fd(), buffwrite);
      RtmSummaries s = rtmpools(&b, level);
      buffdone(&b);
      r.pools = out.lines();
      DescriptorOutput lake_out;
      buffinit(&b, lake_out.fd(), buffwrite);
      rtmlake(&b, level);
      buffdone(&b);
      r.lakes = lake_out.lines();
      DescriptorOutput detail_out;
      buffinit(&b, detail_out.fd(), buffwrite);
      rtmdetail(&b, level, s);
      buffdone(&b);
      r.detail = detail_out.lines();
    }
    return r;
  }
  // The line of `pool` in section 2.
  static Row row_of(const std::vector<std::string> &lines, const void *pool) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].size() > 72 && lines[i][0] != ' ' && words(lines[i].substr(72)).at(0) == addr8(pool))
        return row(lines, i);
    ADD_FAILURE() << "no line for pool " << addr8(pool);
    return {};
  }
  // The puddle lines right after a pool's line.
  static std::vector<std::string> puddles_after(const std::vector<std::string> &lines, size_t i) {
    std::vector<std::string> out;
    for (++i; i < lines.size() && lines[i].rfind(kPuddlePrefix, 0) == 0; ++i) out.push_back(lines[i]);
    return out;
  }
  MemoryPool *reb_pool(uint32_t flags) {
    MemoryPool *p = nullptr;
    EXPECT_EQ(0, wmrpc(&p, 1024, 1024, static_cast<int32_t>(flags), &boot_reb_));
    return p;
  }
};

TEST_F(RtmPools, RebPoolsComeBeforeTaskPoolsAndEqualKeysReverseTheirMeeting) {
  MemoryPool *t1 = make(0, 0);
  MemoryPool *r1 = reb_pool(0);
  MemoryPool *t2 = make(0, 0);
  MemoryPool *r2 = reb_pool(0);
  const Report rep = report(0);
  std::vector<Row> rows;
  for (size_t i = 0; i < rep.pools.size(); ++i)
    if (rep.pools[i].rfind("REB ", 0) == 0 || rep.pools[i].rfind("TASK", 0) == 0) rows.push_back(row(rep.pools, i));
  size_t pools = 0;
  for (MemoryPool *p = g()->all_pools; p; p = p->next_pool) ++pools;
  ASSERT_EQ(pools, rows.size()) << "one line per pool";
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].key, rows[i].key) << "key order";
  EXPECT_EQ("REB  BOOTREB ", row_of(rep.pools, r1).key);
  EXPECT_EQ("TASK TEST    ", row_of(rep.pools, t1).key);
  EXPECT_LT(row_of(rep.pools, r2).index, row_of(rep.pools, t1).index);
  // The list of all pools is newest first, so equal keys come out oldest first.
  EXPECT_LT(row_of(rep.pools, r1).index, row_of(rep.pools, r2).index);
  EXPECT_LT(row_of(rep.pools, t1).index, row_of(rep.pools, t2).index);

  // Section 6: one key line per key, the pools under it in the same order.
  std::vector<std::string> heads, detail_pools;
  for (const std::string &l : rep.detail) {
    if (l.rfind("#Pool ", 0) == 0) detail_pools.push_back(words(l).at(1));
    else if (l.rfind("#", 0) == 0) heads.push_back(l);
  }
  std::vector<std::string> keys;
  for (const Row &r : rows)
    if (keys.empty() || keys.back() != r.key) keys.push_back(r.key);
  ASSERT_EQ(keys.size(), heads.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ("#" + keys[i], heads[i]);
  ASSERT_EQ(rows.size(), detail_pools.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].pool, detail_pools[i]);
}

// The figures and puddles of section 2 are those of the pool list taken at
// the same moment, for every kind of pool.
TEST_F(RtmPools, PoolsAndPuddlesAgreeWithThePoolList) {
  MemoryPool *grown = make(0, 0);
  for (int i = 0; i < 6; ++i) ASSERT_NE(nullptr, grown->allocate(grown, 900, 0));
  MemoryPool *cells = make(0, 64);
  std::vector<void *> c;
  for (int i = 0; i < 40; ++i) c.push_back(cells->allocate(cells, 64, 0));
  for (int i = 0; i < 5; ++i) cells->free(cells, c[static_cast<size_t>(i) * 3], 64, 0);
  MemoryPool *nofree = make(WM_NOFRE, 0);
  ASSERT_NE(nullptr, nofree->allocate(nofree, 300, 0));
  MemoryPool *safe = nullptr;
  ASSERT_EQ(0, wmtpc(&safe, 1024, 1024, static_cast<int32_t>(WM_THRDSAFE | WM_ZERO), &main_task_));
  ASSERT_NE(nullptr, safe->allocate(safe, 2000, 0));

  DescriptorOutput list_out;
  VmLineBuffer b;
  buffinit(&b, list_out.fd(), buffwrite);
  vmpoollist(&b);
  buffdone(&b);
  const Report rep = report(0);
  const std::vector<std::string> list = list_out.lines();

  int checked = 0;
  for (MemoryPool *p = g()->all_pools; p; p = p->next_pool) {
    char address[17];
    snprintf(address, sizeof address, "%016lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    std::string entry;
    for (const std::string &l : list)
      if (l.rfind(address, 0) == 0) entry = l;
    ASSERT_FALSE(entry.empty()) << address;
    auto w = words(entry.substr(34));  // ISA OSA Free Alloc Total Peak nPuddles <ocean>
    ASSERT_EQ(8u, w.size()) << entry;
    const Row r = row_of(rep.pools, p);
    EXPECT_EQ(num(w[2]), r.free) << entry;
    EXPECT_EQ(num(w[3]), r.alloc) << entry;
    EXPECT_EQ(num(w[4]), r.total) << entry;
    EXPECT_EQ(num(w[6]), r.puddles) << entry;
    EXPECT_EQ(entry.substr(17, 5), r.flags) << "the same flag letters";
    std::vector<std::string> expected;
    for (const Puddle *d = p->puddles; d; d = d->next) {
      char line[80];
      snprintf(line, sizeof line, "%s%08lx  %8d", kPuddlePrefix.c_str(),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d->address)), static_cast<int>(d->length));
      expected.push_back(line);
    }
    EXPECT_EQ(expected, puddles_after(rep.pools, r.index));
    ++checked;
  }
  EXPECT_GE(checked, 4);
  EXPECT_EQ("  Z  ", row_of(rep.pools, safe).flags);
  EXPECT_EQ("   F ", row_of(rep.pools, cells).flags);
}

TEST_F(RtmPools, NofreePoolFreeIsWhatIsLeftInItsPuddle) {
  MemoryPool *p = make(WM_NOFRE, 0);
  ASSERT_NE(nullptr, p->allocate(p, 100, 0));
  ASSERT_NE(nullptr, p->allocate(p, 200, 0));
  ASSERT_NE(nullptr, p->current_puddle);
  const Row r = row_of(report(0).pools, p);
  EXPECT_EQ("    N", r.flags);
  EXPECT_EQ(p->current_left, r.free);
  EXPECT_GT(r.free, 0u);
  EXPECT_EQ(r.total - r.free, r.alloc);
}

// A debug pool lists every allocation it tracks in section 6, with the
// requested length beside the block's.
TEST_F(RtmPools, DebugPoolListsItsAllocations) {
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  ASSERT_EQ(WM_TYPE_DEBUG, p->type);
  void *x = p->allocate(p, 40, 0);
  void *y = p->allocate(p, 123, 0);
  const Report rep = report(0);
  const Row r = row_of(rep.pools, p);
  EXPECT_EQ('D', r.flags[0]);
  uint64_t tracked = 0;
  for (const VmAllocRecord *a = block(p)->live; a; a = a->next) tracked += a->real_size;
  EXPECT_EQ(tracked, r.alloc);
  size_t head = rep.detail.size();
  for (size_t i = 0; i < rep.detail.size(); ++i)
    if (rep.detail[i].rfind("#Pool " + addr8(p), 0) == 0) head = i;
  ASSERT_LT(head + 2, rep.detail.size());
  std::vector<std::string> expected;
  for (const VmAllocRecord *a = block(p)->live; a; a = a->next) {
    auto w = words(rep.detail[head + 1 + expected.size()]);
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(addr8(a->block), w[0]);
    EXPECT_EQ(a->block_size, num(w[1]));
    EXPECT_EQ(a->user_length, num(w[2]));
    expected.push_back(w[2]);
  }
  EXPECT_EQ((std::vector<std::string>{"123", "40"}), expected) << "newest first";
  EXPECT_EQ("", rep.detail.at(head + 3));
  p->free(p, x, 40, 0);
  p->free(p, y, 123, 0);
}

int lakes_listed(const std::vector<std::string> &lines) {
  int n = 0;
  for (const std::string &l : lines)
    if (l.rfind(" P  ", 0) == 0 || l.rfind(" F  ", 0) == 0) ++n;
  return n;
}

// The supervisor's lakes are left out while the oceans hold one lake with
// one free range, wherever it is; anything more lists every lake. The
// oceans here are made up for each case and put back afterwards.
TEST_F(RtmPools, SingleLakeRule) {
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, int>> lakes;  // ocean, drops of each lake (partial list)
    int listed;
  };
  const Case cases[] = {
      {"one lake of one drop", {{0, 1}}, 0},
      {"one lake of one drop in THRDSAFE", {{3, 1}}, 0},
      {"one lake of two drops", {{2, 2}}, 1},
      {"one full lake", {{1, 0}}, 1},
      {"two lakes of one ocean", {{0, 1}, {0, 1}}, 2},
      {"two lakes of two oceans", {{0, 1}, {2, 1}}, 2},
  };
  Ocean *saved = g()->oceans;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ocean oceans[WM_OCEANS]{};
    std::vector<Lake> lakes(c.lakes.size());
    std::vector<LakeDrop> drops(8);
    static char storage[4][4096];
    size_t used_drops = 0;
    for (size_t i = 0; i < c.lakes.size(); ++i) {
      Lake &l = lakes[i];
      l.base = storage[i];
      l.size = sizeof storage[i];
      l.ocean = c.lakes[i].first;
      for (int d = 0; d < c.lakes[i].second; ++d) {
        LakeDrop &drop = drops[used_drops++];
        drop.address = storage[i] + 1024 * d;
        drop.length = 512;
        drop.next = l.drops;
        l.drops = &drop;
        l.free += 512;
      }
      Ocean &o = oceans[l.ocean];
      if (l.drops) {
        l.next = o.first_partial;
        o.first_partial = &l;
      } else {
        l.on_full = 1;
        l.next = o.first_full;
        o.first_full = &l;
      }
    }
    g()->oceans = oceans;
    const std::vector<std::string> lines = report(0).lakes;
    g()->oceans = saved;
    EXPECT_EQ(c.listed, lakes_listed(lines));
    if (c.listed == 1) {
      char line[96];
      snprintf(line, sizeof line, " %c  %08lx  %8d %8d %8s", lakes[0].on_full ? 'F' : 'P',
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lakes[0].base)), 4096,
               static_cast<int>(lakes[0].free), lakes[0].ocean == 1 ? "SYSTEM  " : "TRNSIENT");
      EXPECT_EQ(line, lines.at(0));
    }
  }
}

// The memory manager's own lakes: every one listed with its ocean's name.
TEST_F(RtmPools, LakesOfTheOceans) {
  MemoryPool *p = make(0, 0);
  void *big = p->allocate(p, 12u << 20, 0);  // a lake of its own
  ASSERT_NE(nullptr, big);
  const std::vector<std::string> lines = report(0).lakes;
  int expected = 0;
  for (uint32_t o = 0; o < WM_OCEANS; ++o) expected += static_cast<int>(this->lakes(o).size());
  ASSERT_GE(expected, 2);
  EXPECT_EQ(expected, lakes_listed(lines));
  static const char *const names[] = {"HOST    ", "SYSTEM  ", "TRNSIENT", "THRDSAFE"};
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l : this->lakes(o)) {
      char line[96];
      snprintf(line, sizeof line, " %c  %08lx  %8d %8d %8s", l->on_full ? 'F' : 'P',
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(l->base)), static_cast<int>(l->size),
               static_cast<int>(l->free), names[o]);
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
    }
  p->free(p, big, 12u << 20, 0);
}

// A pool whose summary cannot be had is left out of both parts, with a note.
int failing_call = 0;
int calls = 0;
void *failing_alloc(size_t n) { return ++calls == failing_call ? nullptr : malloc(n); }

TEST_F(RtmPools, SummaryWithoutStorageSkipsThePool) {
  make(0, 0);
  make(0, 0);
  MemoryPool *third = make(0, 0);  // met first: the newest
  calls = 0;
  failing_call = 1;
  rtm_set_summary_allocator(failing_alloc);
  const Report rep = report(0);
  rtm_set_summary_allocator(nullptr);
  const std::string note = "     No storage for the summary of pool " + addr8(third) + ": pool skipped";
  EXPECT_NE(rep.pools.end(), std::find(rep.pools.begin(), rep.pools.end(), note));
  for (const std::string &l : rep.pools)
    if (l.size() > 72 && l[0] != ' ') { EXPECT_NE(addr8(third), words(l.substr(72)).at(0)); }
  for (const std::string &l : rep.detail) EXPECT_EQ(std::string::npos, l.find("#Pool " + addr8(third)));
  int others = 0;
  for (const std::string &l : rep.detail) others += l.rfind("#Pool ", 0) == 0;
  size_t pools = 0;
  for (MemoryPool *p = g()->all_pools; p; p = p->next_pool) ++pools;
  EXPECT_EQ(pools - 1, static_cast<size_t>(others));
}

// Over the stand-in kernel: its own pools with their chunks, a pool of the
// memory manager kept in a kernel pool, blocks in use and the kernel areas.
class RtmKernel : public RtmPools {
 protected:
  void SetUp() override {
    h_ = zyntest::boot_kernel();
    ASSERT_NE(nullptr, h_);
    tkextent(h_);
    RtmPools::SetUp();
  }
  void TearDown() override {
    RtmPools::TearDown();
    tkextent(nullptr);
    if (h_) h_->destroy(h_);
  }
  TKHandle *h_ = nullptr;
};

TEST_F(RtmKernel, KernelPoolsChunksBlocksAndAreas) {
  g()->tkm_mode = 1;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, static_cast<int32_t>(WM_ZERO), &main_task_));
  g()->tkm_mode = 0;
  ASSERT_EQ(WM_TYPE_TKM, p->type);
  std::vector<void *> blocks;
  for (uint64_t n : {100, 500, 3000, 20000, 70000, 60}) blocks.push_back(vmalloc_handler(p, n, 0));
  vmfree_handler(p, blocks[1], 500, 0);
  TKPool *kp = p->kernel_pool;

  for (int32_t level : {0, 99}) {
    SCOPED_TRACE(level);
    const Report rep = report(level);
    EXPECT_EQ(0u, kp->lock_count) << "every lock given back";

    // The memory manager's pool: its kernel pool's chunks and bytes.
    const Row r = row_of(rep.pools, p);
    EXPECT_EQ(" TZ  ", r.flags);
    EXPECT_EQ(kp->chunk_count, r.puddles);
    EXPECT_EQ(kp->total_bytes, r.total);
    EXPECT_EQ(kp->free_bytes, r.free);
    std::vector<std::string> chunks;
    for (auto *c = static_cast<const TKChunk *>(kp->first_chunk); c; c = c->next) {
      char line[80];
      snprintf(line, sizeof line, "%s%08lx  %8d", kPuddlePrefix.c_str(),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)), static_cast<int>(c->size));
      chunks.push_back(line);
    }
    EXPECT_EQ(chunks, puddles_after(rep.pools, r.index));

    // The same kernel pool on the kernel's own list, before every supervisor pool.
    size_t tk = rep.pools.size();
    for (size_t i = 0; i < rep.pools.size(); ++i)
      if (rep.pools[i].rfind("TK   ", 0) == 0 && rep.pools[i].find(" " + addr8(kp) + " ") != std::string::npos)
        tk = i;
    ASSERT_LT(tk, rep.pools.size());
    EXPECT_LT(tk, r.index);
    auto w = words(rep.pools[tk].substr(14));
    EXPECT_EQ(kp->chunk_count, num(w.at(0)));
    EXPECT_EQ(chunks, puddles_after(rep.pools, tk));
    EXPECT_NE(std::string::npos, rep.pools[tk].find(" TZ   " + addr8(kp))) << rep.pools[tk];

    // Section 6: the blocks in use, once under the kernel key and once under the owner's.
    int seen = 0;
    for (size_t i = 0; i + 1 < rep.detail.size(); ++i) {
      for (const void *owner : {static_cast<const void *>(kp), static_cast<const void *>(p)}) {
        if (rep.detail[i].rfind("#Pool " + addr8(owner), 0) != 0) continue;
        ++seen;
        std::vector<uint64_t> sizes;
        for (size_t j = i + 1; j < rep.detail.size() && !rep.detail[j].empty(); ++j) {
          auto bw = words(rep.detail[j]);
          ASSERT_EQ(3u, bw.size()) << rep.detail[j];
          EXPECT_EQ(num(bw[1]) - 16, num(bw[2]));
          sizes.push_back(num(bw[2]));
        }
        EXPECT_EQ(kp->blocks_in_use, sizes.size());
        for (uint64_t want : {100u, 3000u, 20000u, 70000u, 60u}) {
          bool fits = false;
          for (uint64_t s : sizes) fits |= s >= want && s < want + 16384;  // large blocks get whole pages
          EXPECT_TRUE(fits) << "a block for " << want;
        }
      }
    }
    EXPECT_EQ(2, seen);

    // Section 4: the kernel's areas chunk by chunk, named.
    int areas = 0;
    for (TKArea *a = h_->mem_stats->first_area; a; a = a->next)
      for (auto *c = static_cast<const TKChunk *>(a->first_chunk); c; c = c->next) {
        ++areas;
        const std::string at = addr8(c);
        bool found = false;
        for (const std::string &l : rep.lakes)
          if (l.find("  " + at + "  ") != std::string::npos) {
            found = true;
            EXPECT_EQ(std::string(a->name, 8), l.substr(l.size() - 8)) << l;
            EXPECT_EQ(static_cast<int64_t>(c->size), static_cast<int64_t>(num(words(l).at(2))));
          }
        EXPECT_TRUE(found) << at;
      }
    EXPECT_GT(areas, 0);
  }
  for (size_t i : {0u, 2u, 3u, 4u, 5u}) vmfree_handler(p, blocks[i], 0, 0);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest
