// Caller identification and the memory manager's dumps: who created a pool
// as the stack walker names it, the address-list form, rendering and freeing
// of caller records, and the printed lines of pool headers and allocations
// (storage lines compared with the ones Python renders from the same bytes).
#include <cstring>
#include <string>
#include <vector>

#include "debug_fixture.h"
#include "generated/dump_lines.h"
#include "scoped_env.h"

extern "C" {
// Named pool creators: the label of the creator must name them.
__attribute__((noinline)) MemoryPool *memtest_named_pool_maker(void *task) {
  MemoryPool *p = nullptr;
  wmtpc(&p, 1024, 1024, 0, task);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a jump
  return p;
}
// The name is what matters here: it begins with "vminit", which the caller search must not skip as
// one of the memory manager's own. Inlining would remove the frame that has to be found.
__attribute__((noinline)) MemoryPool *vminit_named_pool_maker(void *task) {
  MemoryPool *p = nullptr;
  wmtpc(&p, 1024, 1024, 0, task);
  // Leaves work to do after the call, so this routine's frame is still on the stack when the
  // walker looks for the creator.
  __asm__ volatile("" ::: "memory");
  return p;
}
}

namespace memtest {
namespace {

// Only a VM_CID_LABEL record holds text in data; the other kinds hold a bare address or an address
// array, so they give "(kind n)" and a failed search prints something readable. A record already
// passed to vm_cid_free must not come here: it keeps the label kind, but its data is a marker and
// no string.
std::string label_of(const VmCallerRecord &r) {
  return r.kind == VM_CID_LABEL ? static_cast<const char *>(r.data) : std::string("(kind ") + std::to_string(r.kind) + ")";
}

TEST_F(DebugPools, CreatorIsTheNamedRoutine) {
  settings("CALLERID");
  MemoryPool *p = memtest_named_pool_maker(&main_task_);
  ASSERT_EQ(WM_TYPE_DEBUG, p->type);
  EXPECT_NE(std::string::npos, label_of(block(p)->creator).find("memtest_named_pool_maker")) << label_of(block(p)->creator);
  // With CALLERID every allocation carries its caller too.
  void *a = vmalloc_handler(p, 8, 0);
  // The table is keyed by the address the caller received, so the record is found from a itself.
  VmAllocRecord *r = hashfind(table(), a);
  ASSERT_NE(nullptr, r->history);
  EXPECT_EQ(VM_CID_LABEL, r->history->caller.kind);
  vmfree_handler(p, a, 8, 0);
  EXPECT_EQ(0, wmpoold(p));
}

// Only names beginning with "vm" other than "vminit" are the memory manager's.
TEST_F(DebugPools, VminitNamesAreNotSkipped) {
  settings("CALLERID");
  MemoryPool *p = vminit_named_pool_maker(&main_task_);
  EXPECT_NE(std::string::npos, label_of(block(p)->creator).find("vminit_named_pool_maker")) << label_of(block(p)->creator);
  EXPECT_EQ(0, wmpoold(p));
}

// Under FASTCALLERID the pool's creator is still recorded, but an allocation gets no history entry
// at all, hence the null history instead of an entry with an empty caller.
TEST_F(DebugPools, FastCallerIdNamesCreatorsOnly) {
  settings("FASTCALLERID");
  MemoryPool *p = memtest_named_pool_maker(&main_task_);
  EXPECT_NE(std::string::npos, label_of(block(p)->creator).find("memtest_named_pool_maker"));
  void *a = vmalloc_handler(p, 8, 0);
  EXPECT_EQ(nullptr, hashfind(table(), a)->history);
  vmfree_handler(p, a, 8, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, AddressListsAndZyntbAddr) {
  settings("CALLERIDTB");
  MemoryPool *p = memtest_named_pool_maker(&main_task_);
  ASSERT_EQ(VM_CID_LIST, block(p)->creator.kind);
  auto *list = static_cast<const uintptr_t *>(block(p)->creator.data);
  // The list ends at a zero entry, so a nonzero first entry means at least one address was
  // recorded.
  EXPECT_NE(0u, list[0]);
  EXPECT_EQ(0, wmpoold(p));
  {
    // Must be set before the second pool is made, because the creator is recorded during that
    // call. The first pool, made without the variable, serves as the comparison.
    zyntest::ScopedEnv env({{"ZYNTB_ADDR", std::string("1")}});
    MemoryPool *q = memtest_named_pool_maker(&main_task_);
    ASSERT_EQ(VM_CID_LIST, block(q)->creator.kind);
    // The kind is still VM_CID_LIST, but the terminator comes first: the list is empty.
    EXPECT_EQ(0u, static_cast<const uintptr_t *>(block(q)->creator.data)[0]);
    EXPECT_EQ(0, wmpoold(q));
  }
}

TEST_F(DebugPools, RecordsRenderLineByLine) {
  char line[VM_CID_LINE_BYTES];
  // The cursor carries the position between calls and starts as null. The answer is -1 for a line
  // taken from a list, 1 for the single line of a code or label record, and 0 when there is
  // nothing to render.
  void *cursor = nullptr;
  uintptr_t three[] = {0x1000, 0x2000, 0x3000, 0};
  VmCallerRecord list{VM_CID_LIST, 0, three};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(-1, vm_cid_line(&list, line, &cursor));
    EXPECT_STREQ("UNKNOWN", line);
  }
  // The fourth call reaches the zero that ends the array, after the three addresses have each
  // given a line.
  EXPECT_EQ(0, vm_cid_line(&list, line, &cursor));
  VmCallerRecord code{VM_CID_CODE, 0, reinterpret_cast<void *>(0x1234)};
  cursor = nullptr;
  EXPECT_EQ(1, vm_cid_line(&code, line, &cursor));
  // The address is padded to eight hex digits, so 0x1234 becomes 0x00001234.
  EXPECT_STREQ("code at 0x00001234", line);
  char text[] = "obj:fn+0x10";
  VmCallerRecord named{VM_CID_LABEL, 0, text};
  EXPECT_EQ(1, vm_cid_line(&named, line, &cursor));
  EXPECT_STREQ("obj:fn+0x10", line);
  VmCallerRecord none{};
  EXPECT_EQ(0, vm_cid_line(&none, line, &cursor));
  EXPECT_EQ(0, vm_cid_line(nullptr, line, &cursor));
  capture();
  // The prefix goes before every line: three from the list, one from the code record and none from
  // the empty record make the four expected below.
  vm_cid_dump("-> ", &list);
  vm_cid_dump("-> ", &code);
  vm_cid_dump("-> ", &none);
  EXPECT_EQ((std::vector<std::string>{"-> UNKNOWN", "-> UNKNOWN", "-> UNKNOWN", "-> code at 0x00001234"}), lines);
  EXPECT_EQ(42, vm_cid_init(42));
}

TEST_F(DebugPools, FreeingARecordPoisonsOnlyOwnedData) {
  settings("CALLERID");
  VmCallerRecord r{};
  vm_callerid(&r);
  ASSERT_EQ(VM_CID_LABEL, r.kind);
  vm_cid_free(&r);
  EXPECT_EQ(VM_CID_LABEL, r.kind);
  // Freeing replaces the data pointer with a marker and leaves the kind alone, so the kind by
  // itself does not tell whether data may still be read.
  EXPECT_EQ(VM_CID_FREED, reinterpret_cast<uintptr_t>(r.data));
  VmCallerRecord code{VM_CID_CODE, 0, reinterpret_cast<void *>(0x1234)};
  vm_cid_free(&code);
  // In a code record data is the code address itself, not storage the record owns, so freeing
  // leaves it unchanged.
  EXPECT_EQ(reinterpret_cast<void *>(0x1234), code.data);
  vm_cid_free(nullptr);
}

// Without a walker no caller is found; the record names nobody.
TEST_F(DebugPools, NoWalkerNoCaller) {
  VmNeighbours n{};
  vm_set_neighbours(&n);
  settings("CALLERID");
  // Starts as a code record, so that VM_CID_NONE afterwards shows that vm_callerid wrote the kind
  // even though it found nobody.
  VmCallerRecord r{VM_CID_CODE, 0, nullptr};
  vm_callerid(&r);
  EXPECT_EQ(VM_CID_NONE, r.kind);
}

// ---- Dumps

class DumpLines : public DebugPools, public testing::WithParamInterface<dump_lines::Case> {};

TEST_P(DumpLines, MatchTheReference) {
  const dump_lines::Case &c = GetParam();
  settings("STATS");
  MemoryPool *p = make(0, 0);
  auto *u = static_cast<uint8_t *>(vmalloc_handler(p, c.length, 0));
  for (uint64_t i = 0; i < c.length; ++i) u[i] = dump_lines::byte(i);
  capture();
  // With a null heading the dump opens with "Current allocation"; a heading passed in takes its
  // place, as "Found it:" does in a later test.
  vvmdumpelem(nullptr, hashfind(table(), u));
  ASSERT_GE(lines.size(), 2u);
  char head[128];
  snprintf(head, sizeof head, "\nCurrent allocation: Allocation #1 at 0x%08lx (length %lu)",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(u)), static_cast<unsigned long>(c.length));
  EXPECT_EQ(head, lines[0]);
  EXPECT_EQ("   Flags: None", lines[1]);
  std::vector<std::string> expected;
  for (size_t i = 0; i < c.count; ++i) {
    const dump_lines::Line &l = c.lines[i];
    // A negative offset marks a reference line without an address, compared as it stands. The
    // other lines get their address here, since where the block lies is known only at run time.
    if (l.offset < 0) {
      expected.push_back(l.text);
    } else {
      // Sixteen hex digits and the terminating NUL.
      char address[17];
      snprintf(address, sizeof address, "%016lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(u) + l.offset));
      expected.push_back(std::string(address) + l.text);
    }
  }
  EXPECT_EQ(expected, std::vector<std::string>(lines.begin() + 2, lines.end()));
  vmfree_handler(p, u, c.length, 0);
  EXPECT_EQ(0, wmpoold(p));
}

INSTANTIATE_TEST_SUITE_P(Lengths, DumpLines, testing::ValuesIn(dump_lines::kCases),
                         [](const testing::TestParamInfo<dump_lines::Case> &i) {
                           // The length is the whole of the test's name, so two cases of the same
                           // length would clash: the test framework wants unique names within a
                           // suite.
                           return "Bytes" + std::to_string(i.param.length);
                         });

TEST_F(DebugPools, AllocationDumpShowsFlagsHistoryAndPads) {
  settings("CHECK HISTORY CALLERID");
  MemoryPool *p = memtest_named_pool_maker(&main_task_);
  vmtpool(p, "pool tag");
  char *a = static_cast<char *>(vmalloc_handler(p, 4, static_cast<int32_t>(WM_KEEPL | WM_ZERO)));
  vmtitem(a, "item tag");
  capture();
  vvmdumppool("Requested pool", p);
  vvmdumpelem("Found it:", hashfind(table(), a));
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ("   Tag Line: pool tag", lines[1]);
  EXPECT_EQ("   ISA: 2K, OSA: 2K, 1 puddle", lines[2]);
  EXPECT_EQ("   Task: TEST    ", lines[3]);
  EXPECT_EQ("   Created by:", lines[4]);
  EXPECT_NE(std::string::npos, lines[5].find("   -> ")) << lines[5];
  EXPECT_NE(std::string::npos, lines[5].find("memtest_named_pool_maker")) << lines[5];
  EXPECT_EQ(0u, lines[6].find("\nFound it: Allocation #1 at 0x")) << lines[6];
  EXPECT_EQ("    Tag Line: item tag", lines[7]);
  EXPECT_EQ("   Flags: WM_KEEPL WM_ZERO", lines[8]);
  EXPECT_EQ(0u, lines[9].find("   Allocated (at address 0x")) << lines[9];
  EXPECT_NE(std::string::npos, lines[9].find(", length 4) by:")) << lines[9];
  EXPECT_EQ(0u, lines[10].find("   -> ")) << lines[10];
  EXPECT_EQ("\nLeading sentinel area (should be 42424242 42424242):", lines[11]);
  // substr(16) drops the sixteen address digits, which differ from run to run. The pad is eight
  // bytes of 'B' (0x42), so only half of the sixteen-byte line is filled and the rest is blank.
  EXPECT_EQ(":  42424242 42424242                    <BBBBBBBB        >", lines[12].substr(16));
  EXPECT_EQ("\nUser allocation (4 bytes):", lines[13]);
  EXPECT_EQ(":  00000000                             <....            >", lines[14].substr(16));
  EXPECT_EQ("\nTrailing sentinel area (should be 42424242 42424242):", lines[15]);
  // WM_KEEPL has to match the allocation, or CHECK reports a mismatch; WM_ZERO may be left out at
  // the free.
  vmfree_handler(p, a, 4, static_cast<int32_t>(WM_KEEPL));
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, PuddleCountIsPluralUnlessOne) {
  settings("STATS");
  MemoryPool *p = make(0, 0);
  capture();
  vvmdumppool("P", p);
  EXPECT_EQ("   ISA: 1K, OSA: 1K, 1 puddle", lines.at(1));
  std::vector<void *> blocks;
  // Eight blocks of 200 bytes take 1600 bytes, more than one 1 KiB puddle holds, so the pool must
  // get another.
  for (int i = 0; i < 8; ++i) blocks.push_back(vmalloc_handler(p, 200, 0));
  lines.clear();
  vvmdumppool("P", p);
  EXPECT_NE(std::string::npos, lines.at(1).find(" puddles")) << lines.at(1);
  EXPECT_EQ(0u, lines.at(0).find("\nP: 0x"));
  for (void *b : blocks) vmfree_handler(p, b, 200, 0);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(DebugPools, StorageDumpsAndItemSearch) {
  capture();
  uint8_t bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
  // The answer is the address of the last line printed: 40 bytes make lines at offsets 0, 16 and
  // 32. Byte 32 is 'A' + 32 % 26, which is 'G', where the third line starts.
  EXPECT_EQ(bytes + 32, vmdump(bytes, 40));
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(":  41424344 45464748 494A4B4C 4D4E4F50  <ABCDEFGHIJKLMNOP>", lines[0].substr(16));
  EXPECT_EQ(":  4748494A 4B4C4D4E                    <GHIJKLMN        >", lines[2].substr(16));
  lines.clear();
  linedump(bytes, 40);  // one line at most
  EXPECT_EQ(1u, lines.size());
  settings("CHECK");
  MemoryPool *p = make(0, 0);
  char *a = static_cast<char *>(vmalloc_handler(p, 24, 0));
  lines.clear();
  // The 24 user bytes are followed by an 8-byte pad, offsets 24 to 31, so offset 30 falls within
  // it.
  vmiteminfo(a + 30);  // inside the back pad: still the allocation's storage
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines[0].find("\nFound it: Allocation #1")) << lines[0];
  lines.clear();
  vmiteminfo(bytes);
  char expected[64];
  snprintf(expected, sizeof expected, "Can't find allocation about 0x%08lx",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
  EXPECT_EQ((std::vector<std::string>{expected}), lines);
  lines.clear();
  hashprint();
  // One line for each bucket of the table, which still has its first size.
  ASSERT_EQ(static_cast<size_t>(hashprimes[0]), lines.size());
  EXPECT_EQ("   0:   0", lines[0]);
  vmfree_handler(p, a, 24, 0);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest
