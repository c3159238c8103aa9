// The register cache with the loads and stores that keep it: a value read
// twice is loaded once and again after a store into it, the width rule of
// stores (a+4 kept, a-4 forgotten, addresses unsigned), indexed stores
// keeping literals, LABEL_ and NOTRACK, selr's order and its failure when
// every register is locked, delold, the resume completion; the words of
// each load form and of testz. On SPARC a routine of loads and stores runs
// over a data area and the values it moved are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base_gcb.h"
#include "codegen_services.h"
#include "gen_context.h"
#include "icode_table.h"
#include "loads.h"
#include "operands.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "streams.h"

namespace {

using namespace zyn::codegen::sparc;
using cgtest::GenContext;
using zyn::codegen::int_register;
using zyn::codegen::unlock_all;

// Indexes into c->registers, in SPARC's numbering of integer registers: %o0 is 8, %l7 is 23, %i0
// is 24. The tests use the low indexes 0, 2 and 4 of the same array for the doubles %f0, %f2 and
// %f4, not for %g registers.
constexpr int32_t kO0 = 8, kL7 = 23, kI0 = 24, kI1 = 25, kI2 = 26;

// An operand of the type at `offset` in the data area (the third segment's
// tag stands for the item).
WgOperand at_data(GenContext &c, uint64_t offset, uint16_t type) {
  WgOperand op{};
  op.value = wg_tagged_address(3, offset);
  op.type = type;
  op.flags = WGO_ALWAYS;
  // Settles how the item is reached. %l4 points 4096 bytes into the data area and a SPARC
  // displacement runs from -4096 to 4095, so offset 100 is based (100 - 4096 = -3996), while
  // offset 12000 would need 7904 and comes out absolute.
  zyn::codegen::find_basereg(c.get(), &op, c.data_address(offset));
  return op;
}

// The operand the pointer variable `pointer` points to.
WgOperand through(const WgOperand &pointer, uint16_t type) {
  WgOperand op{};
  op.value = pointer.value;
  op.type = type;
  op.flags = WGO_ALWAYS | WGO_POINTER;
  op.access = WGA_INDIRECT;
  op.base_register = -1;
  // Keeps the address of the caller's operand, not a copy, so `pointer` must outlive the result;
  // passing a temporary would leave this dangling.
  op.secondary = const_cast<WgOperand *>(&pointer);
  return op;
}

std::vector<uint32_t> words(std::initializer_list<Word> ws) {
  std::vector<uint32_t> w;
  for (const Word &x : ws) w.push_back(x.value());
  return w;
}

// Tells that the cache knows some value for the register, not which one; tests that care which ask
// fndr for the operand.
bool holds(GenContext &c, int32_t reg) { return c->registers[reg].flags & WGR_VALID; }

TEST(RegisterCache, AValueReadTwiceIsLoadedOnceAndAgainAfterAStoreIntoIt) {
  GenContext c;
  const WgOperand x = at_data(c, 100, WG_INT);
  ASSERT_EQ(WGA_BASED, x.access);
  const uint8_t *mark = c->next_code;
  EXPECT_EQ(kL7, int_register(c.get(), &x));
  // int_register locks the register it returns. Releasing it here shows that the value stays
  // cached without its lock, which is why the second request adds no word.
  unlock_all(c.get());
  EXPECT_EQ(kL7, int_register(c.get(), &x));
  unlock_all(c.get());
  EXPECT_EQ(words({mem(Mem::ldsw, l7, at(l4, 100 - 4096))}), c.words_since(mark));
  mark = c->next_code;
  // The stored value comes from %o0, so %l7 still has the old x. The store has to drop that copy,
  // or the next read would return the value from before the store.
  streg(c.get(), kO0, &x);
  unlock_all(c.get());
  EXPECT_EQ(kL7, int_register(c.get(), &x));
  EXPECT_EQ(words({mem(Mem::stw, o0, at(l4, 100 - 4096)), mem(Mem::ldsw, l7, at(l4, 100 - 4096))}),
            c.words_since(mark));
}

TEST(RegisterCache, AStoreForgetsOnlyTheValuesItsBytesOverlap) {
  GenContext c;
  const uint64_t a = 1000;
  const WgOperand stored = at_data(c, a, WG_INT);
  struct Held {
    int32_t reg;
    uint64_t offset;
    uint16_t type;
    bool kept;
  };
  // With a = 1000 the store covers bytes 1000 to 1003. The double at 1004 and the long at 992 (up
  // to 999) only touch that range and stay; the double at 996 (up to 1003) and the one at 1003
  // share bytes with it and go.
  const Held held[] = {
      {0, a + 4, WG_DOUBLE, true},  // [a+4, a+12) and [a, a+4) are apart
      {2, a - 4, WG_DOUBLE, false}, // [a-4, a+4) overlaps
      {4, a + 3, WG_DOUBLE, false},
      {kL7, a - 8, WG_LONG, true},
      {kI0, a - 4, WG_INT, true},
      {kI1, a + 2, WG_SHORT, false},  // a short's cached value is taken as 4 bytes wide
      {kI2, a, WG_PTR, false},
  };
  // Everything is loaded before the one store, although some of these items overlap each other:
  // loads change no memory, so they don't forget one another. Indexes below 8 are double registers
  // and need ldfreg.
  for (const Held &h : held) {
    const WgOperand op = at_data(c, h.offset, h.type);
    if (h.reg < 8) ldfreg(c.get(), h.reg, &op);
    else ldreg(c.get(), h.reg, &op);
  }
  streg(c.get(), kO0, &stored);
  for (const Held &h : held) EXPECT_EQ(h.kept, holds(c, h.reg)) << h.reg;
}

TEST(RegisterCache, OverlapIsTakenOnUnsignedAddresses) {
  GenContext c;
  WgOperand high{};
  high.type = WG_LONG;
  high.access = WGA_ABSOLUTE;
  // The cached long covers 0x8000000000000000 to 0x8000000000000007, right where the sign bit
  // turns on. Compared as signed numbers, this range would lie below every address that starts
  // with 0x7F.
  high.object = high.address = 0x8000000000000000u;
  high.value = 1;
  const struct {
    // Each store is an int, 4 bytes wide. The one at 0x7FFFFFFFFFFFFFFC ends just before the long
    // and keeps it; the one at 0x7FFFFFFFFFFFFFFE runs two bytes into it, which a signed
    // comparison would miss.
    uint64_t store;
    bool kept;
  } cases[] = {{0x7FFFFFFFFFFFFFFCu, true}, {0x7FFFFFFFFFFFFFFEu, false}, {0x8000000000000004u, false},
               {0x8000000000000008u, true}, {0, true}};
  for (const auto &k : cases) {
    // Recorded anew for each case, because an overlapping store in the case before has forgotten
    // it.
    zyn::codegen::record(c.get(), kL7, &high);
    WgOperand s{};
    s.type = WG_INT;
    s.access = WGA_ABSOLUTE;
    s.object = s.address = k.store;
    delalias(c.get(), &s);
    EXPECT_EQ(k.kept, holds(c, kL7)) << std::hex << k.store;
  }
}

TEST(RegisterCache, AnIndexedStoreKeepsOnlyIntegerLiterals) {
  GenContext c;
  lcns_nrt(c.get(), kL7, 5);
  lcns_nrt(c.get(), kI0, 0x7000);  // a page address
  const WgOperand x = at_data(c, 100, WG_INT);
  const WgOperand d = at_data(c, 200, WG_DOUBLE);
  ldreg(c.get(), kI1, &x);
  ldfreg(c.get(), 0, &d);
  unlock_all(c.get());
  const WgOperand pointer = at_data(c, 300, WG_PTR);
  const WgOperand target = through(pointer, WG_INT);
  const uint8_t *mark = c->next_code;
  // The address is known only at run time, so the store could hit any cached item. Values that
  // came from memory must go, even the pointer just loaded into %i2, since the store may have
  // overwritten the pointer itself; literals have no memory behind them and stay.
  streg(c.get(), kO0, &target);
  // The pointer is loaded into the first free register and used as base.
  EXPECT_EQ(words({mem(Mem::ldx, i2, at(l4, 300 - 4096)), mem(Mem::stw, o0, at(i2, 0))}), c.words_since(mark));
  EXPECT_TRUE(holds(c, kL7));
  EXPECT_TRUE(holds(c, kI0));
  EXPECT_FALSE(holds(c, kI1));
  EXPECT_FALSE(holds(c, kI2));
  EXPECT_FALSE(holds(c, 0));
}

TEST(RegisterCache, ALabelForgetsEverythingAndEveryInstructionReleasesItsLocks) {
  GenContext c;
  const WgOperand x = at_data(c, 100, WG_INT);
  const WgOperand d = at_data(c, 200, WG_DOUBLE);
  EXPECT_EQ(kL7, int_register(c.get(), &x));
  ldfreg(c.get(), 2, &d);
  // The lock comes from int_register and lasts until the instruction ends, so that a later operand
  // of the same instruction can't be given this register.
  EXPECT_EQ(1, c->registers[kL7].lock);
  Icode add{ADD_, WG_INT, 0, 0, 0, 0};
  // Ending an ordinary instruction drops the locks but not the values; the next instruction may
  // still use both registers.
  term_pinst(c.get(), &add);
  EXPECT_EQ(0, c->registers[kL7].lock);
  EXPECT_TRUE(holds(c, kL7));
  EXPECT_TRUE(holds(c, 2));
  Icode label{LABEL_, WG_LABEL, 0, 0, 0, 1};
  // A label can be reached by a jump from elsewhere, where the registers hold other values, so
  // nothing cached before it may be relied on after it.
  term_pinst(c.get(), &label);
  for (const int32_t *r = rl_all; *r >= 0; ++r) EXPECT_FALSE(holds(c, *r)) << *r;
  const uint8_t *mark = c->next_code;
  EXPECT_EQ(kL7, int_register(c.get(), &x));
  EXPECT_EQ(1u, c.words_since(mark).size());
}

TEST(RegisterCache, NotrackLoadsEveryOperandAfreshAndTrackCachesAgain) {
  for (int32_t notrack : {WG_NOTRACK, 0}) {
    // A fresh context for each pass, so that x is not already cached when the tracking case starts
    // counting its loads.
    GenContext c;
    c->wg_flag8 = notrack;
    const WgOperand x = at_data(c, 100, WG_INT);
    const uint8_t *mark = c->next_code;
    for (int k = 0; k < 3; ++k) {
      int_register(c.get(), &x);
      unlock_all(c.get());
    }
    EXPECT_EQ(notrack ? 3u : 1u, c.words_since(mark).size());
  }
}

TEST(RegisterCache, AStoreRecordsItsRegisterOnlyWhenItHoldsTheStoredValue) {
  // A narrower store cuts what it stores; the register is remembered as
  // holding the target only when the cache knows its value fits.
  GenContext c;
  // Sources and targets lie at separate offsets, so no store here forgets a value by overlapping
  // its source; what fndr finds depends on the width rule alone.
  const WgOperand l = at_data(c, 200, WG_LONG), i = at_data(c, 208, WG_INT), h = at_data(c, 212, WG_SHORT);
  const WgOperand b = at_data(c, 214, WG_BYTE), target_l = at_data(c, 216, WG_LONG);
  const WgOperand target_i = at_data(c, 224, WG_INT), target_h = at_data(c, 228, WG_SHORT);
  const WgOperand target_b = at_data(c, 230, WG_BYTE);
  const struct {
    const char *what;
    const WgOperand *loaded;  // nullptr: the literal, or nothing known
    // 0 means no literal, so the value 0 itself can't be tried through this table.
    int64_t literal;
    const WgOperand *stored;
    // The rule is whether loading the target back would give the register's value. 70000 stored as
    // a short leaves 70000 - 65536 = 4464, so it isn't recorded. Shorts and ints load
    // sign-extended, but bytes load unsigned: 255 comes back as 255, while -1 would also come back
    // as 255.
    bool recorded;
  } cases[] = {
      {"int into int", &i, 0, &target_i, true},
      {"short into int", &h, 0, &target_i, true},
      {"byte into short", &b, 0, &target_h, true},
      {"long into int", &l, 0, &target_i, false},
      {"int into short", &i, 0, &target_h, false},
      {"short into byte", &h, 0, &target_b, false},
      {"int into long", &i, 0, &target_l, true},
      {"literal 5 into short", nullptr, 5, &target_h, true},
      {"literal 70000 into short", nullptr, 70000, &target_h, false},
      {"literal -1 into int", nullptr, -1, &target_i, true},
      {"literal 2^31 into int", nullptr, int64_t{1} << 31, &target_i, false},
      {"literal 255 into byte", nullptr, 255, &target_b, true},
      {"literal -1 into byte", nullptr, -1, &target_b, false},
      {"unknown into long", nullptr, 0, &target_l, true},
      {"unknown into int", nullptr, 0, &target_i, false},
  };
  for (const auto &k : cases) {
    // Without this a register recorded for the same target by an earlier case could answer fndr
    // below and hide a missing record.
    rlclr(c.get(), rl_all);
    unlock_all(c.get());
    if (k.loaded)
      ldreg(c.get(), kL7, k.loaded);
    else if (k.literal != 0)
      lcns_nrt(c.get(), kL7, static_cast<uint64_t>(k.literal));
    unlock_all(c.get());
    streg(c.get(), kL7, k.stored);
    unlock_all(c.get());
    EXPECT_EQ(k.recorded ? kL7 : -1, fndr(c.get(), rl_int, k.stored)) << k.what;
  }
}

TEST(RegisterCache, TheWordAtAnOffsetIsNotRecordedAsTheOperand) {
  GenContext c;
  const WgOperand s = at_data(c, 40, WG_CHARV);
  // This loads the word at 40 + 8 = 48. Recorded under s, it would later be handed out as the word
  // at 40.
  ldrego(c.get(), kL7, &s, 8);
  EXPECT_FALSE(holds(c, kL7));
  EXPECT_EQ(-1, fndr(c.get(), rl_int, &s));
}

TEST(RegisterCache, TheNoRecordFlagLeavesTheLoadedRegisterForgotten) {
  GenContext c;
  const WgOperand x = at_data(c, 100, WG_INT);
  c->no_record = 1;
  ldreg(c.get(), kL7, &x);
  c->no_record = 0;
  EXPECT_FALSE(holds(c, kL7));
  EXPECT_EQ(-1, fndr(c.get(), rl_int, &x));
}

TEST(RegisterCache, SelrTakesAFreeRegisterFirstAndFailsTheBindWhenAllAreLocked) {
  GenContext c;
  // A literal that can be built again still counts as a held value: selr passes over %l7, first in
  // its order, while empty registers remain.
  lcns_nrt(c.get(), kL7, 5);  // %l7 holds a literal, unlocked
  EXPECT_EQ(kI0, selr(c.get(), rl_int));
  EXPECT_EQ(kI1, selr(c.get(), rl_int));
  EXPECT_EQ(kI2, selr(c.get(), rl_int));
  EXPECT_EQ(27, selr(c.get(), rl_int));
  // Only %l7 is unlocked: it is taken whatever it holds, and forgets it.
  EXPECT_EQ(kL7, selr(c.get(), rl_int));
  EXPECT_FALSE(holds(c, kL7));
  EXPECT_EQ(0, c->failure);
  // On failure selr still returns a register number, one already in use, so the result alone
  // doesn't show the error; callers have to look at c->failure.
  EXPECT_EQ(kL7, selr(c.get(), rl_int));
  EXPECT_EQ(RC_CG_NO_REGISTER, c->failure);
  // %l7 was handed out twice, yet its lock is still 1: the failing call adds no lock.
  for (const int32_t *r = rl_int; *r >= 0; ++r) EXPECT_EQ(1, c->registers[*r].lock) << *r;
}

TEST(RegisterCache, IndexChainsMustMatchAtEveryLevel) {
  GenContext c;
  const WgOperand p = at_data(c, 300, WG_PTR);
  WgOperand q = p;
  // q differs from p only in its item, and below via_q gets via_p's value as well. The two
  // operands then differ only one level down, in the pointer they go through, and a lookup that
  // stopped at the top level would return the wrong register.
  q.value = wg_tagged_address(3, 308);
  const WgOperand via_p = through(p, WG_INT);
  WgOperand via_q = through(q, WG_INT);
  via_q.value = via_p.value;
  const int32_t r = int_register(c.get(), &via_p);
  unlock_all(c.get());
  EXPECT_EQ(-1, fndr(c.get(), rl_int, &via_q));
  EXPECT_EQ(r, fndr(c.get(), rl_int, &via_p));
}

TEST(RegisterCache, DeloldForgetsDataValuesUnusedSinceTheGivenInstruction) {
  GenContext c;
  const WgOperand x = at_data(c, 100, WG_INT), y = at_data(c, 104, WG_INT);
  lcns_nrt(c.get(), kL7, 9);
  c->instruction_number = 3;
  ldreg(c.get(), kI0, &x);
  c->instruction_number = 7;
  ldreg(c.get(), kI1, &y);
  // %i0 was loaded at instruction 3, before 5, and is forgotten; %i1 was loaded at 7 and stays.
  // The literal in %l7 is older than both but is no data value, so its age doesn't count.
  delold(c.get(), 5);
  EXPECT_TRUE(holds(c, kL7));
  EXPECT_FALSE(holds(c, kI0));
  EXPECT_TRUE(holds(c, kI1));
}

// The value a completed resume sequence puts into its register.
uint64_t resume_value(const uint8_t *at) {
  // The address is spread over the four words' immediate fields, and not in order: word 0 gives
  // bits 63 to 42, word 2 bits 41 to 32, word 1 bits 31 to 10 and word 3 bits 9 to 0, that is 22 +
  // 10 + 22 + 10 = 64 bits.
  const uint32_t w[4] = {get_word(at), get_word(at + 4), get_word(at + 8), get_word(at + 12)};
  return uint64_t{w[0] & 0x3FFFFF} << 42 | uint64_t{w[2] & 0x3FF} << 32 | uint64_t{w[1] & 0x3FFFFF} << 10 |
         (w[3] & 0x3FF);
}

// Only its address matters, as one that differs from vvgdefexcept; this test generates code but
// doesn't run it.
int64_t other_callback(int64_t, double *, void *, void **, int64_t, int64_t) { return 0; }

TEST(RegisterCache, ADoubleStoreCompletesTheResumeAddressAndForgetsOnlyForAnOwnCallback) {
  for (WgCallback callback : {&vvgdefexcept, &other_callback}) {
    GenContext c;
    c->callback = callback;
    const WgOperand x = at_data(c, 100, WG_INT), r = at_data(c, 200, WG_DOUBLE);
    ldreg(c.get(), kL7, &x);
    const uint8_t *setx = c->next_code;
    // Written before the address is known. The stfreg that follows fills in its own address and
    // clears resume_patch, so the sequence has to come before the store it belongs to.
    zyn::codegen::emit_resume_setx(c.get());
    const uint8_t *store = c->next_code;
    stfreg(c.get(), 0, &r);
    EXPECT_EQ(nullptr, c->resume_patch);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(store), resume_value(setx));
    EXPECT_EQ(*fmem(FMem::stdf, F{0}, at(l4, 200 - 4096)), get_word(store));
    EXPECT_EQ(callback == &vvgdefexcept, holds(c, kL7));
    // Holds for both callbacks: %f0 is recorded after the forgetting, or the foreign callback
    // would have cost it too.
    EXPECT_TRUE(holds(c, 0));  // %f0 now holds the stored double
  }
}

