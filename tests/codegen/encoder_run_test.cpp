// The encoder's words run on the processor they are for (sparc64, under the
// emulator in the tests): each case writes a small routine into executable
// memory, calls it through the platform's calling convention (arguments in
// %o0-%o5 and %d0/%d2, results in %o0 or %d0, return by retl) and checks
// what it computed against C++. Only SPARC runs them; the x86_64 build
// checks the same words against the assemblers (encoder_test.cpp and the
// peer check).
#if defined(__sparc__) && defined(__arch64__)
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;

// One page of executable memory holding the words given. Patches may be
// made before the routine is taken; taking it seals the page (read and
// execute only) and returns it as a function of type Fn.
class Routine {
 public:
  explicit Routine(const std::vector<Word> &words) {
    EXPECT_LE(4 * words.size(), kBytes);
    code_ = static_cast<uint8_t *>(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(MAP_FAILED, static_cast<void *>(code_));
    if (code_ == MAP_FAILED) code_ = nullptr;
    for (size_t k = 0; k < words.size(); ++k) {
      EXPECT_TRUE(words[k].has_value()) << "word " << k << " was refused";
      if (code_) put_word(code_ + 4 * k, words[k].value_or(0));
    }
  }
  ~Routine() {
    if (code_) munmap(code_, kBytes);
  }
  Routine(const Routine &) = delete;
  Routine &operator=(const Routine &) = delete;

  uint8_t *at(size_t word) { return code_ + 4 * word; }

  template <typename Fn>
  Fn take() {
    if (!code_ || ::testing::Test::HasFailure()) return nullptr;
    __builtin___clear_cache(reinterpret_cast<char *>(code_), reinterpret_cast<char *>(code_ + kBytes));
    if (mprotect(code_, kBytes, PROT_READ | PROT_EXEC) != 0) return nullptr;
    return reinterpret_cast<Fn>(code_);
  }

 private:
  static constexpr size_t kBytes = 4096;
  uint8_t *code_ = nullptr;
};

using L2 = int64_t (*)(int64_t, int64_t);
using D2 = double (*)(double, double);
using DCompare = int64_t (*)(double, double);
using Memory = void (*)(const void *, void *);

// The return of a leaf routine, with the word for its delay slot.
std::vector<Word> leaf(std::vector<Word> body, Word delay = nop()) {
  body.push_back(jmpl(o7, 8, g0));
  body.push_back(delay);
  return body;
}

const int64_t kValues[] = {0, 1, -1, 7, -3, 4096, INT64_MIN, INT64_MAX, 0x123456789ABCDEF0, -0x7FFFFFFF, 0x80000000};

uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }
int64_t s(uint64_t v) { return static_cast<int64_t>(v); }

TEST(SparcRun, ArithmeticAndLogicOverRegisters) {
  struct Op {
    Alu op;
    std::function<int64_t(int64_t, int64_t)> expected;
  };
  const Op ops[] = {
      {Alu::add, [](int64_t a, int64_t b) { return s(u(a) + u(b)); }},
      {Alu::addcc, [](int64_t a, int64_t b) { return s(u(a) + u(b)); }},
      {Alu::sub, [](int64_t a, int64_t b) { return s(u(a) - u(b)); }},
      {Alu::subcc, [](int64_t a, int64_t b) { return s(u(a) - u(b)); }},
      {Alu::and_, [](int64_t a, int64_t b) { return a & b; }},
      {Alu::andcc, [](int64_t a, int64_t b) { return a & b; }},
      {Alu::or_, [](int64_t a, int64_t b) { return a | b; }},
      {Alu::orcc, [](int64_t a, int64_t b) { return a | b; }},
      {Alu::xor_, [](int64_t a, int64_t b) { return a ^ b; }},
      {Alu::xorcc, [](int64_t a, int64_t b) { return a ^ b; }},
      {Alu::andn, [](int64_t a, int64_t b) { return a & ~b; }},
      {Alu::andncc, [](int64_t a, int64_t b) { return a & ~b; }},
      {Alu::orn, [](int64_t a, int64_t b) { return a | ~b; }},
      {Alu::orncc, [](int64_t a, int64_t b) { return a | ~b; }},
      {Alu::xnor, [](int64_t a, int64_t b) { return ~(a ^ b); }},
      {Alu::xnorcc, [](int64_t a, int64_t b) { return ~(a ^ b); }},
      {Alu::mulx, [](int64_t a, int64_t b) { return s(u(a) * u(b)); }},
  };
  for (const Op &op : ops) {
    Routine r(leaf({alu(op.op, o0, o1, o0)}));
    const L2 f = r.take<L2>();
    ASSERT_NE(nullptr, f);
    for (int64_t a : kValues)
      for (int64_t b : kValues) EXPECT_EQ(op.expected(a, b), f(a, b)) << static_cast<int>(op.op) << " " << a << " " << b;
  }
}

