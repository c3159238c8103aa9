// Code streams in a booted supervisor, with real pools: the data layout
// of binding (segments, sub-areas, initial values, string descriptors,
// derived items, address requests), refusals of a bind block that does not
// add up, the prolog and the fixed stop, sealed code pages, the statement
// map and a run of a bound stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "code_memory.h"
#include "constants.h"
#include "codegen_services.h"
#include "context.h"
#include "host/code_pages.h"
#include "memory_files.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "rc_common.h"
#include "scratch_dir.h"
#include "sparc/encoder.h"
#include "bind_fixture.h"
#include "tasks_reb.h"

namespace {

using namespace zyn::codegen::sparc;

using cgtest::TestList;

// The defaults give one element with no initial value and length 0. String items pass their field
// width as the last argument.
WgItem item(int32_t type, int64_t count = 1, void **initial = nullptr, int32_t length = 0) {
  return cgtest::bind_item(type, count, initial, length);
}

uint32_t word_at(const uint8_t *p) { return get_word(p); }

// The permissions column of /proc/self/maps for the mapping holding `p`.
std::string permissions_of(const void *p) {
  // A mapping covers addresses from `lo` up to but not including `hi`, so a caller asking about
  // the end of a buffer must pass `end - 1`. The width in `%7s` leaves room for the terminator in
  // `perms`. An address in no mapping gives an empty string.
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<uintptr_t>(p);
  for (std::string line; std::getline(maps, line);) {
    unsigned long lo = 0, hi = 0;
    char perms[8] = {};
    if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && lo <= a && a < hi) return perms;
  }
  return "";
}

// Tests fill `block_.lists` by fixed position: 0 external items, 1 address requests, 2 object
// pointers, 3 derived items, and variable lists from 6 on. `use_lists` must be given one more than
// the highest position used, hence 7 for a single variable list, before `open_and_bind` runs.
class Streams : public cgtest::BindTest {};

TEST_F(Streams, AVariableListTakesItsRoundedSizeWithDoublesBeforeInts) {
  TestList<WgItem> v;
  v.items = {item(WG_INT), item(WG_DOUBLE), item(WG_INT), item(WG_DOUBLE), item(WG_INT)};
  v.list.data_size = 28;
  v.list.doubles = 16;
  v.list.ints = 12;
  block_.lists[6] = v.get();
  use_lists(7);
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(4, ctx()->segment_count);
  EXPECT_EQ(112u, ctx()->segments[3].size);
  // `data_base` points WGC_BASE_BIAS bytes past the start of the segment, so the bias has to be
  // taken off before comparing.
  EXPECT_EQ(ctx()->segments[3].base, ctx()->data_base - WGC_BASE_BIAS);
  // Offsets run per type, not in item order. The two doubles take 0 and 8, and the ints start
  // behind the 16 bytes of doubles, at 16, 20 and 24. Read back in item order (int, double, int,
  // double, int) that is 16, 0, 20, 8, 24.
  const uint64_t expected[] = {16, 0, 20, 8, 24};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(wg_tagged_address(3, expected[k]), v.items[k].address) << k;
}

TEST_F(Streams, InitialValuesFillEveryElementOfEveryType) {
  int32_t four = 7;
  double d = 2.5;
  int16_t s = -3;
  // For value items the initial argument is the address of a cell that holds a pointer to the
  // value, so one cell is needed per source variable.
  void *cells[] = {&four, &d, &s};
  TestList<WgItem> v;
  v.items = {item(WG_INT, 4, &cells[0]), item(WG_DOUBLE, 2, &cells[1]), item(WG_SHORT, 3, &cells[2]),
             item(WG_BYTE, 5)};
  // The areas lie as doubles 0 to 15, ints 16 to 31, shorts 32 to 37, and the five bytes take what
  // is left from 38, although the int item comes first in the list.
  v.list.data_size = 16 + 16 + 6 + 5;
  v.list.doubles = 16;
  v.list.ints = 16;
  v.list.shorts = 6;
  block_.lists[6] = v.get();
  use_lists(7);
  ASSERT_EQ(0, open_and_bind());
  for (int k = 0; k < 4; ++k) {
    int32_t got;
    memcpy(&got, data(v.items[0].address) + 4 * k, 4);
    EXPECT_EQ(7, got) << k;
  }
  for (int k = 0; k < 2; ++k) {
    double got;
    memcpy(&got, data(v.items[1].address) + 8 * k, 8);
    EXPECT_EQ(2.5, got);
  }
  for (int k = 0; k < 3; ++k) {
    int16_t got;
    memcpy(&got, data(v.items[2].address) + 2 * k, 2);
    EXPECT_EQ(-3, got);
  }
  // Bytes follow the shorts.
  EXPECT_EQ(wg_tagged_address(3, 38), v.items[3].address);
}