TEST(Loads, EachFormOfABasedAndAnAbsoluteOperand) {
  GenContext c;
  const WgOperand s = at_data(c, 40, WG_CHARV), i = at_data(c, 48, WG_INT), l = at_data(c, 56, WG_LONG);
  const WgOperand b = at_data(c, 64, WG_BYTE), h = at_data(c, 66, WG_SHORT), d = at_data(c, 72, WG_DOUBLE);
  using Emit = void (*)(WgContext *, const WgOperand &);
  // The forms without a direct load show the detours: an int or long goes through %f6 and is
  // converted there, and a short is first widened in %l7, then passed through the conversion slot
  // at %l1, as there is no halfword load into a double register.
  const struct {
    const char *what;
    const WgOperand *op;
    Emit emit;
    std::vector<uint32_t> want;
  } cases[] = {
      {"ldreg int", &i, [](WgContext *x, const WgOperand &o) { ldreg(x, kO0, &o); },
       words({mem(Mem::ldsw, o0, at(l4, 48 - 4096))})},
      {"ldreg byte", &b, [](WgContext *x, const WgOperand &o) { ldreg(x, kO0, &o); },
       words({mem(Mem::ldub, o0, at(l4, 64 - 4096))})},
      {"ldreg short", &h, [](WgContext *x, const WgOperand &o) { ldreg(x, kO0, &o); },
       words({mem(Mem::ldsh, o0, at(l4, 66 - 4096))})},
      {"ldreg long", &l, [](WgContext *x, const WgOperand &o) { ldreg(x, kO0, &o); },
       words({mem(Mem::ldx, o0, at(l4, 56 - 4096))})},
      {"ldrego", &s, [](WgContext *x, const WgOperand &o) { ldrego(x, kO0, &o, 8); },
       words({mem(Mem::ldx, o0, at(l4, 48 - 4096))})},
      {"ldregs", &s, [](WgContext *x, const WgOperand &o) { ldregs(x, kO0, &o, 2); },
       words({mem(Mem::lduh, o0, at(l4, 42 - 4096))})},
      {"ladr", &s, [](WgContext *x, const WgOperand &o) { ladr(x, kO0, &o, 8); },
       words({alu(Alu::add, l4, 48 - 4096, o0)})},
      {"ldmiss", &d, [](WgContext *x, const WgOperand &o) { ldmiss(x, &o); },
       words({mem(Mem::ldsh, o0, at(l4, 72 - 4096))})},
      {"ldfreg", &d, [](WgContext *x, const WgOperand &o) { ldfreg(x, 2, &o); },
       words({fmem(FMem::lddf, F{2}, at(l4, 72 - 4096))})},
      {"ldfreg_int", &i, [](WgContext *x, const WgOperand &o) { ldfreg_int(x, 0, &o); },
       words({fmem(FMem::ldf, F{6}, at(l4, 48 - 4096)), fpop(fitod, F{6}, F{0})})},
      {"ldfreg_long", &l, [](WgContext *x, const WgOperand &o) { ldfreg_long(x, 0, &o); },
       words({fmem(FMem::lddf, F{6}, at(l4, 56 - 4096)), fpop(fxtod, F{6}, F{0})})},
      {"ldfreg_long of a short", &h, [](WgContext *x, const WgOperand &o) { ldfreg_long(x, 4, &o); },
       words({mem(Mem::ldsh, l7, at(l4, 66 - 4096)), mem(Mem::stx, l7, at(l1, WGC_CONVERSION)),
              fmem(FMem::lddf, F{6}, at(l1, WGC_CONVERSION)), fpop(fxtod, F{6}, F{4})})},
      {"streg byte", &b, [](WgContext *x, const WgOperand &o) { streg(x, kO0, &o); },
       words({mem(Mem::stb, o0, at(l4, 64 - 4096))})},
      {"streg short", &h, [](WgContext *x, const WgOperand &o) { streg(x, kO0, &o); },
       words({mem(Mem::sth, o0, at(l4, 66 - 4096))})},
      {"streg long", &l, [](WgContext *x, const WgOperand &o) { streg(x, kO0, &o); },
       words({mem(Mem::stx, o0, at(l4, 56 - 4096))})},
      {"streg char stores nothing", &s, [](WgContext *x, const WgOperand &o) { streg(x, kO0, &o); }, {}},
  };
  for (const auto &k : cases) {
    // Starts each case with an empty, unlocked cache. Otherwise a register left by an earlier case
    // could be reused, and the expected %l7 would not be the first free one.
    rlclr(c.get(), rl_all);
    unlock_all(c.get());
    const uint8_t *mark = c->next_code;
    k.emit(c.get(), *k.op);
    EXPECT_EQ(k.want, c.words_since(mark)) << k.what;
  }
  // Beyond the reach of %l4: through a page register loaded once.
  const WgOperand far = at_data(c, 12000, WG_INT);
  ASSERT_EQ(WGA_ABSOLUTE, far.access);
  rlclr(c.get(), rl_all);
  unlock_all(c.get());
  ldreg(c.get(), kO0, &far);
  unlock_all(c.get());
  const uint8_t *mark = c->next_code;
  // The load before put the page address in %l7, and it is still cached, so the store is a single
  // word whose displacement is the low 12 bits of the address.
  streg(c.get(), kO0, &far);
  EXPECT_EQ(words({mem(Mem::stw, o0, at(l7, static_cast<int64_t>(far.address & 0xFFF)))}), c.words_since(mark));
}