TEST(SparcRun, DivisionsAndImmediatesAtTheirLimits) {
  Routine sdivx(leaf({alu(Alu::sdivx, o0, o1, o0)}));
  Routine udivx(leaf({alu(Alu::udivx, o0, o1, o0)}));
  const L2 fs = sdivx.take<L2>(), fu = udivx.take<L2>();
  ASSERT_TRUE(fs && fu);
  for (int64_t a : kValues)
    for (int64_t b : kValues) {
      if (b == 0) continue;
      if (!(a == INT64_MIN && b == -1)) {
        EXPECT_EQ(a / b, fs(a, b)) << a << " / " << b;
      }
      EXPECT_EQ(s(u(a) / u(b)), fu(a, b)) << a << " /u " << b;
    }
  struct Immediate {
    Alu op;
    int64_t imm;
    std::function<int64_t(int64_t)> expected;
  };
  const Immediate immediates[] = {
      {Alu::add, -4096, [](int64_t a) { return s(u(a) - 4096); }},
      {Alu::add, 4095, [](int64_t a) { return s(u(a) + 4095); }},
      {Alu::and_, -4096, [](int64_t a) { return a & -4096; }},
      {Alu::or_, -1, [](int64_t) { return int64_t{-1}; }},
      {Alu::xor_, 4095, [](int64_t a) { return a ^ 4095; }},
      {Alu::sub, -4096, [](int64_t a) { return s(u(a) + 4096); }},
      {Alu::mulx, -3, [](int64_t a) { return s(u(a) * u(-3)); }},
      {Alu::sdivx, 4095, [](int64_t a) { return a / 4095; }},
  };
  for (const Immediate &c : immediates) {
    Routine r(leaf({alu(c.op, o0, c.imm, o0)}));
    const L2 f = r.take<L2>();
    ASSERT_NE(nullptr, f);
    for (int64_t a : kValues) EXPECT_EQ(c.expected(a), f(a, 0)) << static_cast<int>(c.op) << " " << c.imm << " " << a;
  }
}