TEST_F(Streams, StringItemsGetDescriptorsOverBlankFields) {
  // One source is longer than its 10-byte target and the other shorter, so both cutting and blank
  // padding are exercised.
  WgString long_source{13, 13, 0, const_cast<char *>("abcdefghijklm")};
  WgString short_source{3, 3, 0, const_cast<char *>("xyz")};
  void *long_cell = &long_source, *short_cell = &short_source;
  TestList<WgItem> v;
  v.items = {item(WG_CHAR, 1, nullptr, 10), item(WG_CHARV, 1, nullptr, 10), item(WG_CHARV, 1, &short_cell, 10),
             item(WG_CHAR, 1, &long_cell, 10), item(WG_CHAR, 1, &short_cell, 6)};
  // Four fields of 10 bytes and one of 6. Only the characters count here; the descriptors go to a
  // segment of their own.
  v.list.data_size = 46;
  block_.lists[6] = v.get(WG_V_CHAR);
  use_lists(7);
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(5, ctx()->segment_count);
  EXPECT_EQ(WG_V_CHAR, ctx()->segments[3].kind);
  // Five descriptors of 16 bytes, in the segment after the characters.
  EXPECT_EQ(80u, ctx()->segments[4].size);
  struct Want {
    int16_t capacity, length;
    const char *bytes;
  };
  // A WG_CHAR field always reports its full width as length, while a WG_CHARV field reports the
  // length of its initial value, or 0 without one. In both cases the unused part of the field is
  // blank.
  const Want want[] = {{10, 10, "          "}, {10, 0, "          "}, {10, 3, "xyz       "},
                       {10, 10, "abcdefghij"}, {6, 6, "xyz   "}};
  int64_t offset = 0;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(wg_tagged_address(4, 16 * k), v.items[k].address) << k;
    const auto *d = reinterpret_cast<const WgString *>(data(v.items[k].address));
    EXPECT_EQ(want[k].capacity, d->capacity) << k;
    EXPECT_EQ(want[k].length, d->length) << k;
    EXPECT_EQ(reinterpret_cast<char *>(ctx()->segments[3].base + offset), d->bytes) << k;
    // Compares the whole capacity, not the current length, so the blanks behind a short WG_CHARV
    // value are checked too.
    EXPECT_EQ(std::string(want[k].bytes), std::string(d->bytes, static_cast<size_t>(d->capacity))) << k;
    offset += d->capacity;
  }
}