TEST(Loads, TestForZeroInItsThreeForms) {
  GenContext c;
  const WgOperand i = at_data(c, 48, WG_INT);
  WgOperand sure = at_data(c, 72, WG_DOUBLE);
  sure.flags |= WGO_NO_MISSING;
  const WgOperand d = at_data(c, 80, WG_DOUBLE);
  const uint8_t *mark = c->next_code;
  testz(c.get(), &i);
  EXPECT_EQ(words({mem(Mem::ldsw, l7, at(l4, 48 - 4096)), alu(Alu::orcc, g0, l7, g0)}), c.words_since(mark));
  mark = c->next_code;
  testz(c.get(), &sure);
  // The andn with %l0, which holds only the sign bit, makes -0.0 test as zero like 0.0.
  EXPECT_EQ(words({mem(Mem::ldx, o0, at(l4, 72 - 4096)), alu(Alu::andn, o0, l0, o0), alu(Alu::orcc, g0, o0, g0)}),
            c.words_since(mark));
  mark = c->next_code;
  testz(c.get(), &d);
  // A missing value has -1 in its top halfword, so adding 1 gives zero and the branch is taken, 16
  // bytes on, just past the orcc. The load in the delay slot leaves the condition codes alone, so
  // the code after sees "equal": missing counts as zero.
  EXPECT_EQ(words({mem(Mem::ldsh, o0, at(l4, 80 - 4096)), alu(Alu::addcc, o0, 1, g0),
                   bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 16), mem(Mem::ldx, o0, at(l4, 80 - 4096)),
                   alu(Alu::andn, o0, l0, o0), alu(Alu::orcc, g0, o0, g0)}),
            c.words_since(mark));
}