TEST(SparcRun, ShiftsOfBothWidths) {
  // The 32-bit shifts: sll shifts the whole register, srl the low word
  // zero-extended, sra the low word sign-extended; the counts are the low 5
  // (32-bit) or 6 (64-bit) bits of a register.
  auto low = [](int64_t a) { return u(a) & 0xFFFFFFFFu; };
  auto low_signed = [](int64_t a) { return static_cast<int64_t>(static_cast<int32_t>(u(a) & 0xFFFFFFFFu)); };
  struct Case {
    Shift op;
    int64_t count;
    std::function<int64_t(int64_t, int64_t)> expected;  // value, count
  };
  const Case cases[] = {
      {Shift::sll, 0, [](int64_t a, int64_t c) { return s(u(a) << (c & 31)); }},
      {Shift::sll, 31, [](int64_t a, int64_t c) { return s(u(a) << (c & 31)); }},
      {Shift::srl, 1, [&](int64_t a, int64_t c) { return s(low(a) >> (c & 31)); }},
      {Shift::srl, 31, [&](int64_t a, int64_t c) { return s(low(a) >> (c & 31)); }},
      {Shift::sra, 0, [&](int64_t a, int64_t c) { return low_signed(a) >> (c & 31); }},
      {Shift::sra, 16, [&](int64_t a, int64_t c) { return low_signed(a) >> (c & 31); }},
      {Shift::sllx, 32, [](int64_t a, int64_t c) { return s(u(a) << (c & 63)); }},
      {Shift::sllx, 63, [](int64_t a, int64_t c) { return s(u(a) << (c & 63)); }},
      {Shift::srlx, 32, [](int64_t a, int64_t c) { return s(u(a) >> (c & 63)); }},
      {Shift::srlx, 63, [](int64_t a, int64_t c) { return s(u(a) >> (c & 63)); }},
      {Shift::srax, 1, [](int64_t a, int64_t c) { return a >> (c & 63); }},
      {Shift::srax, 63, [](int64_t a, int64_t c) { return a >> (c & 63); }},
  };
  for (const Case &c : cases) {
    Routine by_count(leaf({shift(c.op, o0, c.count, o0)}));
    Routine by_register(leaf({shift(c.op, o0, o1, o0)}));
    const L2 f = by_count.take<L2>(), g = by_register.take<L2>();
    ASSERT_TRUE(f && g);
    for (int64_t a : kValues) {
      EXPECT_EQ(c.expected(a, c.count), f(a, 0)) << static_cast<int>(c.op) << " " << c.count << " " << a;
      // A register count beyond the width: only its low bits count.
      EXPECT_EQ(c.expected(a, c.count + 64), g(a, c.count + 64)) << static_cast<int>(c.op) << " " << c.count;
    }
  }
}

// cmp a, b; b<cond>,a to the end with "1" in the delay slot (done only when
// the branch is taken); "0" otherwise.
std::vector<Word> compare_and_branch(Word branch) {
  return leaf({alu(Alu::subcc, o0, o1, g0), branch, alu(Alu::or_, g0, 1, o0), alu(Alu::or_, g0, 0, o0)});
}

struct IntCondition {
  Cond cond;
  std::function<bool(int64_t, int64_t)> holds;  // over the compared width
};

// What each condition says of a - b, in C++ terms.
std::vector<IntCondition> int_conditions() {
  auto diff = [](int64_t a, int64_t b) { return s(u(a) - u(b)); };
  auto overflow = [](int64_t a, int64_t b) {
    int64_t r;
    return __builtin_sub_overflow(a, b, &r);
  };
  return {
      {Cond::e, [](int64_t a, int64_t b) { return a == b; }},
      {Cond::ne, [](int64_t a, int64_t b) { return a != b; }},
      {Cond::l, [](int64_t a, int64_t b) { return a < b; }},
      {Cond::le, [](int64_t a, int64_t b) { return a <= b; }},
      {Cond::g, [](int64_t a, int64_t b) { return a > b; }},
      {Cond::ge, [](int64_t a, int64_t b) { return a >= b; }},
      {Cond::cs, [](int64_t a, int64_t b) { return u(a) < u(b); }},
      {Cond::leu, [](int64_t a, int64_t b) { return u(a) <= u(b); }},
      {Cond::gu, [](int64_t a, int64_t b) { return u(a) > u(b); }},
      {Cond::cc, [](int64_t a, int64_t b) { return u(a) >= u(b); }},
      {Cond::neg, [=](int64_t a, int64_t b) { return diff(a, b) < 0; }},
      {Cond::pos, [=](int64_t a, int64_t b) { return diff(a, b) >= 0; }},
      {Cond::vs, [=](int64_t a, int64_t b) { return overflow(a, b); }},
      {Cond::vc, [=](int64_t a, int64_t b) { return !overflow(a, b); }},
  };
}

