// The fraction digits filled to a capacity, with and without the
// leading-zero counter, beside the file extension's own form that stops
// where the expansion ends.
#include <gtest/gtest.h>

#include <string>

#include "fileext_kernel_format.h"

namespace {

std::string text(const char32_t *p, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += static_cast<char>(p[i]);
  return s;
}

struct CapacityCase {
  double value;
  int64_t capacity;
  bool counter;
  const char *digits;
  int64_t zeros;
};

TEST(FractionToCapacity, FilledBothWays) {
  const CapacityCase cases[] = {
      {0.5, 4, false, "5000", 0},
      {0.5, 4, true, "5000", 0},
      {0.001, 3, false, "001", 0},
      {0.001, 3, true, "1", 2},
      {0.001, 5, true, "100", 2},
      {0.001, 2, true, "", 2},   // the first positions are all zero
      {1e-30, 5, true, "", 5},
      {1e-30, 5, false, "00000", 0},
      {2.675, 5, false, "67499", 0},  // cut, not rounded
      {-2.675, 3, true, "674", 0},
      {0.1, 20, false, "10000000000000000555", 0},
      {3.0, 4, false, "", 0},    // no fraction: nothing at all
      {3.0, 4, true, "", 0},
      {0.0, 4, true, "", 0},
      {0.25, 0, false, "", 0},
      {0.25, -3, true, "", 0},
      {5e-324, 330, true, "4940656", 323},
  };
  for (const CapacityCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " capacity " << c.capacity << (c.counter ? " counted" : ""));
    char32_t out[400];
    for (auto &ch : out) ch = U'#';
    int64_t count = -1, zeros = -1;
    zyn::fileext::fraction_to_capacity(c.value, out, c.capacity, &count, c.counter ? &zeros : nullptr);
    std::string got = text(out, count);
    if (c.value == 5e-324)
      EXPECT_EQ(got.substr(0, 7), c.digits);
    else
      EXPECT_EQ(got, c.digits);
    EXPECT_EQ(out[count], U'#') << "written past the count";
    if (c.counter) {
      EXPECT_EQ(zeros, c.zeros);
      if (count) {
        EXPECT_EQ(zeros + count, c.capacity);
      }
    }
  }
}

// Where the two forms differ: this one fills to the capacity also when the
// zeros are counted, and counts at most the capacity.
TEST(FractionToCapacity, DiffersFromTheStoppingForm) {
  char32_t a[16], b[16];
  int64_t ca = 0, cb = 0, za = 0, zb = 0;
  zyn::fileext::fraction_to_capacity(0.5, a, 4, &ca, &za);
  skzfFDblToBuff(0.5, b, 4, &cb, &zb);
  EXPECT_EQ(text(a, ca), "5000");
  EXPECT_EQ(text(b, cb), "5");
  zyn::fileext::fraction_to_capacity(1e-10, a, 4, &ca, &za);
  skzfFDblToBuff(1e-10, b, 4, &cb, &zb);
  EXPECT_EQ(za, 4);
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(zb, 9);
  EXPECT_EQ(text(b, cb), "1000");
}

}  // namespace
