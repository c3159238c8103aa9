// Memory helpers on bytes and kernel characters, tables of cases each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernelhelp_fixture.h"

namespace {

// scan is the index of the first byte equal to the given one, nscan the index of the first that
// differs; -1 means there is none. For "aab" and 'a' these are 0 and 2.
struct ScanCase {
  const char *buf;
  int64_t n;
  uint8_t byte;
  int64_t scan, nscan;
};

// A count of zero or below answers -1 for both, whatever the buffer holds. The 0xFF row fails if
// bytes are compared as signed char, since 0xFF would then be read as -1.
const ScanCase kScanCases[] = {
    {"", 0, 'a', -1, -1},         {"abc", 0, 'a', -1, -1},     {"abc", -1, 'a', -1, -1},
    {"aab", 3, 'a', 0, 2},        {"bba", 3, 'a', 2, 0},       {"aaa", 3, 'a', 0, -1},
    {"xyz", 3, 'a', -1, 0},       {"aaaaaaab", 8, 'a', 0, 7},  {"\xff\x01", 2, 0xFF, 0, 1},
};

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, FirstEqualAndFirstDifferent) {
  const ScanCase &c = GetParam();
  EXPECT_EQ(c.scan, skMemScan(c.buf, c.n, c.byte));
  EXPECT_EQ(c.nscan, skMemNScan(c.buf, c.n, c.byte));
  std::u32string t;
  // The cast through unsigned char keeps 0xFF at 0xFF. Where char is signed, widening it directly
  // would give 0xFFFFFFFF, which no longer equals the byte searched for.
  for (int64_t i = 0; i < c.n; ++i) t.push_back(static_cast<unsigned char>(c.buf[i]));
  EXPECT_EQ(c.nscan, skMemTNScan(t.data(), c.n, c.byte));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanTest, ::testing::ValuesIn(kScanCases));

TEST(MemoryHelpers, ScanOfNullBufferIsMinusOne) {
  EXPECT_EQ(-1, skMemScan(nullptr, 4, 0));
  EXPECT_EQ(-1, skMemNScan(nullptr, 4, 0));
  EXPECT_EQ(-1, skMemTNScan(nullptr, 4, 0));
}

TEST(MemoryHelpers, AllEqual) {
  // With nothing to compare, all characters count as equal, so the answer is 1 even for a null
  // buffer.
  EXPECT_EQ(1, skMemNot('a', "", 0));
  EXPECT_EQ(1, skMemNot('a', nullptr, 0));
  EXPECT_EQ(1, skMemNot('a', "aaaa", 4));
  EXPECT_EQ(0, skMemNot('a', "aaab", 4));
  EXPECT_EQ(1, skMemNot('a', "aaab", 3));
  // 0x10000 has only zeros in its low 16 bits, so the characters have to be compared at full
  // width.
  const char32_t t[] = {0x10000, 0x10000, 0x20};
  EXPECT_EQ(1, skMemTNot(0x10000, t, 2));
  EXPECT_EQ(0, skMemTNot(0x10000, t, 3));
  EXPECT_EQ(1, skMemTNot(0x41, t, 0));
}

TEST(MemoryHelpers, FillsExactlyTheCount) {
  for (int64_t n : {0, 1, 2, 3, 4, 5, 7}) {
    std::vector<uint8_t> b(10, 0xEE);
    // Filling starts at index 1 so that a guard element stands on each side. The longest run, 7,
    // ends at index 7 and leaves index 8 as its guard.
    skMemSet(b.data() + 1, 0x5A, n);
    EXPECT_EQ(0xEE, b[0]);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(0x5A, b[1 + i]) << n;
    EXPECT_EQ(0xEE, b[1 + n]) << n;

    std::vector<char32_t> t(10, 7);
    // The bytes of 0x1F600 differ from one another, so filling byte by byte could not produce it.
    skMemTSet(t.data() + 1, 0x1F600, n);
    EXPECT_EQ(7u, t[0]);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(0x1F600u, t[1 + i]);
    EXPECT_EQ(7u, t[1 + n]);
  }
}

TEST(MemoryHelpers, ByteCompareIsUnsigned) {
  EXPECT_EQ(0, skMemCmp("abc", "abd", 2));
  // The result is exactly -1, 0 or 1 in these cases, not just a value of the right sign.
  EXPECT_EQ(-1, skMemCmp("abc", "abd", 3));
  EXPECT_EQ(1, skMemCmp("\x80", "\x7f", 1));  // 0x80 is above 0x7F unsigned
  EXPECT_EQ(0, skMemCmp("x", "y", 0));
}

// The order differs from that of char32_t itself, which is unsigned: values from 0x80000000 up
// sort below all others.
TEST(MemoryHelpers, KernelCharacterCompareIsSigned) {
  const char32_t a[] = {0x41, 0x80000000u};
  const char32_t b[] = {0x41, 0x00000001u};
  EXPECT_EQ(-1, skWMemCmp(a, b, 2));  // 0x80000000 is negative as int32
  EXPECT_EQ(1, skWMemCmp(b, a, 2));
  EXPECT_EQ(0, skWMemCmp(a, b, 1));
  EXPECT_EQ(-1, skWMemCmp(U"\U00010000", U"\U00010001", 1));
}

