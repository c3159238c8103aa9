// The constant loader: the shortest sequence for each form of constant,
// page registers shared through the register cache, the pool and its
// 20-slot cache (eviction of the oldest slot, a second entry for an evicted
// constant), the inline build once the pool is full; on SPARC the loaded
// values are computed by the generated code itself.
#include <gtest/gtest.h>

#include <vector>

#include "codegen_services.h"
#include "constants.h"
#include "gen_context.h"
#include "prolog.h"
#include "register_cache.h"

namespace {

using namespace zyn::codegen::sparc;
using cgtest::GenContext;

struct PoolCounters {
  PoolCounters() { found_in_cache = put_in_cache = table_full = 0; }
  ~PoolCounters() { found_in_cache = put_in_cache = table_full = 0; }
};

TEST(ConstantLoader, TakesTheShortestSequenceForEachForm) {
  const struct {
    uint64_t value;
    std::vector<Word> words;
  } cases[] = {
      {0, {alu(Alu::or_, g0, 0, o0)}},
      {4095, {alu(Alu::or_, g0, 4095, o0)}},
      {4096, {sethi_hi(4096, o0)}},
      {0x400, {sethi_hi(0x400, o0)}},
      {0xFFFFFC00, {sethi_hi(0xFFFFFC00, o0)}},
      // A page register of the cache (%l7, the first of rl_int) and an or.
      {0x12345, {sethi_hi(0x12000, l7), alu(Alu::or_, l7, 0x345, o0)}},
      {0xFFFFFFFF, {sethi_hi(0xFFFFF000, l7), alu(Alu::or_, l7, 0xFFF, o0)}},
      {0x500000000, {alu(Alu::or_, g0, 5, o0), shift(Shift::sllx, o0, 32, o0)}},
      {0x40000000000, {sethi_hi(0x400, o0), shift(Shift::sllx, o0, 32, o0)}},
      {0x123400000000, {sethi_hi(0x1234, o0), alu(Alu::or_, o0, 0x234, o0), shift(Shift::sllx, o0, 32, o0)}},
      {0xFFFFFFFF00000000, {sethi_hi(0xFFFFFFFF, o0), alu(Alu::or_, o0, 0xFFF, o0), shift(Shift::sllx, o0, 32, o0)}},
      // Anything else: one load of pool entry 0 through %l5.
      {0x123456789, {mem(Mem::ldx, o0, at(l5, -4096))}},
      {0xFFFFFFFFFFFFFFFF, {mem(Mem::ldx, o0, at(l5, -4096))}},
  };
  for (const auto &k : cases) {
    PoolCounters counters;
    GenContext c;
    const uint8_t *mark = c->next_code;
    EXPECT_EQ(o0.n, lcns_nrt(c.get(), o0.n, k.value));
    std::vector<uint32_t> want;
    for (const Word &w : k.words) want.push_back(w.value());
    EXPECT_EQ(want, c.words_since(mark)) << std::hex << k.value;
    const bool pooled = k.words.size() == 1 && k.words[0] == mem(Mem::ldx, o0, at(l5, -4096));
    EXPECT_EQ(pooled ? 1 : 0, c->pool_used) << std::hex << k.value;
    if (pooled) { EXPECT_EQ(k.value, c.pool()[0]); }
  }
}

TEST(ConstantLoader, RecordsTheLiteralAndSharesPageRegisters) {
  GenContext c;
  lcns_nrt(c.get(), i0.n, 77);
  const WgOperand seventy_seven = zyn::codegen::immed(77);
  EXPECT_EQ(i0.n, fndr(c.get(), rl_int, &seventy_seven));
  zyn::codegen::unlock_all(c.get());
  // Two constants of one page: the page is loaded once.
  const uint8_t *mark = c->next_code;
  lcns_nrt(c.get(), o0.n, 0x12345);
  zyn::codegen::unlock_all(c.get());
  lcns_nrt(c.get(), o0.n, 0x12FF0);
  const std::vector<uint32_t> want = {*sethi_hi(0x12000, l7), *alu(Alu::or_, l7, 0x345, o0),
                                      *alu(Alu::or_, l7, 0xFF0, o0)};
  EXPECT_EQ(want, c.words_since(mark));
  // Without tracking nothing is recorded: the page is loaded again.
  c->wg_flag8 = WG_NOTRACK;
  rlclr(c.get(), rl_all);
  zyn::codegen::unlock_all(c.get());
  mark = c->next_code;
  lcns_nrt(c.get(), o0.n, 0x12345);
  zyn::codegen::unlock_all(c.get());
  lcns_nrt(c.get(), o0.n, 0x12346);
  EXPECT_EQ(4u, c.words_since(mark).size());
}

TEST(ConstantLoader, TheTwentyFirstConstantEvictsTheOldestSlot) {
  PoolCounters counters;
  GenContext c;
  auto general = [](uint64_t k) { return (k + 1) << 32 | (k + 1); };
  for (uint64_t k = 0; k < 20; ++k) lcns_nrt(c.get(), o0.n, general(k));
  EXPECT_EQ(20, put_in_cache);
  // A hit refreshes constant 0's slot: constant 1 is now the oldest.
  const uint8_t *mark = c->next_code;
  lcns_nrt(c.get(), o0.n, general(0));
  EXPECT_EQ(std::vector<uint32_t>{*mem(Mem::ldx, o0, at(l5, -4096))}, c.words_since(mark));
  EXPECT_EQ(1, found_in_cache);
  lcns_nrt(c.get(), o0.n, general(20));
  EXPECT_EQ(21, c->pool_used);
  // Constant 1 dropped out of the cache: it gets a second pool entry.
  mark = c->next_code;
  lcns_nrt(c.get(), o0.n, general(1));
  EXPECT_EQ(std::vector<uint32_t>{*mem(Mem::ldx, o0, at(l5, 8 * 21 - 4096))}, c.words_since(mark));
  EXPECT_EQ(22, c->pool_used);
  EXPECT_EQ(general(1), c.pool()[1]);
  EXPECT_EQ(general(1), c.pool()[21]);
  // Constant 0 is still cached.
  lcns_nrt(c.get(), o0.n, general(0));
  EXPECT_EQ(2, found_in_cache);
  EXPECT_EQ(22, put_in_cache);
}

TEST(ConstantLoader, AFullPoolBuildsTheConstantInline) {
  PoolCounters counters;
  GenContext c;
  for (uint64_t k = 0; k < kWgConstantPoolEntries; ++k) lcns_nrt(c.get(), o0.n, (k + 1) << 32 | 0x55);
  EXPECT_EQ(kWgConstantPoolEntries, c->pool_used);
  // The last entry is the farthest one immediate reaches.
  const uint8_t *last = c->next_code - 4;
  EXPECT_EQ(*mem(Mem::ldx, o0, at(l5, 8 * 1023 - 4096)), get_word(last));
  const struct {
    uint64_t value;
    std::vector<Word> words;
  } cases[] = {
      {0x0000123456789ABC,
       {sethi_hi(0x1000, l6), sethi_hi(0x56789000, o0), alu(Alu::or_, l6, 0x234, l6), alu(Alu::or_, o0, 0xABC, o0),
        shift(Shift::sllx, l6, 32, l6), alu(Alu::or_, l6, o0, o0)}},
      {0x123450006789A000,
       {sethi_hi(0x12345000, l6), sethi_hi(0x6789A000, o0), shift(Shift::sllx, l6, 32, l6),
        alu(Alu::or_, l6, o0, o0)}},
  };
  for (const auto &k : cases) {
    const uint8_t *mark = c->next_code;
    lcns_nrt(c.get(), o0.n, k.value);
    std::vector<uint32_t> want;
    for (const Word &w : k.words) want.push_back(w.value());
    EXPECT_EQ(want, c.words_since(mark)) << std::hex << k.value;
  }
  EXPECT_EQ(2, table_full);
  EXPECT_EQ(kWgConstantPoolEntries, c->pool_used);
}

#if defined(__sparc__) && defined(__arch64__)
// Each constant loaded into %i0 by a routine of its own (a fresh window:
// the cache is cleared between routines), run on the processor.
TEST(ConstantLoader, TheGeneratedCodeComputesEveryConstant) {
  GenContext c;
  std::vector<uint64_t> values = {0,          1,           4095,         4096,           0x12345,
                                  0x12FFF,    0xFFFFFFFF,  0x500000000,  0x40000000000,  0x123400000000,
                                  0x123456789, ~uint64_t{0}, 0x8000000000000000, 0x0000123456789ABC};
  std::vector<const uint8_t *> entries;
  auto routine = [&](uint64_t v) {
    entries.push_back(c->next_code);
    rlclr(c.get(), rl_all);
    zyn::codegen::unlock_all(c.get());
    zyn::codegen::emit_words(c.get(), {save(sp, -192, sp), alu(Alu::or_, g0, i0, l5)});
    lcns_nrt(c.get(), i0.n, v);
    zyn::codegen::emit_words(c.get(), {jmpl(i7, 8, g0), restore(i0, 0, o0)});
  };
  for (uint64_t v : values) routine(v);
  // With the pool full, the inline forms.
  c->pool_used = c->pool_capacity;
  for (uint64_t v : {uint64_t{0x0000123456789ABC}, uint64_t{0x123450006789A000}}) {
    values.push_back(v);
    routine(v);
  }
  ASSERT_NE(nullptr, c.seal<void *>());
  for (size_t k = 0; k < values.size(); ++k) {
    auto fn = reinterpret_cast<uint64_t (*)(const void *)>(const_cast<uint8_t *>(entries[k]));
    EXPECT_EQ(values[k], fn(c->constant_base)) << std::hex << values[k];
  }
}
#endif

}  // namespace