TEST_F(Streams, SlotsDerivedItemsAndAddressRequests) {
  void *object = reinterpret_cast<void *>(0x1000);
  void *external = reinterpret_cast<void *>(0x2000);
  void *object_cell = object, *external_cell = external;
  // Pointer items take one level less than value items: the cell itself holds what goes into the
  // slot, so the first slot of segment 0 receives 0x1000 and not the address of `object`.
  void *cells[] = {&object_cell, &external_cell};
  TestList<WgItem> list2, list0, v;
  list2.items = {item(WG_PTR, 1, reinterpret_cast<void **>(cells[0])), item(WG_PTR)};
  list2.items[1].flags = WG_ITEM_SKIP;
  list0.items = {item(WG_PTR, 1, reinterpret_cast<void **>(cells[1])), item(WG_PTR)};
  int64_t seven = 7;
  void *seven_cell = &seven;
  v.items = {item(WG_LONG, 2)};
  v.list.data_size = 16;
  v.list.longs = 16;
  TestList<WgDerivedItem> derived;
  // In a derived item the count argument is a byte offset from the base item. Offset 8 from the
  // WG_LONG item names its second element; offset 24 from the pointer item gives 0x1000 + 24 =
  // 0x1018, which needs a slot to hold it.
  derived.items = {WgDerivedItem{item(WG_LONG, 8, &seven_cell, 8), &v.items[0]},
                   WgDerivedItem{item(WG_PTR, 24), &list2.items[0]}};
  void *results[3] = {};
  TestList<WgAddressRequest> requests;
  requests.items = {{&list2.items[0], &results[0], 0}, {&v.items[0], &results[1], 0}, {&list0.items[0], &results[2], 0}};
  block_.lists[0] = list0.get();
  block_.lists[1] = requests.get();
  block_.lists[2] = list2.get();
  block_.lists[3] = derived.get();
  block_.lists[6] = v.get();
  block_.extra_slots = 1;
  use_lists(7);
  ASSERT_EQ(0, open_and_bind());
  // Segment 0: the reserved slot, one per item of list 2 and the spare one.
  EXPECT_EQ(32u, ctx()->segments[0].size);
  EXPECT_EQ(8u, list2.items[0].address);
  uint64_t slot;
  memcpy(&slot, ctx()->segments[0].base + 8, 8);
  EXPECT_EQ(0x1000u, slot);
  EXPECT_EQ(wg_tagged_address(2, 0), list0.items[0].address);
  EXPECT_EQ(wg_tagged_address(2, 8), list0.items[1].address);
  uint64_t ext[2];
  memcpy(ext, ctx()->segments[2].base, 16);
  EXPECT_EQ(0x2000u, ext[0]);
  EXPECT_EQ(0u, ext[1]);
  // Derived: the second long of the variable list, with its initial value;
  // an item into segment 0 takes a new slot (after the first item's).
  EXPECT_EQ(v.items[0].address + 8, derived.items[0].item.address);
  int64_t got;
  memcpy(&got, data(derived.items[0].item.address), 8);
  EXPECT_EQ(7, got);
  // Offset 16 directly follows the first item's slot at 8, so the item marked WG_ITEM_SKIP has not
  // used up a slot.
  EXPECT_EQ(16u, derived.items[1].item.address);
  memcpy(&slot, ctx()->segments[0].base + 16, 8);
  EXPECT_EQ(0x1000u + 24, slot);
  // Requests: the slot's content for segment 0, the data address otherwise.
  EXPECT_EQ(object, results[0]);
  EXPECT_EQ(static_cast<void *>(data(v.items[0].address)), results[1]);
  // A request on an external item answers the address of its slot, not the 0x2000 stored in it.
  EXPECT_EQ(static_cast<void *>(ctx()->segments[2].base), results[2]);
}

TEST_F(Streams, ABindBlockThatDoesNotAddUpIsRefusedBeforeItSizesAnything) {
  struct Case {
    const char *what;
    void (*spoil)(WgBindBlock &, WgList &);
  };
  // Every entry damages a block that is otherwise consistent: one item of 1000 ints in a 4000-byte
  // int area. The huge size lies 40 below INT64_MAX, where rounding up or adding a small overhead
  // could overflow.
  const Case cases[] = {
      {"list count above 256", [](WgBindBlock &b, WgList &) { b.list_count = 257; }},
      {"negative list count", [](WgBindBlock &b, WgList &) { b.list_count = -1; }},
      {"negative data size", [](WgBindBlock &, WgList &l) { l.data_size = -8; }},
      {"sub-areas beyond the data size", [](WgBindBlock &, WgList &l) { l.doubles = 64; }},
      {"huge data size", [](WgBindBlock &, WgList &l) { l.data_size = INT64_MAX - 40; }},
      {"items beyond the list's count", [](WgBindBlock &, WgList &l) { l.items = 0; }},
      {"a variable list missing", [](WgBindBlock &b, WgList &) { b.list_count = 8; }},
      {"negative instruction count", [](WgBindBlock &b, WgList &) { b.instructions = -1; }},
      {"negative estimate", [](WgBindBlock &b, WgList &) { b.code_estimate = -1; }},
      {"negative spare slots", [](WgBindBlock &b, WgList &) { b.extra_slots = -1; }},
      {"an element count past the segment", [](WgBindBlock &, WgList &l) { l.first->count = 1, l.data_size = 8; }},
  };
  for (const Case &c : cases) {
    // The list and the block are rebuilt for each case because `spoil` writes into both. A refused
    // bind must still leave a handle that closes with 0.
    TestList<WgItem> v;
    v.items = {item(WG_INT, 1000)};
    v.list.data_size = 4000;
    v.list.ints = 4000;
    WgBindBlock block = block_;
    block.lists[6] = v.get();
    block.list_count = 7;
    c.spoil(block, v.list);
    codeparm h{};
    h.owner = owner_;
    ASSERT_EQ(0, vgopen(&h));
    EXPECT_EQ(RC_CG_BIND_BLOCK, vgbind(&h, &block)) << c.what;
    EXPECT_EQ(0, vgclose(&h));
  }
  // More lists than segments.
  std::vector<TestList<WgItem>> many(40);
  WgBindBlock block = block_;
  for (int i = 0; i < 40; ++i) block.lists[6 + i] = many[static_cast<size_t>(i)].get();
  // 46 is well below the limit of 256 lists, so this refusal comes from the number of segments the
  // 40 variable lists would need.
  block.list_count = 46;
  codeparm h{};
  h.owner = owner_;
  ASSERT_EQ(0, vgopen(&h));
  EXPECT_EQ(RC_CG_BIND_BLOCK, vgbind(&h, &block));
  EXPECT_EQ(0, vgclose(&h));
}