// The 32-bit condition codes see the low words as signed 32-bit values.
int64_t low_word(int64_t v) { return static_cast<int32_t>(u(v) & 0xFFFFFFFFu); }
bool holds_32(const IntCondition &c, int64_t a, int64_t b) {
  const int64_t x = low_word(a), y = low_word(b);
  switch (c.cond) {
    case Cond::cs: return u(x) % (uint64_t{1} << 32) < u(y) % (uint64_t{1} << 32);
    case Cond::leu: return u(x) % (uint64_t{1} << 32) <= u(y) % (uint64_t{1} << 32);
    case Cond::gu: return u(x) % (uint64_t{1} << 32) > u(y) % (uint64_t{1} << 32);
    case Cond::cc: return u(x) % (uint64_t{1} << 32) >= u(y) % (uint64_t{1} << 32);
    case Cond::neg: return static_cast<int32_t>(u(x - y)) < 0;
    case Cond::pos: return static_cast<int32_t>(u(x - y)) >= 0;
    case Cond::vs: return x - y != static_cast<int32_t>(u(x - y));
    case Cond::vc: return x - y == static_cast<int32_t>(u(x - y));
    default: return c.holds(x, y);
  }
}

TEST(SparcRun, IntegerBranchesOnBothConditionCodeRegisters) {
  for (const IntCondition &c : int_conditions()) {
    Routine xcc(compare_and_branch(bpcc(c.cond, Annul::yes, Hint::pt, CC::xcc, 12)));
    Routine icc(compare_and_branch(bpcc(c.cond, Annul::yes, Hint::pn, CC::icc, 12)));
    Routine v8(compare_and_branch(bicc(c.cond, Annul::yes, 12)));
    const L2 fx = xcc.take<L2>(), fi = icc.take<L2>(), f8 = v8.take<L2>();
    ASSERT_TRUE(fx && fi && f8);
    for (int64_t a : kValues)
      for (int64_t b : kValues) {
        const int cond = static_cast<int>(c.cond);
        EXPECT_EQ(c.holds(a, b) ? 1 : 0, fx(a, b)) << "xcc " << cond << " " << a << " " << b;
        EXPECT_EQ(holds_32(c, a, b) ? 1 : 0, fi(a, b)) << "icc " << cond << " " << a << " " << b;
        EXPECT_EQ(holds_32(c, a, b) ? 1 : 0, f8(a, b)) << "Bicc " << cond << " " << a << " " << b;
      }
  }
}

TEST(SparcRun, AlwaysAndNeverBranchesAndTheirAnnulledDelaySlots) {
  // ba,a skips its delay slot; ba runs it; bn,a skips it and falls through;
  // bn runs it and falls through. The slot adds 1, the fall-through 10.
  struct Case {
    Word branch;
    int64_t result;
  };
  const Case cases[] = {
      {bpcc(Cond::a, Annul::yes, Hint::pt, CC::xcc, 12), 0},
      {bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, 12), 1},
      {bpcc(Cond::n, Annul::yes, Hint::pn, CC::xcc, 12), 10},
      {bpcc(Cond::n, Annul::no, Hint::pn, CC::xcc, 12), 11},
      {bicc(Cond::a, Annul::yes, 12), 0},
      {fbpfcc(FCond::a, Annul::no, Hint::pt, 0, 12), 1},
      {fbfcc(FCond::n, Annul::yes, 12), 10},
  };
  for (const Case &c : cases) {
    Routine r(leaf({alu(Alu::or_, g0, 0, o0), c.branch, alu(Alu::add, o0, 1, o0), alu(Alu::add, o0, 10, o0)}));
    const L2 f = r.take<L2>();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.result, f(0, 0)) << std::hex << c.branch.value_or(0);
  }
}

