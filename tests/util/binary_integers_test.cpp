// Big-endian integers: every length clamps to the range of the bytes it
// stores, readers sign-extend, lengths outside the contract are safe; and
// the transport character translation through the registered tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util_foreign.h"
#include "utility_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two hex digits per byte, so "009C40" becomes 00 9C 40; an odd last digit is dropped, and
// std::stoul throws on a pair that does not start with a hex digit.
Bytes hex_bytes(const std::string &text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The field with sentinels beyond `written` bytes.
template <typename Writer>
Bytes run(Writer writer, int length, int written, int32_t *status) {
  // The field starts at offset 4 of 16 bytes, which leaves room for at most 12 written bytes. The
  // A5 filler on both sides shows a store before the field or past `written`, except one that
  // happens to store A5 itself.
  Bytes area(16, 0xA5);
  *status = writer(area.data() + 4, length);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(area[i], 0xA5);
  for (size_t i = 4 + written; i < area.size(); ++i) EXPECT_EQ(area[i], 0xA5) << "byte " << i - 4 << " written";
  return Bytes(area.begin() + 4, area.begin() + 4 + written);
}

TEST(BinaryIntegers, SignedWriterClampsToEveryLength) {
  const struct {
    int64_t value;
    int length;
    const char *field;
    int32_t status;
  } cases[] = {
      {40000, 2, "7FFF", WZ_CLAMPED},
      {40000, 3, "009C40", 0},
      {-32768, 2, "8000", 0},
      {-32769, 2, "8000", WZ_CLAMPED},
      {300, 1, "7F", WZ_CLAMPED},
      {-129, 1, "80", WZ_CLAMPED},
      {-128, 1, "80", 0},
      {-1, 1, "FF", 0},
      {8388608, 3, "7FFFFF", WZ_CLAMPED},
      {-8388608, 3, "800000", 0},
      {2147483647, 4, "7FFFFFFF", 0},
      {2147483648, 4, "7FFFFFFF", WZ_CLAMPED},
      {-2147483649LL, 4, "80000000", WZ_CLAMPED},
      // Five bytes and more store four, clamped the same way.
      {3000000000LL, 5, "7FFFFFFF", WZ_CLAMPED},
      {-3000000000LL, 8, "80000000", WZ_CLAMPED},
      {-2, 1000, "FFFFFFFE", 0},
      {INT64_MAX, 4, "7FFFFFFF", WZ_CLAMPED},
      {INT64_MIN, 2, "8000", WZ_CLAMPED},
  };
  for (const auto &c : cases) {
    int32_t status = -1;
    Bytes expected = hex_bytes(c.field);
    // The written size comes from the expected field, not from the length: for length 1000 it is
    // 4, so a fifth stored byte would hit a sentinel.
    Bytes out = run([&](uint8_t *f, int n) { return wzctint(c.value, f, n); }, c.length,
                    static_cast<int>(expected.size()), &status);
    EXPECT_EQ(out, expected) << c.value << " in " << c.length;
    EXPECT_EQ(status, c.status) << c.value << " in " << c.length;
  }
}

// Only the upper limit can clamp here: 256 in one byte gives FF with WZ_CLAMPED, while 0xFFFF in
// two bytes fits exactly and returns 0.
TEST(BinaryIntegers, UnsignedWriterClampsToEveryLength) {
  const struct {
    uint64_t value;
    int length;
    const char *field;
    int32_t status;
  } cases[] = {
      {0xFFFF, 2, "FFFF", 0},
      {0x10000, 2, "FFFF", WZ_CLAMPED},
      {256, 1, "FF", WZ_CLAMPED},
      {0x1000000, 3, "FFFFFF", WZ_CLAMPED},
      {0xFFFFFFFFu, 4, "FFFFFFFF", 0},
      {0x100000000ull, 6, "FFFFFFFF", WZ_CLAMPED},
      {UINT64_MAX, 4, "FFFFFFFF", WZ_CLAMPED},
      {0x1234, 3, "001234", 0},
  };
  for (const auto &c : cases) {
    int32_t status = -1;
    Bytes expected = hex_bytes(c.field);
    Bytes out = run([&](uint8_t *f, int n) { return wzctinu(c.value, f, n); }, c.length,
                    static_cast<int>(expected.size()), &status);
    EXPECT_EQ(out, expected) << c.value << " in " << c.length;
    EXPECT_EQ(status, c.status) << c.value << " in " << c.length;
  }
}

TEST(BinaryIntegers, NothingWrittenForLengthsBelowOne) {
  for (int length : {0, -1, INT32_MIN}) {
    int32_t status = -1;
    // With `written` at 0 all 16 bytes are sentinels, so run itself checks that nothing was stored
    // and its result can be dropped.
    run([&](uint8_t *f, int n) { return wzctint(5, f, n); }, length, 0, &status);
    EXPECT_EQ(status, 0);
    run([&](uint8_t *f, int n) { return wzctinu(5, f, n); }, length, 0, &status);
    EXPECT_EQ(status, 0);
    // All bits are set so that reading even one byte would give a nonzero result.
    const uint8_t field[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(wzrtint(field, length), 0);
    EXPECT_EQ(wzrtinu(field, length), 0u);
  }
}

// Each field goes through both readers, so the rows differ only in sign extension: FFFE is 65534
// unsigned and 65534 - 65536 = -2 signed.
TEST(BinaryIntegers, Readers) {
  const struct {
    const char *field;
    int length;
    int64_t as_signed;
    uint64_t as_unsigned;
  } cases[] = {
      {"FFFE", 2, -2, 65534},
      {"80", 1, -128, 128},
      {"7F", 1, 127, 127},
      {"800000", 3, -8388608, 8388608},
      {"FFFFFFFF", 4, -1, 0xFFFFFFFFu},
      {"80000000", 4, INT32_MIN, 0x80000000u},
      // Only four bytes are read, whatever the length.
      {"0000000102", 5, 1, 1},
      {"FFFFFFFF01", 1000, -1, 0xFFFFFFFFu},
  };
  for (const auto &c : cases) {
    Bytes field = hex_bytes(c.field);
    EXPECT_EQ(wzrtint(field.data(), c.length), c.as_signed) << c.field;
    EXPECT_EQ(wzrtinu(field.data(), c.length), c.as_unsigned) << c.field;
  }
}

TEST(BinaryIntegers, WriterAndReaderAgreeAcrossTheRange) {
  // Values around every length's limits come back unchanged or clamped.
  for (int length = 1; length <= 4; ++length) {
    // Largest signed value of the length: 127 for one byte, 2147483647 for four. The 64-bit type
    // keeps high + 1 and -high - 2 from overflowing at length 4.
    const int64_t high = (int64_t{1} << (8 * length - 1)) - 1;
    for (int64_t v : {high - 1, high, high + 1, -high - 2, -high - 1, -high, int64_t{0}, int64_t{-1}}) {
      uint8_t field[4];
      int32_t status = wzctint(v, field, length);
      // The lower limit is -high - 1. For one byte, 128 comes back as 127 and -129 as -128, both
      // with WZ_CLAMPED; 126 comes back unchanged with status 0.
      const int64_t expected = v > high ? high : v < -high - 1 ? -high - 1 : v;
      EXPECT_EQ(wzrtint(field, length), expected) << v << " in " << length;
      EXPECT_EQ(status, expected == v ? 0 : WZ_CLAMPED);
    }
  }
}

// The translation calls are not handed gcb, so its tables must be filled and changed before them
// and it must stay in scope until the last one.
TEST(TransportCharacters, TranslateThroughTablesZeroAndOne) {
  utiltest::UtilityGcb gcb;
  gcb.fill_default_tables();
  for (int i = 0; i < 256; ++i) {
    // The two tables flip different bits, so using the wrong one shows: 'A' (41) becomes 'a' (61)
    // on the way out and '@' (40) on the way in.
    gcb.tables[kTableToTransport][i] = static_cast<uint8_t>(i ^ 0x20);
    gcb.tables[kTableFromTransport][i] = static_cast<uint8_t>(i ^ 0x01);
  }
  const char from[] = "Abc";
  // Holds exactly three characters with no terminator, hence the explicit length when the strings
  // are built.
  char to[3];
  EXPECT_EQ(wzctchr(from, 3, to), 0);
  EXPECT_EQ(std::string(to, 3), "aBC");
  EXPECT_EQ(wzrtchr(from, 3, to), 0);
  EXPECT_EQ(std::string(to, 3), "@cb");
  // A marker that neither table produces from "Abc", so a character stored for a zero or negative
  // length would be noticed.
  to[0] = 'x';
  EXPECT_EQ(wzctchr(from, 0, to), 0);
  EXPECT_EQ(wzctchr(from, -5, to), 0);
  EXPECT_EQ(to[0], 'x');
}

}  // namespace
