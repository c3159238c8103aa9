// The glue's conversions, comparison and block fill, called as generated
// code calls them: the range-checked conversions leave %f6 and the
// overflow condition, the comparison leaves the condition codes of a
// signed comparison, the fill covers whole 256-byte blocks and may be
// entered part-way. The glue runs only on SPARC (qemu-sparc64).
#include <gtest/gtest.h>

#include "runs_code.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gen_context.h"
#include "glue.h"
#include "prolog.h"

namespace glue_test {


using namespace zyn::codegen::sparc;

// Condition bits the probe answers.
constexpr int64_t kEqual = 1, kLess = 2, kGreater = 4, kOverflow = 8;

// A routine (a, b, &f6, constant base) -> condition bits: calls `glue` with
// a and b as generated code does (%l0 set, call %g1), stores %f6, then
// turns the condition codes into bits.
class Probe {
 public:
  explicit Probe(void (*glue)(void)) {
    cgtest::GenContext &c = c_;
    zyn::codegen::emit_words(c.get(), {save(sp, -192, sp), alu(Alu::or_, g0, i3, l5), sethi(0x80000000u >> 10, l0),
                                       shift(Shift::sllx, l0, 32, l0), alu(Alu::or_, g0, i0, o0),
                                       alu(Alu::or_, g0, i1, o1)});
    lcns_nrt(c.get(), g1.n, reinterpret_cast<uintptr_t>(glue));
    zyn::codegen::emit_words(c.get(), {jmpl(g1, 0, o7), nop(), fmem(FMem::stdf, F{6}, at(i2, 0)),
                                       alu(Alu::or_, g0, 0, i0)});
    const std::pair<Cond, int64_t> bits[] = {
        {Cond::e, kEqual}, {Cond::l, kLess}, {Cond::g, kGreater}, {Cond::vs, kOverflow}};
    for (const auto &[cond, bit] : bits)
      zyn::codegen::emit_words(c.get(), {bpcc(cond, Annul::yes, Hint::pt, CC::xcc, 8), alu(Alu::or_, i0, bit, i0)});
    zyn::codegen::emit_words(c.get(), {jmpl(i7, 8, g0), restore(i0, 0, o0)});
    run_ = c.seal<Run>();
  }
  int64_t operator()(const void *a, const void *b, double *f6) {
    return run_(a, b, f6, c_->constant_base);
  }

 private:
  using Run = int64_t (*)(const void *, const void *, double *, const void *);
  cgtest::GenContext c_;
  Run run_ = nullptr;
};


TEST(Glue, RangeCheckedConversionsSetOverflowOutsideTheRange) {
  CG_SKIP_UNLESS_SPARC();
  Probe to_int(&vvgcvir), to_long(&vvgcvlr);
  const double kUnchanged = -123.0;
  constexpr int64_t kMax32 = 2147483647, kMin32 = -kMax32 - 1;
  constexpr int64_t kMax64 = INT64_MAX, kMin64 = INT64_MIN;
  const struct {
    Probe *probe;
    double value;
    bool overflow;
    int64_t want;  // the integer in %f6 (32-bit for vvgcvir)
  } cases[] = {
      {&to_int, 2147483647.0, false, kMax32},
      {&to_int, -2147483648.0, false, kMin32},
      {&to_int, -7.9, false, -7},
      {&to_long, 9.2e18, false, 9200000000000000000ll},
      {&to_long, -9223372036854775808.0, false, kMin64},
      {&to_long, -1e3, false, -1000},
      // Outside the range, compared exactly (2^63 is above the largest
      // long): the overflow condition, and the nearest integer of the width.
      {&to_int, 2147483647.5, true, kMax32},
      {&to_int, 2147483648.0, true, kMax32},
      {&to_int, -2147483649.0, true, kMin32},
      {&to_long, 9223372036854775808.0, true, kMax64},
      {&to_long, 1e19, true, kMax64},
      {&to_long, -9.3e18, true, kMin64},
  };
  for (const auto &k : cases) {
    double f6 = kUnchanged;
    // %f6 holds another integer before the call, through a first
    // conversion: an overflow must not leave it there.
    double seed = kUnchanged;
    (*k.probe)(&seed, nullptr, &f6);
    const int64_t bits = (*k.probe)(&k.value, nullptr, &f6);
    uint64_t after;
    memcpy(&after, &f6, 8);
    EXPECT_EQ(k.overflow, (bits & kOverflow) != 0) << k.value;
    if (!k.overflow) {
      EXPECT_EQ(kGreater, bits) << k.value;  // cleared codes: neither zero, negative nor overflow
    }
    if (k.probe == &to_int)
      EXPECT_EQ(k.want, static_cast<int32_t>(after >> 32)) << k.value;
    else
      EXPECT_EQ(k.want, static_cast<int64_t>(after)) << k.value;
  }
}

uint64_t missing(uint8_t letter) { return 0xFFFF000000000000ull | uint64_t{letter} << 40; }
uint64_t bits_of(double v) {
  uint64_t b;
  memcpy(&b, &v, 8);
  return b;
}

TEST(Glue, ComparisonOrdersMissingValuesBelowNumbers) {
  CG_SKIP_UNLESS_SPARC();
  Probe compare(&vvgcmpr);
  const uint64_t dot = missing(0xFE), special = missing(0xFF), a = missing(0xFD), z = missing(0xE6);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    uint64_t a, b;
    int64_t want;
  } cases[] = {
      {dot, bits_of(-1e300), kLess},
      {bits_of(-1e300), dot, kGreater},
      {special, dot, kLess},
      {dot, a, kLess},
      {z, a, kGreater},
      {dot, dot, kEqual},
      {bits_of(1.0), bits_of(2.0), kLess},
      {bits_of(2.0), bits_of(-2.0), kGreater},
      {bits_of(0.0), bits_of(-0.0), kEqual},
      {bits_of(nan), bits_of(1.0), kEqual},
  };
  for (const auto &k : cases) {
    double f6 = 0;
    EXPECT_EQ(k.want, compare(&k.a, &k.b, &f6)) << std::hex << k.a << " " << k.b;
  }
}

TEST(Glue, BlockFillCoversWholeBlocksAndMayBeEnteredPartWay) {
  CG_SKIP_UNLESS_SPARC();
  using Fill = void (*)(int64_t, void *, uint64_t);
  const auto fill = reinterpret_cast<Fill>(&vvgsmearr);
  const uint64_t pattern = 0x0102030405060708ull;
  const struct {
    int64_t count;
    int entry;  // store to enter at
    size_t first, end;
  } cases[] = {
      {300, 0, 0, 512}, {256, 0, 0, 256}, {1, 0, 0, 256}, {0, 0, 0, 256}, {256, 30, 240, 256}, {300, 31, 248, 512},
  };
  for (const auto &k : cases) {
    alignas(8) uint8_t area[1024];
    memset(area, 0xEE, sizeof area);
    const auto entry = reinterpret_cast<Fill>(reinterpret_cast<uintptr_t>(fill) + 4 * static_cast<uintptr_t>(k.entry));
    entry(k.count, area, pattern);
    for (size_t i = 0; i < sizeof area; ++i) {
      const bool filled = i >= k.first && i < k.end;
      const uint8_t want = filled ? static_cast<uint8_t>(pattern >> (56 - 8 * (i % 8))) : 0xEE;
      ASSERT_EQ(want, area[i]) << k.count << " " << k.entry << " " << i;
    }
  }
}

}  // namespace glue_test
