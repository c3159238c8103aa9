// Counting program (sparc64 only, never a test): binds the summing loop
// and the double loop with missing values on hand-built icode, prints the
// address range of each loop's generated code, runs it for 10^4
// iterations, then runs the same loops written in C (loop_instructions_c.cpp,
// compiled -O2) and prints their entry addresses. tools/loop-instructions.py
// runs it under qemu's instruction log and counts the lines in each range.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "exec_fixture.h"
#include "util_services.h"

extern "C" int64_t zyn_c_sum_loop(int64_t *i, int64_t n, int64_t *sum);
extern "C" void zyn_c_double_loop(int64_t *i, int64_t n, double *acc, double missing, double *x, double factor);

namespace loop_instructions {

using cgtest::icode;
constexpr int64_t kIterations = 10000;
uint64_t bits(double v) { return __builtin_bit_cast(uint64_t, v); }

class Loops : public cgtest::ExecTest {
 protected:
  // The loop starts at label 0 and ends with the stream's code.
  void print_range(const char *name) {
    std::printf("range %s 0x%" PRIx64 " 0x%" PRIxPTR "\n", name, label_address(0),
                reinterpret_cast<uintptr_t>(ctx()->next_code));
  }
};

TEST_F(Loops, Integer) {
  bind({define(0), icode(ADD_, WG_LONG, 0, l(2), l(0), l(2)), icode(ADD_, WG_LONG, WGBLIT, l(0), 1, l(0)),
        icode(BLT_, WG_LONG, 0, l(0), l(1), label(0)), term(0)});
  put(l(1), WG_LONG, kIterations);
  print_range("generated_int");
  std::fflush(stdout);
  ASSERT_EQ(0, run());
  int64_t i = 0, sum = 0;
  std::printf("entry c_int 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(&zyn_c_sum_loop));
  std::fflush(stdout);
  zyn_c_sum_loop(&i, kIterations, &sum);
  EXPECT_EQ(sum, get(l(2), WG_LONG));
}

// acc = SUM_(acc, m) then SUM_(acc, x) with m missing and x = x * 1.0000001.
TEST_F(Loops, DoubleWithMissingValues) {
  bind({define(0), icode(SUM_, WG_DOUBLE, 0, d(0), d(1), d(0)),
        icode(MUL_, WG_DOUBLE, WGANOMIS | WGBNOMIS, d(2), d(3), d(2)), icode(SUM_, WG_DOUBLE, 0, d(0), d(2), d(0)),
        icode(ADD_, WG_LONG, WGBLIT, l(0), 1, l(0)), icode(BLT_, WG_LONG, 0, l(0), l(1), label(0)), term(0)});
  const double missing = __builtin_bit_cast(double, vz_missing_bits(kMissingIndexOrdinary));
  put(l(1), WG_LONG, kIterations);
  put_bits(d(1), bits(missing));
  put_bits(d(2), bits(1.0));
  put_bits(d(3), bits(1.0000001));
  print_range("generated_double");
  std::fflush(stdout);
  ASSERT_EQ(0, run());
  int64_t i = 0;
  double acc = 0, x = 1.0;
  std::printf("entry c_double 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(&zyn_c_double_loop));
  std::fflush(stdout);
  zyn_c_double_loop(&i, kIterations, &acc, missing, &x, 1.0000001);
  EXPECT_EQ(bits(acc), get_bits(d(0)));
}

}  // namespace loop_instructions