TEST(SparcRun, FloatingPointArithmeticOnDoubles) {
  struct Case {
    Word word;
    std::function<double(double, double)> expected;
  };
  const Case cases[] = {
      {fpop(faddd, F{0}, F{2}, F{0}), [](double a, double b) { return a + b; }},
      {fpop(fsubd, F{0}, F{2}, F{0}), [](double a, double b) { return a - b; }},
      {fpop(fmuld, F{0}, F{2}, F{0}), [](double a, double b) { return a * b; }},
      {fpop(fdivd, F{0}, F{2}, F{0}), [](double a, double b) { return a / b; }},
      {fpop(fnegd, F{2}, F{0}), [](double, double b) { return -b; }},
      {fpop(fabsd, F{2}, F{0}), [](double, double b) { return std::fabs(b); }},
      {fpop(fsqrtd, F{2}, F{0}), [](double, double b) { return std::sqrt(b); }},
      {fpop(fmovd, F{2}, F{0}), [](double, double b) { return b; }},
  };
  const double values[] = {0.0, -0.0, 1.5, -2.25, 1e300, 3e-310, 7.0};
  for (const Case &c : cases) {
    // Through the upper registers and back: %f32-%f62 name a double with
    // the register number's bit 5 in the field's bit 0.
    Routine r(leaf({c.word}));
    const D2 f = r.take<D2>();
    ASSERT_NE(nullptr, f);
    for (double a : values)
      for (double b : values) {
        const double want = c.expected(a, b), got = f(a, b);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << std::hex << c.word.value_or(0) << " " << a << " " << b;
          continue;
        }
        EXPECT_EQ(want, got) << std::hex << c.word.value_or(0) << " " << a << " " << b;
        EXPECT_EQ(std::signbit(want), std::signbit(got)) << std::hex << c.word.value_or(0) << " " << a << " " << b;
      }
  }
  // The upper half of the register file: %f2 into %f32 first (so that %f32
  // read as %f0 would overwrite A), %f0 into %f62, subtracted there and
  // moved back.
  Routine upper(leaf({fpop(fmovd, F{2}, F{32}), fpop(fmovd, F{0}, F{62}), fpop(fsubd, F{62}, F{32}, F{40}),
                      fpop(fmovd, F{40}, F{0})}));
  const D2 g = upper.take<D2>();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(-0.75, g(1.5, 2.25));
}

TEST(SparcRun, FloatingPointComparisonsAndBranchesOnEveryFcc) {
  struct Case {
    FCond cond;
    std::function<bool(double, double)> holds;
  };
  auto un = [](double a, double b) { return std::isunordered(a, b); };
  const Case cases[] = {
      {FCond::e, [](double a, double b) { return a == b; }},
      {FCond::ne, [](double a, double b) { return !(a == b); }},
      {FCond::l, [](double a, double b) { return a < b; }},
      {FCond::le, [](double a, double b) { return a <= b; }},
      {FCond::g, [](double a, double b) { return a > b; }},
      {FCond::ge, [](double a, double b) { return a >= b; }},
      {FCond::u, un},
      {FCond::o, [=](double a, double b) { return !un(a, b); }},
      {FCond::lg, [](double a, double b) { return a < b || a > b; }},
      {FCond::ue, [=](double a, double b) { return un(a, b) || a == b; }},
      {FCond::ug, [=](double a, double b) { return un(a, b) || a > b; }},
      {FCond::uge, [=](double a, double b) { return un(a, b) || a >= b; }},
      {FCond::ul, [=](double a, double b) { return un(a, b) || a < b; }},
      {FCond::ule, [=](double a, double b) { return un(a, b) || a <= b; }},
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {-1.0, 0.0, -0.0, 2.5, nan, std::numeric_limits<double>::infinity()};
  for (const Case &c : cases)
    for (unsigned fcc = 0; fcc < 4; ++fcc) {
      const Word compare = fcmp(fcc % 2 ? fcmpd : fcmped, fcc, F{0}, F{2});
      Routine predicted(leaf({compare, fbpfcc(c.cond, Annul::yes, Hint::pn, fcc, 12), alu(Alu::or_, g0, 1, o0),
                              alu(Alu::or_, g0, 0, o0)}));
      const DCompare f = predicted.take<DCompare>();
      ASSERT_NE(nullptr, f);
      for (double a : values)
        for (double b : values)
          EXPECT_EQ(c.holds(a, b) ? 1 : 0, f(a, b)) << static_cast<int>(c.cond) << " %fcc" << fcc << " " << a << " " << b;
    }
  // The form without prediction tests %fcc0.
  Routine v8(leaf({fcmp(fcmpd, 0, F{0}, F{2}), fbfcc(FCond::ul, Annul::yes, 12), alu(Alu::or_, g0, 1, o0),
                   alu(Alu::or_, g0, 0, o0)}));
  const DCompare g = v8.take<DCompare>();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1, g(1.0, 2.0));
  EXPECT_EQ(1, g(nan, 2.0));
  EXPECT_EQ(0, g(2.0, 1.0));
}