TEST(RegisterCache, TheDispatchTestUsesAPageRegisterAndForgetsEverythingAfter) {
  GenContext c;
  lcns_nrt(c.get(), kL7, 5);
  unlock_all(c.get());
  const WgOperand five = zyn::codegen::immed(5);
  const uint8_t *mark = c->next_code;
  hgchkint(c.get());
  const std::vector<uint32_t> w = c.words_since(mark);
  // The anchor's page into a free register of the cache (not %l7, which
  // holds 5), then the two loads through it, the test and the call.
  const uint64_t anchor = reinterpret_cast<uintptr_t>(&v_global_gcb_anchor);
  const auto tst = std::find(w.begin(), w.end(), *alu(Alu::orcc, g0, i0, g0));
  // Guards the tst[-2] and tst[-1] below, which would read before the start of the vector.
  ASSERT_TRUE(tst != w.end() && tst - w.begin() >= 2);
  EXPECT_EQ(*mem(Mem::ldx, i0, at(i0, static_cast<int64_t>(anchor & 0xFFF))), tst[-2]);
  EXPECT_EQ(*mem(Mem::ldx, i0, at(i0, static_cast<int64_t>(offsetof(GCB, attention)))), tst[-1]);
  // be,pn past the call's delay slot (vtdoit's address loaded between).
  ASSERT_GE(w.end() - tst, 5);
  // The branch is the word after the test and must land just after the last word written. With 5
  // words from the test on, that is 4 * (5 - 1) = 16 bytes.
  EXPECT_EQ(4 * (w.end() - tst - 1), disp19_of(tst[1]));
  EXPECT_EQ(*jmpl(g1, 0, o7), w.end()[-2]);
  // The code after is reached both with and without the call, so no register may be taken as
  // known, not even the literal in %l7.
  for (const int32_t *r = rl_all; *r >= 0; ++r) {
    EXPECT_FALSE(holds(c, *r)) << *r;
    EXPECT_EQ(0, c->registers[*r].lock) << *r;
  }
  EXPECT_EQ(-1, fndr(c.get(), rl_int, &five));
}