TEST_F(Streams, WithoutExceptionFlagsTheCodeIsTwoStopWordsThenInitialisation) {
  ASSERT_EQ(0, open_and_bind());
  WgContext *c = ctx();
  // Without exception flags the missing-value address is simply the stop. The expected code is 12
  // words: 6 in `head`, 3 that load %l0 and %l4, and 3 for the fixed stop, so `next_code` ends at
  // `code + 48`.
  const uint8_t *code = c->buffer.start;
  EXPECT_EQ(code, c->stop_address);
  EXPECT_EQ(code, c->missing_code);
  EXPECT_EQ(code + 8, c->entry_address);
  EXPECT_EQ(reinterpret_cast<WgEntry>(const_cast<uint8_t *>(code + 8)), handle_.entry);
  EXPECT_EQ(-192, c->frame_size);
  // `jmpl` to %i7 + 8 returns past the caller's call and its delay slot. The `restore` runs in the
  // delay slot of that jump: it reads %i0 in the old window and writes %o0 in the caller's, which
  // carries the result across.
  const uint32_t head[] = {*jmpl(i7, 8, g0), *restore(i0, 0, o0), *save(sp, -192, sp),
                           *mem(Mem::ldx, l1, at(i0, 8)), *mem(Mem::ldx, l5, at(l1, WGC_CONSTANT_BASE)),
                           *mem(Mem::stx, sp, at(l1, WGC_ENTRY_FRAME))};
  for (size_t k = 0; k < std::size(head); ++k) EXPECT_EQ(head[k], word_at(code + 4 * k)) << k;
  // %l0 by sethi and sllx, %l4 by a load of the pool's first entry, then
  // the fixed stop with result 0.
  const uint8_t *l0_and_l4 = code + 4 * std::size(head);
  // `sethi` leaves 0x80000000 in %l0 and the shift by 32 moves it to the top, giving
  // 0x8000000000000000.
  EXPECT_EQ(*sethi_hi(0x80000000u, l0), word_at(l0_and_l4));
  EXPECT_EQ(*shift(Shift::sllx, l0, 32, l0), word_at(l0_and_l4 + 4));
  // %l5 holds the biased constant base, so the first pool entry is reached with a negative
  // displacement.
  EXPECT_EQ(*mem(Mem::ldx, l4, at(l5, -WGC_BASE_BIAS)), word_at(l0_and_l4 + 8));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->data_base), c->constant_pool[0]);
  EXPECT_EQ(1, c->pool_used);
  const uint8_t *tail = l0_and_l4 + 12;
  EXPECT_EQ(*alu(Alu::or_, g0, 0, i0), word_at(tail));
  EXPECT_EQ(*jmpl(i7, 8, g0), word_at(tail + 4));
  EXPECT_EQ(*restore(i0, 0, o0), word_at(tail + 8));
  EXPECT_EQ(tail + 12, c->next_code);
}