TEST(SparcRun, ConversionsThroughMemory) {
  // Each routine loads its operand from [%o0], converts it and stores the
  // result at [%o1].
  struct Case {
    const char *what;
    FMem load;
    FpOp op;
    FMem store;
    uint64_t in;   // the operand's bits (a single sits in the high word)
    uint64_t out;  // the result's bits, likewise
  };
  auto dbits = [](double d) { uint64_t v; memcpy(&v, &d, 8); return v; };
  auto sbits = [](float f) { uint32_t v; memcpy(&v, &f, 4); return uint64_t{v} << 32; };
  auto word = [](int32_t v) { return uint64_t{static_cast<uint32_t>(v)} << 32; };
  const Case cases[] = {
      {"fdtox", FMem::lddf, fdtox, FMem::stdf, dbits(-12345.75), u(-12345)},
      {"fdtox large", FMem::lddf, fdtox, FMem::stdf, dbits(9.0e15), u(9000000000000000)},
      {"fxtod", FMem::lddf, fxtod, FMem::stdf, u(-5), dbits(-5.0)},
      {"fxtod 2^62", FMem::lddf, fxtod, FMem::stdf, u(int64_t{1} << 62), dbits(4611686018427387904.0)},
      {"fdtoi", FMem::lddf, fdtoi, FMem::stf, dbits(-7.9), word(-7)},
      {"fitod", FMem::ldf, fitod, FMem::stdf, word(-2147483647 - 1), dbits(-2147483648.0)},
      {"fstod", FMem::ldf, fstod, FMem::stdf, sbits(0.5f), dbits(0.5)},
      {"fdtos", FMem::lddf, fdtos, FMem::stf, dbits(0.25), sbits(0.25f)},
      {"fitos", FMem::ldf, fitos, FMem::stf, word(3), sbits(3.0f)},
      {"fstoi", FMem::ldf, fstoi, FMem::stf, sbits(-9.5f), word(-9)},
      {"fxtos", FMem::lddf, fxtos, FMem::stf, u(1 << 20), sbits(1048576.0f)},
      {"fstox", FMem::ldf, fstox, FMem::stdf, sbits(-64.0f), u(-64)},
      {"fnegs", FMem::ldf, fnegs, FMem::stf, sbits(1.0f), sbits(-1.0f)},
      {"fabss", FMem::ldf, fabss, FMem::stf, sbits(-3.0f), sbits(3.0f)},
      {"fmovs", FMem::ldf, fmovs, FMem::stf, sbits(6.5f), sbits(6.5f)},
  };
  for (const Case &c : cases) {
    const bool wide_in = c.load == FMem::lddf, wide_out = c.store == FMem::stdf;
    // Singles in %f5 and %f9, doubles in %f4 and %f8.
    const F in{static_cast<uint8_t>(wide_in ? 4 : 5)}, out{static_cast<uint8_t>(wide_out ? 8 : 9)};
    Routine r(leaf({fmem(c.load, in, at(o0, 0)), fpop(c.op, in, out)}, fmem(c.store, out, at(o1, 0))));
    const Memory f = r.take<Memory>();
    ASSERT_NE(nullptr, f) << c.what;
    uint64_t operand = c.in, result = ~uint64_t{0};
    f(&operand, &result);
    // A single is stored into the high word and leaves the low one as it was.
    EXPECT_EQ(wide_out ? c.out : c.out | 0xFFFFFFFFu, result) << c.what << std::hex << " got " << result;
  }
  // Two-source singles.
  struct Pair {
    FpOp op;
    float expected;
  };
  for (const Pair &p : {Pair{fadds, 7.5f}, Pair{fsubs, 2.5f}, Pair{fmuls, 12.5f}, Pair{fdivs, 2.0f}}) {
    Routine r(leaf({fmem(FMem::ldf, F{1}, at(o0, 0)), fmem(FMem::ldf, F{3}, at(o0, 4)), fpop(p.op, F{1}, F{3}, F{31})},
                   fmem(FMem::stf, F{31}, at(o1, 0))));
    const Memory f = r.take<Memory>();
    ASSERT_NE(nullptr, f);
    const float operands[2] = {5.0f, 2.5f};
    float result = 0;
    f(operands, &result);
    EXPECT_EQ(p.expected, result) << p.op.opf;
  }
}