TEST(MemoryHelpers, CopyTakesTheSourceFirst) {
  for (int64_t n : {0, 1, 3, 5, 9}) {
    char dst[12];
    // The dots show where copying stopped: for n = 3 the buffer must read 012 followed by nine
    // dots. The arguments are in the opposite order to memcpy.
    std::memset(dst, '.', sizeof dst);
    skMemCpy("0123456789", dst, n);
    EXPECT_EQ(std::string("0123456789").substr(0, n) + std::string(12 - n, '.'), std::string(dst, 12));
  }
}

// Offsets and a count within one 16-byte buffer; src + n and dst + n must not exceed 16. The
// largest case ends at 2 + 13 = 15.
struct OverlapCase {
  int src, dst, n;
};
class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, SafeCopyMatchesMemmove) {
  const OverlapCase &c = GetParam();
  // Both buffers start out the same and memmove gives the expected result. Moving 10 bytes from 0
  // to 1 must give 00123456789BCDE; a plain forward byte copy would repeat the first 0 instead.
  char ours[16] = "0123456789ABCDE", want[16] = "0123456789ABCDE";
  skMemSCpy(ours + c.src, ours + c.dst, c.n);
  std::memmove(want + c.dst, want + c.src, c.n);
  EXPECT_EQ(std::string(want, 16), std::string(ours, 16));
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapTest,
                         ::testing::Values(OverlapCase{0, 1, 10}, OverlapCase{1, 0, 10}, OverlapCase{0, 3, 7},
                                           OverlapCase{3, 0, 7}, OverlapCase{2, 2, 5}, OverlapCase{0, 8, 4},
                                           OverlapCase{5, 4, 1}, OverlapCase{4, 5, 0}, OverlapCase{0, 2, 13}));

using DupTest = khtest::FakeKernelTest;

TEST_F(DupTest, DuplicatesThroughThePoolsAllocateOperation) {
  const char src[] = "kernel";
  void *copy = skMemDup(src, 6, &k.pool);
  // The copy must be the fake pool's own block, which shows that the storage came from the pool
  // passed in.
  ASSERT_EQ(static_cast<void *>(k.pool_block), copy);
  EXPECT_EQ(0, std::memcmp(copy, "kernel", 6));
  EXPECT_EQ((std::vector<std::string>{"allocate(6,0)"}), k.calls);
}

TEST_F(DupTest, NullWhenThereIsNothingToCopyOrNoStorage) {
  EXPECT_EQ(nullptr, skMemDup(nullptr, 4, &k.pool));
  EXPECT_EQ(nullptr, skMemDup("abcd", 4, nullptr));
  EXPECT_EQ(nullptr, skMemDup("abcd", 0, &k.pool));
  EXPECT_EQ(nullptr, skMemDup("abcd", -4, &k.pool));
  // None of the refusals above asked the pool for storage. The last case does ask, and the pool
  // turns it down.
  EXPECT_EQ(0, k.pool_allocations);
  k.pool_refuses = true;
  EXPECT_EQ(nullptr, skMemDup("abcd", 4, &k.pool));
}

// Copies the bits as they are, because the NaN patterns needed below cannot be written as ordinary
// literals.
double with_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Only the top 16 bits decide and the lower 48 may be anything, so all zeros and all ones there
// are both missing. An ordinary NaN is not.
TEST(MemoryHelpers, MissingValueIsTopSixteenBitsSet) {
  const double missing = with_bits(0xFFFF000000000000ull);
  const double missing_z = with_bits(0xFFFFFFFFFFFFFFFFull);
  const double quiet_nan = std::numeric_limits<double>::quiet_NaN();  // top bits 0x7FF8
  const double neg_nan = with_bits(0xFFFE000000000000ull);             // one bit short
  ASSERT_EQ(0x7FF8u, [&] { uint64_t b; std::memcpy(&b, &quiet_nan, 8); return b >> 48; }());
  // The missing value stands last, at index 4: a count of 4 stops short of it and answers 0, a
  // count of 5 reaches it and answers 1.
  double values[] = {1.0, quiet_nan, neg_nan, -0.0, missing};
  EXPECT_EQ(0, skMissArray(values, 4));
  EXPECT_EQ(1, skMissArray(values, 5));
  EXPECT_EQ(1, skMissArray(&missing, 1));
  EXPECT_EQ(1, skMissArray(&missing_z, 1));
  EXPECT_EQ(0, skMissArray(&quiet_nan, 1));
  EXPECT_EQ(0, skMissArray(values, 0));
  EXPECT_EQ(0, skMissArray(nullptr, 3));
}

}  // namespace