#if defined(__sparc__) && defined(__arch64__)
// Loads and stores of every access run over the data area: based, absolute
// (through a page register) and indirect operands, doubles, an int widened
// to a double, the missing-value test's load and the zero test.
TEST(Loads, TheGeneratedCodeMovesTheValues) {
  GenContext c;
  uint8_t *data = c.data();
  auto put = [&](uint64_t offset, auto v) { memcpy(data + offset, &v, sizeof v); };
  // The argument v only supplies the type to read; its value is overwritten.
  auto get = [&](uint64_t offset, auto v) {
    memcpy(&v, data + offset, sizeof v);
    return v;
  };
  put(100, int32_t{41});
  put(200, 2.5);
  // The top halfword is 0xFFFF, so ldmiss's sign-extended load gives the -1 expected at offset
  // 104.
  put(216, uint64_t{0xFFFFFE0000000000});
  put(304, reinterpret_cast<uint64_t>(data + 400));
  put(400, int32_t{99});
  const WgOperand x = at_data(c, 100, WG_INT), y = at_data(c, 12000, WG_INT);
  const WgOperand d = at_data(c, 200, WG_DOUBLE), e = at_data(c, 12008, WG_DOUBLE), f = at_data(c, 208, WG_DOUBLE);
  const WgOperand m = at_data(c, 216, WG_DOUBLE), z = at_data(c, 104, WG_INT), y2 = at_data(c, 108, WG_INT);
  const WgOperand p = at_data(c, 304, WG_PTR), pointed = through(p, WG_INT), zero = at_data(c, 112, WG_INT);
  // A small stand-alone prolog. After the save the arguments are in %i0 to %i2, which the cache
  // hands out as free registers, so they are moved to %l5, %l4 and %l1 first. %l0 becomes
  // 0x80000000 shifted left by 32, the sign bit testz needs.
  zyn::codegen::emit_words(c.get(), {save(sp, -192, sp), alu(Alu::or_, g0, i0, l5), alu(Alu::or_, g0, i1, l4),
                                     alu(Alu::or_, g0, i2, l1), sethi_hi(0x80000000u, l0),
                                     shift(Shift::sllx, l0, 32, l0)});
  streg(c.get(), int_register(c.get(), &x), &y);
  unlock_all(c.get());
  ldfreg(c.get(), 0, &d);
  stfreg(c.get(), 0, &e);
  ldfreg_int(c.get(), 2, &x);
  stfreg(c.get(), 2, &f);
  ldmiss(c.get(), &m);
  // ldmiss leaves the halfword in %o0 and returns nothing, so it is stored before other code can
  // reuse %o0.
  streg(c.get(), kO0, &z);
  unlock_all(c.get());
  streg(c.get(), int_register(c.get(), &pointed), &y2);
  unlock_all(c.get());
  // %i0 := 1 when the int at 112 (zero) tests zero, else 0.
  testz(c.get(), &zero);
  // The plain or leaves testz's condition codes intact. The branch has its annul bit set, so its
  // delay slot, which sets %i0 to 1, runs only when the branch is taken; the target 8 bytes on is
  // the return either way. The restore moves %i0 to the caller's %o0.
  zyn::codegen::emit_words(c.get(), {alu(Alu::or_, g0, 0, i0), bpcc(Cond::e, Annul::yes, Hint::pt, CC::xcc, 8),
                                     alu(Alu::or_, g0, 1, i0), jmpl(i7, 8, g0), restore(i0, 0, o0)});
  // Checked before running: after a failed register choice the words may use one register for two
  // values.
  ASSERT_EQ(0, c->failure);
  auto fn = c.seal<int64_t (*)(const void *, const void *, void *)>();
  ASSERT_NE(nullptr, fn);
  WgContext *context = c.get();
  // The second argument carries the bias because it becomes %l4, and every based displacement was
  // made with 4096 subtracted.
  EXPECT_EQ(1, fn(context->constant_base, data + WGC_BASE_BIAS, context));
  EXPECT_EQ(41, get(12000, int32_t{}));
  EXPECT_EQ(2.5, get(12008, double{}));
  EXPECT_EQ(41.0, get(208, double{}));
  EXPECT_EQ(-1, get(104, int32_t{}));
  EXPECT_EQ(99, get(108, int32_t{}));
}
#endif

}  // namespace