TEST(SparcRun, IntegerLoadsAndStoresOfEveryWidthAtTheOffsetLimits) {
  // A buffer of 8192 bytes whose middle is the base: offsets -4096 and
  // +4095 reach its two ends.
  alignas(8) static uint8_t buffer[8192];
  for (size_t k = 0; k < sizeof buffer; ++k) buffer[k] = static_cast<uint8_t>(0x80 + k);
  uint8_t *const base = buffer + 4096;
  struct Load {
    Mem op;
    int64_t offset;
    int64_t expected;
  };
  auto be = [&](int64_t offset, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | base[offset + k];
    return v;
  };
  const Load loads[] = {
      {Mem::ldsb, -4096, static_cast<int8_t>(base[-4096])},
      {Mem::ldub, 4095, base[4095]},
      {Mem::ldsh, -4096, static_cast<int16_t>(be(-4096, 2))},
      {Mem::lduh, 4094, s(be(4094, 2))},
      {Mem::ldsw, 0, static_cast<int32_t>(be(0, 4))},
      {Mem::lduw, 4092, s(be(4092, 4))},
      {Mem::ldsw, -4, static_cast<int32_t>(be(-4, 4))},
      {Mem::ldx, -4096, s(be(-4096, 8))},
      {Mem::ldx, 4088, s(be(4088, 8))},
  };
  for (const Load &l : loads) {
    Routine by_offset(leaf({mem(l.op, o2, at(o0, l.offset))}, mem(Mem::stx, o2, at(o1, 0))));
    Routine by_index(leaf({alu(Alu::or_, g0, l.offset, o3), mem(l.op, o2, at(o0, o3))}, mem(Mem::stx, o2, at(o1, g0))));
    const Memory f = by_offset.take<Memory>(), g = by_index.take<Memory>();
    ASSERT_TRUE(f && g);
    int64_t got = 0, got_indexed = 0;
    f(base, &got);
    g(base, &got_indexed);
    EXPECT_EQ(l.expected, got) << static_cast<int>(l.op) << " at " << l.offset;
    EXPECT_EQ(l.expected, got_indexed) << static_cast<int>(l.op) << " at " << l.offset;
  }
  // Stores: the value's low byte, half-word, word and all of it, at offsets
  // from both ends.
  Routine stores(leaf({mem(Mem::ldx, o2, at(o0, 0)), mem(Mem::stb, o2, at(o1, -4096)), mem(Mem::sth, o2, at(o1, 4094)),
                       mem(Mem::stw, o2, at(o1, 8)), mem(Mem::stx, o2, at(o1, 16))},
                      mem(Mem::stx, g0, at(o1, 4080))));
  const Memory f = stores.take<Memory>();
  ASSERT_NE(nullptr, f);
  memset(buffer, 0xEE, sizeof buffer);
  const uint64_t value = 0x0102030405060708;
  f(&value, base);
  EXPECT_EQ(0x08, base[-4096]);
  EXPECT_EQ(0xEE, base[-4095]);
  EXPECT_EQ(0x07, base[4094]);
  EXPECT_EQ(0x08, base[4095]);
  EXPECT_EQ(0x05, base[8]);
  EXPECT_EQ(0x08, base[11]);
  EXPECT_EQ(0xEE, base[12]);
  EXPECT_EQ(0x01, base[16]);
  EXPECT_EQ(0x08, base[23]);
  EXPECT_EQ(0x00, base[4080]);  // the store of %g0 in the delay slot
  EXPECT_EQ(0x00, base[4087]);
  EXPECT_EQ(0xEE, base[4088]);
}