TEST_F(Streams, WithExceptionFlagsTheFloatingPointAndMissingValueCodeFollowTheStop) {
  for (int64_t flags : {WGEXCP, WGMISS, WGEXCP | WGMISS}) {
    ASSERT_EQ(0, open_and_bind(flags)) << flags;
    WgContext *c = ctx();
    const uint8_t *code = c->buffer.start;
    EXPECT_EQ(*fmem(FMem::lddf, F{0}, at(l1, WGC_INFO)), word_at(code + 8));
    EXPECT_EQ(*jmpl(l2, 0, g0), word_at(code + 12));
    // This store sits in the delay slot of the jump through %l2, so the resume address is cleared
    // as the code resumes.
    EXPECT_EQ(*mem(Mem::stx, g0, at(l1, WGC_RESUME_PC)), word_at(code + 16));
    EXPECT_EQ(code + 20, c->missing_code);
    EXPECT_EQ(*mem(Mem::stx, l2, at(l1, WGC_RESUME_PC)), word_at(code + 20));
    // be,pn %xcc back to the floating-point code after the callback.
    const uint8_t *be = code + 20 + 4 * 9;
    EXPECT_EQ(code + 8, be + disp19_of(word_at(be)));
    EXPECT_EQ(*save(sp, -192, sp), word_at(c->entry_address));
    EXPECT_LT(c->entry_address, code + kWgPrologAllowance);
    ASSERT_EQ(0, vgclose(&handle_));
  }
}

TEST_F(Streams, TheEndOfABindClearsThePoolCacheCounters) {
  // Nonzero values beforehand, so that the zeros below show the bind's own clearing.
  found_in_cache = 3;
  put_in_cache = 4;
  table_full = 5;
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(0, found_in_cache);
  EXPECT_EQ(0, put_in_cache);
  EXPECT_EQ(0, table_full);
}

TEST_F(Streams, CodePagesAreSealedAndApartFromData) {
  ASSERT_EQ(0, open_and_bind());
  WgContext *c = ctx();
  EXPECT_EQ("r-xp", permissions_of(c->buffer.start));
  EXPECT_EQ("r-xp", permissions_of(c->buffer.end - 1));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c->buffer.start) % zyn::codegen::host_page_size());
  EXPECT_NE('x', permissions_of(c->segments[0].base)[2]);
  EXPECT_NE('x', permissions_of(c->constant_pool)[2]);
}

TEST_F(Streams, ABindWhoseCodePagesCannotBeSealedFails) {
  zyn::codegen::code_pages_fail_seal(EACCES);
  EXPECT_EQ(RC_CG_PROTECT, open_and_bind());
  // A failed seal must not leave an entry that a caller could run.
  EXPECT_EQ(nullptr, handle_.entry);
}

TEST_F(Streams, AStreamAboveOneMebibyteTurnsOnFarBranches) {
  block_.code_estimate = 200000;
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(0, bigmamacode);
  ASSERT_EQ(0, vgclose(&handle_));
  // 600000 is itself below 1048576, so the stream is sized larger than the raw estimate. A 19-bit
  // branch displacement counts words and reaches 1 MiB either way, which is why larger streams
  // need far branches.
  block_.code_estimate = 600000;
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(1, bigmamacode);
}

TEST_F(Streams, AFrameBeyondTheSaveImmediateIsRefused) {
  ASSERT_EQ(0, open_and_bind());
  WgContext *c = ctx();
  // The code is sealed: try the fix-up on a writable copy of the prolog.
  std::vector<uint8_t> copy(c->buffer.start, c->buffer.start + 64);
  uint8_t *const saved = c->save_instruction;
  uint8_t *const start = c->buffer.start, *const end = c->buffer.end;
  c->save_instruction = copy.data() + 8;
  c->buffer.start = copy.data();
  c->buffer.end = copy.data() + copy.size();
  put_word(copy.data() + 8, *save(sp, 0, sp));
  // -4112 is a multiple of 16, the first one past -4096, the lowest value a signed 13-bit
  // immediate holds. The refusal must leave the placeholder `save` as it was.
  c->frame_size = -4097 - 15;
  EXPECT_EQ(RC_CG_FRAME_TOO_LARGE, vvgstartup(c));
  EXPECT_EQ(*save(sp, 0, sp), get_word(copy.data() + 8));
  c->frame_size = -4090;  // rounded down to -4096: the largest frame that fits
  EXPECT_EQ(0, vvgstartup(c));
  EXPECT_EQ(-4096, c->frame_size);
  EXPECT_EQ(*save(sp, -4096, sp), get_word(copy.data() + 8));
  // The copy is freed when the test ends, so the context must get its own pointers back first.
  c->save_instruction = saved;
  c->buffer.start = start;
  c->buffer.end = end;
}

