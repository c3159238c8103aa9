// The foreign float forms against values made by exact rational arithmetic
// in Python (generated/foreign_number_cases.inc), the published examples,
// and the edges of each form: extremes, missing values, NaNs, lengths
// outside the contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "util_foreign.h"
#include "util_services.h"

namespace {

#include "foreign_number_cases.h"

using Bytes = std::vector<uint8_t>;

// Checks the conversion of doubles to and from hexadecimal, VAX and stored IEEE fields, and the
// sort keys made from IEEE images. Doubles are mostly handled as bit patterns, because missing
// values are NaNs, which never compare equal, and because -0 equals +0. Expected fields are
// written as hex text or 64-bit images and turned into bytes by hex and image_bytes. The edge
// tests send their writers through written, which guards the field on both sides. Large generated
// tables cover ordinary values, and the hand-written tables cover clamping, missing values and
// short fields.
double from_bits(uint64_t b) { return __builtin_bit_cast(double, b); }
uint64_t bits(double d) { return __builtin_bit_cast(uint64_t, d); }
double missing(int index) { return from_bits(vz_missing_bits(index)); }
// The letters occupy 26 consecutive indexes, so Z lies 25 after A.
constexpr int kA = kMissingIndexA, kZ = kMissingIndexA + 25;

Bytes image_bytes(uint64_t image, int length = 8) {
  Bytes out;
  // The highest byte comes first whatever the host's byte order: an image starting 0x4110 gives
  // 41, then 10. A shorter length keeps the leading bytes.
  for (int i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(image >> (56 - 8 * i)));
  return out;
}

Bytes hex(const std::string &text) {
  Bytes out;
  // Takes two digits at a time; a single digit left at the end would be dropped.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Runs a writer into a field with sentinel bytes around it, so that a write
// outside the field shows.
template <typename Writer>
Bytes written(Writer writer, int length, int32_t *status = nullptr) {
  // Eight guard bytes lie on each side, so the field starts at offset 8 and the area is length +
  // 16 bytes long.
  Bytes area(length + 16, 0xA5);
  int32_t rc = writer(area.data() + 8, length);
  if (status) *status = rc;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(area[i], 0xA5) << "before the field";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(area[8 + length + i], 0xA5) << "after the field";
  return Bytes(area.begin() + 8, area.begin() + 8 + length);
}

TEST(HexFloats, WritersMatchExactReferenceOverRandomDoubles) {
  int failures = 0;
  for (const auto &c : kForeignWriterCases) {
    uint8_t field[8];
    int32_t rc = wzcidbl(from_bits(c.value), field, 8);
    // The counter goes up only on a mismatch, because && evaluates it last. The first five are
    // reported in detail, and the check after the loop still fails for the rest.
    if (Bytes(field, field + 8) != image_bytes(c.ibm) && failures++ < 5) ADD_FAILURE() << std::hex << "IBM of " << c.value;
    // Bit 1 of flags marks values that the hexadecimal form has to clamp; bit 2 does the same for
    // the VAX form.
    EXPECT_EQ(rc, (c.flags & 1) ? WZ_CLAMPED : 0) << std::hex << c.value;
    // The transport writer is the same away from missing values.
    uint8_t transport[8];
    EXPECT_EQ(wzctdbl(from_bits(c.value), transport, 8), rc);
    EXPECT_EQ(memcmp(field, transport, 8), 0);
    // A shorter field is the truncated prefix.
    uint8_t four[4];
    wzcidbl(from_bits(c.value), four, 4);
    EXPECT_EQ(memcmp(field, four, 4), 0);
  }
  EXPECT_EQ(failures, 0);
}

TEST(HexFloats, ReaderMatchesExactReferenceOverRandomImages) {
  for (const auto &c : kHexReaderCases) {
    Bytes field = image_bytes(c.image);
    ASSERT_EQ(bits(wzridbl(field.data(), 8)), c.value) << std::hex << c.image;
    ASSERT_EQ(bits(wzrtdbl(field.data(), 8)), c.value) << std::hex << c.image;
  }
}

TEST(HexFloats, EightByteFieldsRoundTripExactly) {
  for (const auto &c : kForeignWriterCases) {
    // A clamped value cannot come back. Zeros are skipped as well, since -0 is written as plain
    // zeros and would return as +0.
    if (c.flags & 1) continue;
    double x = from_bits(c.value);
    if (x == 0) continue;
    uint8_t field[8];
    wzcidbl(x, field, 8);
    ASSERT_EQ(bits(wzridbl(field, 8)), c.value);
  }
}

struct WriterEdge {
  const char *name;
  double value;
  int length;
  const char *ibm;
  int32_t status;
};

TEST(HexFloats, WriterEdges) {
  // Worked example: 118.625 is 76.A in hexadecimal, or .76A times 16 squared. The first byte is
  // 0x40 + 2 = 0x42, the sign makes it C2, and the digits 76A follow. For 0.1 the digits are
  // 1999999..., and the four-byte field simply stops after 199999 without rounding up. The
  // smallest magnitude is 16^-65 = 2^-260, so 2^-261 is clamped to it.
  const WriterEdge cases[] = {
      {"one", 1.0, 8, "4110000000000000", 0},
      {"-118.625", -118.625, 8, "C276A00000000000", 0},
      {"0.1 truncated", 0.1, 4, "40199999", 0},
      {"2^252 clamps", std::ldexp(1.0, 252), 8, "7FFFFFFFFFFFFFFF", WZ_CLAMPED},
      {"-inf clamps", -INFINITY, 8, "FFFFFFFFFFFFFFFF", WZ_CLAMPED},
      {"2^-261 clamps", std::ldexp(1.0, -261), 8, "0010000000000000", WZ_CLAMPED},
      {"-subnormal clamps", -5e-324, 8, "8010000000000000", WZ_CLAMPED},
      {"2^-260 fits", std::ldexp(1.0, -260), 8, "0010000000000000", 0},
      {"negative zero", -0.0, 8, "0000000000000000", 0},
      {"ordinary missing", missing(kMissingIndexOrdinary), 8, "8000000000000000", 0},
      {"._", missing(kMissingIndexUnderscore), 3, "6D0000", 0},
      {".A", missing(kA), 8, "C100000000000000", 0},
      {".Z", missing(kZ), 2, "E900", 0},
      {"plain NaN", std::nan(""), 8, "8000000000000000", WZ_CLAMPED},
      {"zero-code missing pattern", from_bits(0xFFFF000000000001ull), 8, "8000000000000000", WZ_CLAMPED},
      {"one byte", 1.0, 1, "41", 0},
  };
  for (const auto &c : cases) {
    // Starts at -1 so that a status that was never stored cannot pass as 0.
    int32_t rc = -1;
    Bytes out = written([&](uint8_t *f, int n) { return wzcidbl(c.value, f, n); }, c.length, &rc);
    EXPECT_EQ(out, hex(c.ibm)) << c.name;
    EXPECT_EQ(rc, c.status) << c.name;
  }
}

TEST(HexFloats, TransportWriterUsesAsciiMissingBytes) {
  const struct {
    int index;
    uint8_t byte;
  } cases[] = {{kMissingIndexOrdinary, '.'}, {kMissingIndexUnderscore, '_'}, {kA, 'A'}, {kZ, 'Z'}};
  for (const auto &c : cases) {
    Bytes out = written([&](uint8_t *f, int n) { return wzctdbl(missing(c.index), f, n); }, 8);
    Bytes expected(8, 0);
    expected[0] = c.byte;
    EXPECT_EQ(out, expected);
    // The byte 0x41 with nothing after it is the missing value .A, though the same byte also
    // begins 1.0; the zero digits that follow make the difference.
    EXPECT_EQ(bits(wzrtdbl(out.data(), 8)), vz_missing_bits(c.index));
  }
}

struct ReaderEdge {
  const char *name;
  const char *field;
  uint64_t expected;
};

TEST(HexFloats, IbmReaderEdges) {
  // This reader takes a leading digit of 0 as 1 and shifts nothing: 42 with zero digits becomes .1
  // times 16 squared = 16, and 4101 becomes .11 times 16 = 1.0625. The largest field has 56 one
  // bits, of which the double keeps the upper 53; rounding would have given 2^252 instead.
  const ReaderEdge cases[] = {
      {"1.0 from 4 bytes", "41100000", bits(1.0)},
      {"ordinary missing", "8000000000000000", vz_missing_bits(kMissingIndexOrdinary)},
      {".A", "C100000000000000", vz_missing_bits(kA)},
      {".Z", "E9000000", vz_missing_bits(kZ)},
      {"._", "6D", vz_missing_bits(kMissingIndexUnderscore)},
      {"zeros", "0000000000000000", bits(0.0)},
      {"zero fraction reads as first digit one", "4200000000000000", bits(16.0)},
      {"unnormalised is not shifted", "4101000000000000", bits(1.0625)},
      {"largest", "7FFFFFFFFFFFFFFF", bits(std::ldexp(std::ldexp(1.0, 53) - 1, 252 - 53))},
      {"smallest", "0010000000000000", bits(std::ldexp(1.0, -260))},
      {"negative", "C276A00000000000", bits(-118.625)},
  };
  for (const auto &c : cases) {
    Bytes field = hex(c.field);
    EXPECT_EQ(bits(wzridbl(field.data(), static_cast<int32_t>(field.size()))), c.expected) << c.name;
  }
}

TEST(HexFloats, TransportReaderEdges) {
  // Unlike the IBM reader, this one shifts leading zero digits out: 4101 is .01 times 16 = 0.0625,
  // the same value as 4010. The shift may pass exponent zero, because a double reaches much
  // further down: a field with only its last bit set is 2^-256 times 2^-56 = 2^-312.
  const ReaderEdge cases[] = {
      {"dot", "2E00000000000000", vz_missing_bits(kMissingIndexOrdinary)},
      {"A", "4100000000000000", vz_missing_bits(kA)},
      {"underscore", "5F00000000000000", vz_missing_bits(kMissingIndexUnderscore)},
      {"unnormalised", "4101000000000000", bits(0.0625)},
      {"normalised", "4010000000000000", bits(0.0625)},
      {"six digits at once", "4100000001000000", bits(std::ldexp(1.0, -28))},
      {"lone exponent 40", "4000000000000000", 0x0010000000000001ull},
      {"lone exponent C0", "C000000000000000", 0x8010000000000001ull},
      {"80 is +0", "8000000000000000", bits(0.0)},
      {"zeros", "0000000000000000", bits(0.0)},
      // Normalised below exponent zero: kept exact.
      {"below exponent zero", "0000000000000001", bits(std::ldexp(1.0, -312))},
      {"negative below zero", "8000100000000000", bits(-std::ldexp(1.0, -268))},
  };
  for (const auto &c : cases) {
    Bytes field = hex(c.field);
    EXPECT_EQ(bits(wzrtdbl(field.data(), 8)), c.expected) << c.name;
  }
}

TEST(HexFloats, LengthsOutsideTheContract) {
  // Nothing is written for 0 or less; more than 8 writes 8.
  for (int length : {0, -1, -2147483647 - 1}) {
    // Refilled for each length, so the guard values checked below show that none of the four
    // writers stored anything.
    uint8_t field[8];
    memset(field, 0xA5, sizeof field);
    EXPECT_EQ(wzcidbl(1.0, field, length), 0);
    EXPECT_EQ(wzcvdbl(1.0, field, length), 0);
    EXPECT_EQ(wzcftrc(1.0, field, length), 0);
    EXPECT_EQ(wzcedbl(1.0, field, length, 3), 0);
    for (uint8_t b : field) EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(wzridbl(field, length), 0.0);
    EXPECT_EQ(wzrtdbl(field, length), 0.0);
    EXPECT_EQ(wzrvdbl(field, length), 0.0);
  }
  // The lambda ignores the length it is given and asks for the largest int. The guard bytes then
  // prove that the writer stopped at 8.
  Bytes big = written([](uint8_t *f, int) { return wzcidbl(1.0, f, 2147483647); }, 8);
  EXPECT_EQ(big, hex("4110000000000000"));
  EXPECT_EQ(wzridbl(big.data(), 2147483647), 1.0);
}

TEST(VaxFloats, WritersMatchExactReferenceOverRandomDoubles) {
  int failures = 0;
  for (const auto &c : kForeignWriterCases) {
    uint8_t field[8];
    int32_t rc = wzcvdbl(from_bits(c.value), field, 8);
    if (Bytes(field, field + 8) != image_bytes(c.vax) && failures++ < 5) ADD_FAILURE() << std::hex << "VAX of " << c.value;
    EXPECT_EQ(rc, (c.flags & 2) ? WZ_CLAMPED : 0) << std::hex << c.value;
    // Clamped values and zeros do not come back bit for bit, so only the others are read back.
    if (!(c.flags & 2) && from_bits(c.value) != 0) {
      // Every VAX value fits a double, and the D form holds every bit.
      ASSERT_EQ(bits(wzrvdbl(field, 8)), c.value);
      // For these values the 4-byte form is the start of the 8-byte form. Missing values differ:
      // the ordinary one is 7E800000 in four bytes but begins with FFFF in eight.
      uint8_t f_form[4];
      wzcvdbl(from_bits(c.value), f_form, 4);
      ASSERT_EQ(memcmp(f_form, field, 4), 0);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(VaxFloats, Edges) {
  // Bytes are swapped within 16-bit words, so 1.0 starts with the word 0x4080, stored as 80 40.
  // Its exponent field is 129 and its fraction 0.5, giving 0.5 times 2^1. The smallest magnitude
  // has exponent field 1, that is 0.5 times 2^-127 = 2^-128, and half of that is clamped.
  const WriterEdge writers[] = {
      {"1.0 F", 1.0, 4, "80400000", 0},
      {"2^127 clamps", std::ldexp(1.0, 127), 8, "FF7FFFFFFFFFE3FF", WZ_CLAMPED},
      {"-inf clamps", -INFINITY, 8, "FFFFFFFFFFFFE3FF", WZ_CLAMPED},
      {"2^-128 fits", std::ldexp(1.0, -128), 8, "8000000000000000", 0},
      {"2^-129 clamps", std::ldexp(1.0, -129), 8, "8000000000000000", WZ_CLAMPED},
      {"-2^-129 clamps", -std::ldexp(1.0, -129), 4, "80800000", WZ_CLAMPED},
      {"subnormal clamps", 5e-324, 4, "80000000", WZ_CLAMPED},
      {"-0", -0.0, 8, "0000000000000000", 0},
      {".Z D", missing(kZ), 8, "FFFFFFFFFFFFE4FF", 0},
      {". D", missing(kMissingIndexOrdinary), 8, "FFFFFFFFFFFFFEFF", 0},
      {". F", missing(kMissingIndexOrdinary), 4, "7E800000", 0},
      {"plain NaN as .", std::nan(""), 8, "FFFFFFFFFFFFFEFF", WZ_CLAMPED},
      // An odd length ends with the first byte of the next big-endian pair.
      {"odd length", 1.0 + 1.0 / 1024, 3, "804020", 0},
  };
  for (const auto &c : writers) {
    int32_t rc = -1;
    Bytes out = written([&](uint8_t *f, int n) { return wzcvdbl(c.value, f, n); }, c.length, &rc);
    EXPECT_EQ(out, hex(c.ibm)) << c.name;
    EXPECT_EQ(rc, c.status) << c.name;
  }
  // The last word decides what a field starting with FFFF means: 0xFFE3 still belongs to the
  // negative extreme, while 0xFFE4 is .Z. A sign with a zero exponent reads as 0 in the 8-byte
  // form but as a missing value in the 4-byte form.
  const ReaderEdge readers[] = {
      {"extreme negative reads as a number", "FFFFFFFFFFFFE3FF", bits(-std::ldexp(std::ldexp(1.0, 53) - 4, 74))},
      {".Z", "FFFFFFFFFFFFE4FF", vz_missing_bits(kZ)},
      {"._", "FFFFFFFFFFFFFFFF", vz_missing_bits(kMissingIndexUnderscore)},
      {"D zero exponent with sign is zero", "0080000000000000", bits(0.0)},
      {"F reserved operand .", "7E800000", vz_missing_bits(kMissingIndexOrdinary)},
      {"F reserved operand .A", "7D800000", vz_missing_bits(kA)},
      {"F reserved operand without index", "00800000", vz_missing_bits(kMissingIndexOrdinary)},
      {"F zero", "00000000", bits(0.0)},
      {"odd length", "804020", bits(1.0 + 1.0 / 1024)},
  };
  for (const auto &c : readers) {
    Bytes field = hex(c.field);
    EXPECT_EQ(bits(wzrvdbl(field.data(), static_cast<int32_t>(field.size()))), c.expected) << c.name;
  }
  // The positive extreme reads back as the largest D value (its last word
  // 0xFFE3 drops two fraction bits).
  Bytes largest = hex("FF7FFFFFFFFFE3FF");
  // In 0xFFE3 the low three bits lie beyond a double's 53, and the next two are zero, worth 1 + 2.
  // That leaves 2^53 - 1 - 3 = 2^53 - 4.
  EXPECT_EQ(wzrvdbl(largest.data(), 8), std::ldexp(std::ldexp(1.0, 53) - 4, 74));
}

TEST(IeeeStored, MatchesStructInBothByteOrders) {
  for (const auto &c : kIeeeCases) {
    const Bytes big = hex(c.big), little = hex(c.little);
    const double x = from_bits(c.value);
    // A short field loses the low-order bytes in both orders: 1.0 in three bytes is 3FF000, or
    // 00F03F reversed, the end of the little-endian image. Length 8 is handled separately in the
    // mask below, because shifting a 64-bit value by 64 is undefined.
    for (int length = 3; length <= 8; ++length) {
      Bytes be = written([&](uint8_t *f, int n) { return wzcedbl(x, f, n, 0); }, length);
      EXPECT_EQ(be, Bytes(big.begin(), big.begin() + length));
      Bytes le = written([&](uint8_t *f, int n) { return wzcedbl(x, f, n, kIeeeStoredReversed); }, length);
      EXPECT_EQ(le, Bytes(little.end() - length, little.end()));
      // Reading puts the bytes back at the top of an image of zeros.
      const uint64_t top = length == 8 ? c.value : c.value & ~(~0ull >> (8 * length));
      // Images starting with 0xFFFF are left out, since the reader maps them to missing values and
      // need not return the truncated bits.
      if ((top >> 48) != 0xFFFF) {
        EXPECT_EQ(bits(wzredbl(be.data(), length, 0)), top);
        EXPECT_EQ(bits(wzredbl(le.data(), length, kIeeeStoredReversed)), top);
      }
    }
    Bytes raw = written([&](uint8_t *f, int n) { return wzcftrc(x, f, n); }, 8);
    EXPECT_EQ(raw, big);
    double back = 0;
    EXPECT_EQ(wzrftrc(raw.data(), 8, &back), 0);
    // Compared as bits, so the sign of zero and the payload of a NaN must survive the copy too.
    EXPECT_EQ(bits(back), c.value);
  }
}

TEST(IeeeStored, MissingValues) {
  const struct {
    int index, flags, length;
    const char *field;
  } cases[] = {
      {kA, 0, 3, "FFFFFD"},
      {kA, 1, 3, "FFFFBE"},
      {kA, 3, 3, "BEFFFF"},
      {kA, 2, 8, "0000000000FDFFFF"},
      {kMissingIndexOrdinary, 1, 4, "FFFFD100"},
      {kMissingIndexUnderscore, 1, 3, "FFFFD2"},
      {kZ, 0, 8, "FFFFE40000000000"},
  };
  for (const auto &c : cases) {
    // Flag 1 selects another code byte for the same missing value, FD or BE for .A, and flag 2
    // reverses the field. The reader must be given the same flags as the writer.
    Bytes out = written([&](uint8_t *f, int n) { return wzcedbl(missing(c.index), f, n, c.flags); }, c.length);
    EXPECT_EQ(out, hex(c.field)) << c.index << " " << c.flags;
    EXPECT_EQ(bits(wzredbl(out.data(), c.length, c.flags)), vz_missing_bits(c.index)) << c.index << " " << c.flags;
  }
  const struct {
    const char *field;
    int flags;
    uint64_t expected;
  } readers[] = {
      {"FFFF00", 0, vz_missing_bits(kMissingIndexOrdinary)},
      {"FFFF80", 0, vz_missing_bits(kMissingIndexOrdinary)},  // a code naming no missing value
      {"FFFF00", 1, vz_missing_bits(kMissingIndexOrdinary)},
      {"00FFFF", 2, vz_missing_bits(kMissingIndexOrdinary)},
      {"FFFE00", 0, 0xFFFE000000000000ull},
  };
  // A field of FFFF with a zero or unassigned code falls back to the ordinary missing value,
  // whereas FFFE is outside that range and comes back as its own bits.
  for (const auto &c : readers) {
    Bytes field = hex(c.field);
    EXPECT_EQ(bits(wzredbl(field.data(), 3, c.flags)), c.expected) << c.field;
  }
}

TEST(SortKeys, OrderAsTheValues) {
  std::vector<double> values = {missing(kMissingIndexOrdinary), -INFINITY, -2.0, -1e-300, -0.0, 0.0, 5e-324, 1.0, 2.0,
                                INFINITY};
  for (const auto &c : kForeignWriterCases) {
    double x = from_bits(c.value);
    // Other NaNs are left out because they have no place in the numeric order; the one missing
    // value at the head of the list is enough for the sort.
    if (!std::isnan(x)) values.push_back(x);
  }
  struct Key {
    uint8_t b[8];
    double value;
  };
  std::vector<Key> keys;
  for (double x : values) {
    Key k{};
    k.value = x;
    // The key is made in two steps: wzcftrc stores the image with the high byte first, and wzcsdbl
    // then changes it in place so that memcmp orders it.
    wzcftrc(x, k.b, 8);
    EXPECT_EQ(wzcsdbl(k.b, 8), 0);
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return memcmp(a.b, b.b, 8) < 0; });
  EXPECT_TRUE(std::isnan(keys.front().value)) << "missing values sort first";
  // Starts at 2 because keys[0] is the missing value, and a comparison with a NaN is false in
  // either direction.
  for (size_t i = 2; i < keys.size(); ++i) ASSERT_LE(keys[i - 1].value, keys[i].value) << i;
  // -0 and +0 make the same key; undoing gives the image back, -0 as +0.
  uint8_t neg[8], pos[8];
  wzcftrc(-0.0, neg, 8);
  wzcftrc(0.0, pos, 8);
  wzcsdbl(neg, 8);
  wzcsdbl(pos, 8);
  EXPECT_EQ(memcmp(neg, pos, 8), 0);
  // Both zeros share one key, so undoing it cannot tell which one went in and gives zero bytes.
  EXPECT_EQ(wzrsdbl(neg, 8), 0);
  EXPECT_EQ(Bytes(neg, neg + 8), Bytes(8, 0));
  // Covers both signs, a large exponent and a missing value: the image goes to a key and back and
  // must return with the same bits.
  for (double x : {-2.0, 1.0, missing(kA), -1e300}) {
    uint8_t k[8];
    wzcftrc(x, k, 8);
    wzcsdbl(k, 8);
    wzrsdbl(k, 8);
    double back;
    wzrftrc(k, 8, &back);
    EXPECT_EQ(bits(back), bits(x));
  }
  // A 3-byte key of -0 is the 3-byte key of +0.
  uint8_t short_key[3] = {0x80, 0, 0};
  wzcsdbl(short_key, 3);
  // The key of zero has the same bytes as the image of -0, so this field looks unchanged; what
  // matters is that the conversion did not carry into the two lower bytes.
  EXPECT_EQ(short_key[0], 0x80);
  EXPECT_EQ(short_key[1] | short_key[2], 0);
}

}  // namespace