TEST(SparcRun, CallsWindowsAndConstants) {
  // A routine with its own window calls a leaf placed after it (call with a
  // forward displacement, the argument passed in the delay slot), flushes
  // the windows and returns the leaf's result through restore.
  Routine r({save(sp, -192, sp),               // 0
             call(32),                         // 4: to word 9
             alu(Alu::or_, g0, i0, o0),        // 8: the argument
             flushw(),                         // 12
             jmpl(i7, 8, g0),                  // 16: ret
             restore(o0, 0, o0),               // 20
             nop(), nop(), nop(),              // 24-32
             jmpl(o7, 8, g0),                  // 36: the leaf, retl
             alu(Alu::add, o0, 100, o0)});     // 40
  const L2 f = r.take<L2>();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(142, f(42, 0));
  EXPECT_EQ(99, f(-1, 0));

  // A register-indirect call: the leaf's address computed with call's own
  // return address (%o7 holds the call's address).
  Routine indirect({save(sp, -192, sp),         // 0
                    call(4),                    // 4: to word 2, %o7 = address of word 1
                    nop(),                      // 8
                    alu(Alu::add, o7, 32, g1),  // 12: word 9
                    jmpl(g1, 0, o7),            // 16: call %g1
                    alu(Alu::or_, g0, i0, o0),  // 20
                    jmpl(i7, 8, g0),            // 24
                    restore(o0, 0, o0),         // 28
                    nop(),                      // 32
                    jmpl(o7, 8, g0),            // 36
                    alu(Alu::sub, g0, o0, o0)});  // 40: neg
  const L2 g = indirect.take<L2>();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(-7, g(7, 0));

  // Constants: sethi %hi with or of the low ten bits, 32 bits at both ends;
  // the 64-bit form with sllx.
  for (uint64_t v : {uint64_t{0}, uint64_t{0x12345678}, uint64_t{0xFFFFFFFF}, uint64_t{0x400}, uint64_t{0x3FF}}) {
    Routine c(leaf({sethi_hi(v, o0)}, alu(Alu::or_, o0, static_cast<int64_t>(v & 0x3FF), o0)));
    const L2 h = c.take<L2>();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(s(v), h(0, 0)) << std::hex << v;
  }
  Routine wide(leaf({sethi_hi(0x89ABC000, o0), alu(Alu::or_, o0, 0xDEF, o0)}, shift(Shift::sllx, o0, 32, o0)));
  const L2 w = wide.take<L2>();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(s(0x89ABCDEF00000000), w(0, 0));
}

TEST(SparcRun, PatchedBranchesReachTheirTargets) {
  // Branches written with displacement 0 and patched to the end of the
  // routine, as the label chains do: taken, they return 1.
  std::vector<Word> words = {alu(Alu::subcc, o0, o1, g0),                       // 0
                             bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 0),    // 4: to word 7
                             nop(),                                            // 8
                             bicc(Cond::l, Annul::no, 0),                       // 12: to word 9
                             nop(),                                            // 16
                             jmpl(o7, 8, g0),                                   // 20
                             alu(Alu::or_, g0, 0, o0),                          // 24
                             jmpl(o7, 8, g0),                                   // 28: equal
                             alu(Alu::or_, g0, 1, o0),                          // 32
                             jmpl(o7, 8, g0),                                   // 36: less
                             alu(Alu::or_, g0, 2, o0)};                         // 40
  Routine r(words);
  ASSERT_TRUE(patch_disp19(r.at(1), r.at(7)));
  ASSERT_TRUE(patch_disp22(r.at(3), r.at(9)));
  const L2 f = r.take<L2>();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1, f(5, 5));
  EXPECT_EQ(2, f(4, 5));
  EXPECT_EQ(0, f(6, 5));
  // Backward: a loop that counts %o0 down to zero, adding 3 each time.
  Routine loop({alu(Alu::or_, g0, 0, o1),                           // 0
                alu(Alu::subcc, o0, 1, o0),                         // 4
                bpcc(Cond::ge, Annul::no, Hint::pt, CC::xcc, 0),    // 8: back to word 1
                alu(Alu::add, o1, 3, o1),                           // 12
                jmpl(o7, 8, g0),                                    // 16
                alu(Alu::sub, o1, 3, o0)});                         // 20
  ASSERT_TRUE(patch_disp19(loop.at(2), loop.at(1)));
  const L2 g = loop.take<L2>();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(30, g(10, 0));
}

}  // namespace
#endif