TEST_F(Streams, TheStatementMapAnswersTheEntryAtOrBelowTheAddress) {
  ASSERT_EQ(0, open_and_bind());
  WgContext *c = ctx();
  uint8_t *s = c->buffer.start;
  auto addr = [&](int offset) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s + offset)); };
  // Entries ascend by address. The leading zero entry catches addresses before the first
  // statement, such as offset 99.
  WgStatement table[] = {{0, 0}, {addr(100), 11}, {addr(200), 12}, {addr(300), 13}, {addr(400), 14}};
  c->buffer.first = table;
  // `last` points at the final entry, not one past it. Addresses beyond that entry, such as offset
  // 4000, still answer its statement 14.
  c->buffer.last = table + 4;
  const struct {
    int offset;
    uint64_t statement;
  } cases[] = {{4, 0}, {99, 0}, {100, 11}, {101, 11}, {200, 12}, {299, 12}, {300, 13}, {400, 14}, {4000, 14}};
  for (const auto &k : cases) {
    c->fault_address = s + k.offset;
    // Starts at 99 so that an answer of 0 is seen to have been written.
    uint64_t statement = 99;
    EXPECT_EQ(0, vgstmt(&handle_, &statement));
    EXPECT_EQ(k.statement, statement) << k.offset;
  }
  // Without a handle, the running task's stream.
  main()->codegen_state = c;
  c->fault_address = s + 250;
  uint64_t statement = 0;
  EXPECT_EQ(0, vgstmt(nullptr, &statement));
  EXPECT_EQ(12u, statement);
  main()->codegen_state = nullptr;
}

TEST_F(Streams, ARunRestoresTheTasksCodeStreamWord) {
  ASSERT_EQ(0, open_and_bind());
  // A made-up address: it is compared as a word and stands for a stream that was running before
  // this one.
  void *const outer = reinterpret_cast<void *>(0x5A5A0);
  main()->codegen_state = outer;
  int32_t result = -1;
  EXPECT_EQ(cgtest::kRunAnswer, vgexec(&handle_, nullptr, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(outer, main()->codegen_state);
  EXPECT_EQ(outer, ctx()->previous_stream);
  main()->codegen_state = nullptr;
}

TEST_F(Streams, AnUnboundOrMissingStreamIsNotRun) {
  handle_.open_flags = 0;
  ASSERT_EQ(0, vgopen(&handle_));
  int32_t result = -1;
  // An open stream that was never bound is refused, yet the result is still set, from -1 to 0.
  EXPECT_EQ(RC_INVALID_VALUE, vgexec(&handle_, nullptr, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(RC_CG_BIND_BLOCK, vgbind(&handle_, nullptr));
  EXPECT_EQ(0, vgclose(&handle_));
  EXPECT_EQ(nullptr, handle_.context);
  // The first close cleared the context; closing the same handle again is accepted and answers 0.
  EXPECT_EQ(0, vgclose(&handle_));
}

TEST_F(Streams, OpenFillsTheHandle) {
  // Bit 40 lies outside the low 32 bits and must not show up in the context's flags.
  handle_.open_flags = WGXLINK | (int64_t{1} << 40);
  ASSERT_EQ(0, vgopen(&handle_));
  EXPECT_EQ(WGXLINK, ctx()->open_flags);
  EXPECT_EQ(owner_, ctx()->owner);
  EXPECT_EQ(8, handle_.eight);
  EXPECT_EQ(0, handle_.reg_count);
  ASSERT_NE(nullptr, handle_.reg_list);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(0, handle_.reg_list[k]);
  // Before any bind the context already has a callable callback, which answers -1.
  EXPECT_EQ(-1, ctx()->callback(0, nullptr, nullptr, nullptr, 0, 0));
}

}  // namespace
