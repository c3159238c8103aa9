// The run-time translations of TRANS_: value tables of stored bytes (the
// same on every target), and every row of the Python models of the foreign
// forms (tools/gen_foreign_number_cases.py): numbers in range go out and
// come back exactly, clamps answer 0x2001, readers truncate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "runtime_translations.h"
#include "util_services.h"

namespace runtime_translations_test {

#include "../util/foreign_number_cases.h"

using Bytes = std::vector<uint8_t>;
using Translate = int32_t (*)(const uint8_t *, int32_t, uint8_t *, int32_t);

// The most significant byte comes first. A length below 8 cuts the low end, and one above 8 leaves
// zeros after the image.
Bytes image_bytes(uint64_t image, size_t length = 8) {
  Bytes out(length, 0);
  for (size_t i = 0; i < length && i < 8; ++i) out[i] = static_cast<uint8_t>(image >> (56 - 8 * i));
  return out;
}
// The bits of the double are taken over without conversion, so be(1.0, 4) is 3F F0 00 00.
Bytes be(double value, size_t length = 8) { return image_bytes(__builtin_bit_cast(uint64_t, value), length); }
// Two digits make one byte, so "3FF0" gives 3F F0. A single digit left at the end is dropped, and
// std::stoul throws when a pair does not start with a hexadecimal digit.
Bytes hex_text(const char *text) {
  Bytes out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
  return out;
}
// The argument is an index into the missing value tables, such as kMissingIndexA, and not the
// letter byte. With a length of 3 or more the letter byte is still there.
Bytes missing(int index, size_t length = 8) { return image_bytes(vz_missing_bits(index), length); }
// The first argument is taken by value, so appending never changes a vector of the caller.
Bytes cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }

// The answer is kept beside the bytes because a clamped value still fills the field; only the
// answer tells that the number was changed.
struct Outcome {
  Bytes out;
  int32_t answer;
};

// Runs a routine from a source that ends right before a guard page into a
// destination of `length` bytes with sentinels on both sides.
constexpr int64_t kWholeSource = INT64_MAX;  // the source length is source.size()

// The source length can be given apart from the bytes, to pass negative ones. Its default lies
// outside int32_t, so each int32_t value stays usable as a real length. An empty source is passed
// as a null pointer, so a routine must not read when the length is zero or below.
Outcome run(Translate f, const Bytes &source, int32_t length, int64_t source_length = kWholeSource) {
  static zyntest::GuardedBytes guard;
  const uint8_t *from = source.empty() ? nullptr : guard.place(source.data(), source.size());
  // A negative length gives an empty field between the sentinels, while the routine still receives
  // the negative number itself.
  const size_t room = length > 0 ? static_cast<size_t>(length) : 0;
  Bytes guarded(room + 16, 0xA5);
  const int32_t answer =
      f(from, static_cast<int32_t>(source_length == kWholeSource ? static_cast<int64_t>(source.size()) : source_length),
        guarded.data() + 8, length);
  // With an empty field the two groups of sentinels lie side by side, so a single byte written for
  // a length of 0 or below is caught here.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(0xA5, guarded[i]);
    EXPECT_EQ(0xA5, guarded[guarded.size() - 1 - i]);
  }
  return {Bytes(guarded.begin() + 8, guarded.end() - 8), answer};
}

// `length` is both the size of the destination and the length passed for it; the source length
// follows from `source`.
struct Row {
  const char *what;
  Translate f;
  Bytes source;
  int32_t length;
  Bytes want;
  int32_t answer;
};

// The trace adds the row's description to a failure, and the EXPECT macros let the remaining rows
// run.
void check_rows(const std::vector<Row> &rows) {
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const Outcome o = run(r.f, r.source, r.length);
    EXPECT_EQ(r.want, o.out);
    EXPECT_EQ(r.answer, o.answer);
  }
}

// The floating-point writers give this answer when the number does not fit the foreign form. The
// integer routines answer 1 for the same event.
constexpr int32_t kClamped = 0x2001;
// The letters have consecutive indexes from kA on, so kA + 25 is 'Z'.
constexpr int kDot = kMissingIndexOrdinary, kUnderscore = kMissingIndexUnderscore, kA = kMissingIndexA;

// In the hexadecimal form the first byte holds the sign and a power of 16 with 64 added, and the
// fraction follows. So 41 10 is 16 * 1/16 = 1.0, and C2 76 is -(256 * 118/256) = -118. The row for
// 0.1 cut to four bytes ends in 99 99, where rounding would give 99 9A. Missing values are one
// character, EBCDIC or ASCII, followed by zeros.
TEST(RuntimeTranslations, FloatsToAndFromHexadecimal) {
  check_rows({
      {"1.0 to IBM", vvgcidbl, be(1.0), 8, cat({0x41, 0x10}, zeros(6)), 0},
      {"1.0 back", vvgridbl, cat({0x41, 0x10}, zeros(6)), 8, be(1.0), 0},
      {"a 4-byte host 1.0", vvgcidbl, be(1.0, 4), 8, cat({0x41, 0x10}, zeros(6)), 0},
      {"cut to 4, truncated", vvgcidbl, be(0.1), 4, {0x40, 0x19, 0x99, 0x99}, 0},
      {"-0.0 is zero bytes", vvgcidbl, be(-0.0), 8, zeros(8), 0},
      {"'.' to transport", vvgctdbl, missing(kDot), 8, cat({'.'}, zeros(7)), 0},
      {"'.' to EBCDIC", vvgcidbl, missing(kDot), 8, cat({0x80}, zeros(7)), 0},
      {"'Z' to EBCDIC", vvgcidbl, missing(kA + 25), 3, {0xE9, 0, 0}, 0},
      {"no letter to EBCDIC: '.'", vvgcidbl, {0xFF, 0xFF, 0x00, 0, 0, 0, 0, 0}, 8, cat({0x80}, zeros(7)), 0},
      {"1e300 clamped", vvgcidbl, be(1e300), 8, image_bytes(0x7FFFFFFFFFFFFFFFull), kClamped},
      {"-1e300 clamped", vvgctdbl, be(-1e300), 8, Bytes(8, 0xFF), kClamped},
      {"a NaN clamped", vvgcidbl, image_bytes(0x7FF8000000000000ull), 8, image_bytes(0x7FFFFFFFFFFFFFFFull), kClamped},
      {"2^-270 is zero bytes", vvgcidbl, be(0x1p-270), 8, zeros(8), kClamped},
      {"-2^-270 the smallest negative", vvgcidbl, be(-0x1p-270), 8, cat({0x80, 0x10}, zeros(6)), kClamped},
      {"EBCDIC 'A' back", vvgridbl, cat({0xC1}, zeros(7)), 8, missing(kA), 0},
      {"transport 'A' back", vvgrtdbl, cat({'A'}, zeros(7)), 8, missing(kA), 0},
      {"transport '_' back, cut", vvgrtdbl, {'_', 0}, 3, missing(kUnderscore, 3), 0},
      // 0xC1 names no transport missing value: -16^0.
      {"transport C1 00.. is -1", vvgrtdbl, cat({0xC1}, zeros(7)), 8, be(-1.0), 0},
      // A first hexadecimal digit of zero takes shift 0 and is not normalised.
      {"unnormalised transport", vvgrtdbl, cat({0x41, 0x01}, zeros(6)), 8, be(1.0625), 0},
      {"unnormalised EBCDIC", vvgridbl, cat({0x41, 0x01}, zeros(6)), 8, be(1.0625), 0},
      {"a 2-byte IBM field", vvgridbl, {0xC2, 0x76}, 8, be(-118.0), 0},
      {"a 12-byte field is cut", vvgridbl, cat(cat({0x41, 0x10}, zeros(6)), Bytes(4, 0x77)), 12,
       cat(be(1.0), Bytes(4, 0xA5)), 0},
  });
}

// The bytes of each 16-bit word are swapped: 1.0 is the word 4080, stored as 80 40. The exponent
// has only 8 bits, so 1e300 and -1e-300 are out of range. In 4 bytes a missing value is a reserved
// operand, with the sign set and the exponent zero, and its first byte is the letter byte without
// the top bit: FD becomes 7D for 'A'. The 8-byte form of a missing value is a different pattern.
TEST(RuntimeTranslations, FloatsToAndFromVax) {
  check_rows({
      {"1.0 to VAX", vvgcvdbl, be(1.0), 8, cat({0x80, 0x40}, zeros(6)), 0},
      {"1.0 back", vvgrvdbl, cat({0x80, 0x40}, zeros(6)), 8, be(1.0), 0},
      {"'.' in 8 bytes", vvgcvdbl, missing(kDot), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}, 0},
      {"'.' in 4 bytes", vvgcvdbl, missing(kDot), 4, {0x7E, 0x80, 0, 0}, 0},
      {"'.' back from 8", vvgrvdbl, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}, 8, missing(kDot), 0},
      {"'A' back from 4", vvgrvdbl, {0x7D, 0x80, 0, 0}, 8, missing(kA), 0},
      // A reserved operand whose code is no letter reads as '.'.
      {"code 0x10 is '.'", vvgrvdbl, {0x10, 0x80, 0, 0}, 8, missing(kDot), 0},
      {"1e300 clamped", vvgcvdbl, be(1e300), 8, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE3, 0xFF}, kClamped},
      {"-1e300 clamped", vvgcvdbl, be(-1e300), 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE3, 0xFF}, kClamped},
      {"-1e-300 clamped", vvgcvdbl, be(-1e-300), 8, cat({0x80, 0x80}, zeros(6)), kClamped},
      {"zero", vvgcvdbl, be(0.0), 6, zeros(6), 0},
  });
}

TEST(RuntimeTranslations, ByteSwappedAndPcForms) {
  // The PC form stores the complement of an ASCII character: BE is the inverse of 41, 'A'. In the
  // same way D1 is the inverse of 2E, '.', while '_' is stored as D2, the inverse of 2D, a hyphen.
  const Bytes pc_a = {0, 0, 0, 0, 0, 0xBE, 0xFF, 0xFF};
  // The significant end is the last byte here, so shortening drops bytes from the front and
  // widening puts zeros there: -2.5 in two bytes is 04 C0.
  check_rows({
      {"1.0 swapped", vvgcvbs, be(1.0), 8, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0},
      {"shorter keeps the top", vvgcvbs, be(-2.5), 2, {0x04, 0xC0}, 0},
      {"longer: zeros first", vvgcvbs, be(1.0), 10, {0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0},
      {"back from 10", vvgrvbs, {0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 8, be(1.0), 0},
      {"back from 2, widened", vvgrvbs, {0x04, 0xC0}, 8, be(-2.5), 0},
      {"'A' to PC", vvgcvpc, missing(kA), 8, pc_a, 0},
      {"'A' back from PC", vvgrvpc, pc_a, 8, missing(kA), 0},
      {"'_' to PC", vvgcvpc, missing(kUnderscore), 8, {0, 0, 0, 0, 0, 0xD2, 0xFF, 0xFF}, 0},
      {"'.' to PC, 3 bytes", vvgcvpc, missing(kDot), 3, {0xD1, 0xFF, 0xFF}, 0},
      {"no letter from PC: '.'", vvgrvpc, {0, 0, 0, 0, 0, 0x00, 0xFF, 0xFF}, 8, missing(kDot), 0},
      {"a number through PC", vvgcvpc, be(3.0), 8, {0, 0, 0, 0, 0, 0, 0x08, 0x40}, 0},
      {"host to host, widened", vmgmvdbl, be(1.5, 3), 8, cat({0x3F, 0xF8}, zeros(6)), 0},
      {"host to host, cut", vmgmvdbl, be(-2.75), 2, {0xC0, 0x06}, 0},
  });
}

TEST(RuntimeTranslations, RepresentationWordChoosesTheForm) {
  // The PC bit decides even when the swapped bit is set too. A plain swap keeps the host's letter
  // byte FD, where the PC form stores BE, so 'A' shows which form was chosen; an ordinary number
  // would look the same in both.
  const struct {
    uint32_t representation;
    Bytes stored;
  } forms[] = {
      {kReprPc, {0, 0, 0, 0, 0, 0xBE, 0xFF, 0xFF}},
      {kReprPc | kReprSwapped, {0, 0, 0, 0, 0, 0xBE, 0xFF, 0xFF}},
      {kReprSwapped, {0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF}},
      {kReprHost, missing(kA)},
  };
  for (const auto &f : forms) {
    SCOPED_TRACE(f.representation);
    // The filler 11 makes a byte that was not written visible in both directions.
    Bytes out(8, 0x11), back(8, 0x11);
    EXPECT_EQ(0, vvgcedbl(missing(kA).data(), 8, out.data(), 8, f.representation));
    EXPECT_EQ(f.stored, out);
    EXPECT_EQ(0, vvgredbl(out.data(), 8, back.data(), 8, f.representation));
    EXPECT_EQ(missing(kA), back);
  }
}

TEST(RuntimeTranslations, EveryMissingValueGoesOutAndBack) {
  // Index 0 is no missing value, so the loop starts at 1. The entries at both ends of the PC table
  // are checked after it.
  for (int i = 1; i <= kMissingValues; ++i) {
    SCOPED_TRACE(i);
    // The tables agree with the utility services' and lead back to the code.
    EXPECT_EQ(ibm_miss[i], v_ibm_miss[i]);
    EXPECT_EQ(pcmissing[i], v_pcmissing[i]);
    // Inverting the PC code gives the ASCII character, and 45 is the hyphen that stands for '_'.
    // So '_' gives 0 and '.' gives 1, but 'A' gives 65 - 45 = 20.
    int back = static_cast<uint8_t>(~v_pcmissing[i]) - 45;
    // There are 18 characters between '.' and 'A' that name no missing value. Leaving them out
    // takes 'A' from 20 to 2 and 'Z' from 45 to 27, so the indexes have no gap.
    if (back >= 2) back -= 18;
    // ASSERT and not EXPECT, because the value indexes a table just below.
    ASSERT_GE(back, 0);
    ASSERT_LT(back, 29);
    EXPECT_EQ(0x100 - i, v_ieeemissing[back]);

    const Bytes host = missing(i);
    // Writer and reader are paired by position, so a form added to one list must be added at the
    // same place in the other.
    const Translate out[] = {vvgcidbl, vvgctdbl, vvgcvdbl, vvgcvbs, vvgcvpc};
    const Translate in[] = {vvgridbl, vvgrtdbl, vvgrvdbl, vvgrvbs, vvgrvpc};
    for (size_t k = 0; k < std::size(out); ++k)
      for (int32_t length : {8, 4}) {
        SCOPED_TRACE(testing::Message() << "form " << k << ", " << length << " bytes");
        // Four foreign bytes must still carry the letter, so reading them into 8 bytes has to give
        // the whole host value again.
        const Outcome foreign = run(out[k], host, length);
        EXPECT_EQ(0, foreign.answer);
        EXPECT_EQ(host, run(in[k], foreign.out, 8).out);
      }
    EXPECT_EQ(cat({v_ibm_miss[i]}, zeros(7)), run(vvgcidbl, host, 8).out);
    EXPECT_EQ(cat({static_cast<uint8_t>(mv_ieee[i])}, zeros(7)), run(vvgctdbl, host, 8).out);
  }
  EXPECT_EQ(0x20, v_pcmissing[0]);
  EXPECT_EQ(0x00, v_pcmissing[29]);
}

// The models' rows: the 8-byte images, the clamps, and exact round trips of
// every value inside a form's range.
TEST(RuntimeTranslations, HexadecimalAndVaxAgainstTheModel) {
  for (const auto &c : kForeignWriterCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value);
    const Bytes host = image_bytes(c.value);
    // Bit 0 of the flags marks a number outside the hexadecimal range and bit 1 one outside the
    // VAX range. The two ranges differ, so a number can be clamped in one form and exact in the
    // other.
    const bool hex_clamped = c.flags & 1, vax_clamped = c.flags & 2;
    // A positive value below the hexadecimal range is zero bytes.
    const bool positive_tiny = hex_clamped && !(c.value >> 63) && (c.ibm >> 56) == 0x00;
    // Only positive numbers too close to zero leave the model's image. Large ones, and negative
    // ones too close to zero, are compared with it as they stand.
    const Bytes ibm = positive_tiny ? zeros(8) : image_bytes(c.ibm);
    // The IBM and transport forms share one image for each number; they differ only in their
    // missing values.
    for (Translate writer : {vvgcidbl, vvgctdbl}) {
      const Outcome o = run(writer, host, 8);
      ASSERT_EQ(ibm, o.out);
      ASSERT_EQ(hex_clamped ? kClamped : 0, o.answer);
    }
    const Outcome vax = run(vvgcvdbl, host, 8);
    ASSERT_EQ(image_bytes(c.vax), vax.out);
    ASSERT_EQ(vax_clamped ? kClamped : 0, vax.answer);
    // A clamped number has lost its value, so only the others are expected back bit for bit.
    if (!hex_clamped) {
      ASSERT_EQ(host, run(vvgridbl, ibm, 8).out);
      ASSERT_EQ(host, run(vvgrtdbl, ibm, 8).out);
    }
    if (!vax_clamped) {
      ASSERT_EQ(host, run(vvgrvdbl, vax.out, 8).out);
    }
  }
}

// Each image has one expected number for both readers, so the table can hold only images that
// neither takes for a missing value of its own.
TEST(RuntimeTranslations, HexadecimalReadersTruncateAsTheModel) {
  for (const auto &c : kHexReaderCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.image);
    ASSERT_EQ(image_bytes(c.value), run(vvgridbl, image_bytes(c.image), 8).out);
    ASSERT_EQ(image_bytes(c.value), run(vvgrtdbl, image_bytes(c.image), 8).out);
  }
}

TEST(RuntimeTranslations, SwappedAndPcFormsAgainstStruct) {
  for (const auto &c : kIeeeCases) {
    SCOPED_TRACE(c.big);
    const Bytes host = hex_text(c.big), little = hex_text(c.little);
    // For ordinary numbers the swapped and the PC forms are the same bytes. They part only at
    // missing values, which is why the second loop calls the PC pair alone.
    for (Translate writer : {vvgcvbs, vvgcvpc}) EXPECT_EQ(little, run(writer, host, 8).out);
    for (Translate reader : {vvgrvbs, vvgrvpc}) EXPECT_EQ(host, run(reader, little, 8).out);
  }
  for (const auto &c : kPcMissingCases) {
    SCOPED_TRACE(c.big);
    EXPECT_EQ(hex_text(c.little), run(vvgcvpc, hex_text(c.big), 8).out);
    EXPECT_EQ(hex_text(c.big), run(vvgrvpc, hex_text(c.little), 8).out);
  }
}

TEST(RuntimeTranslations, IntegersWidenNarrowAndClamp) {
  // The limit comes in two sizes only: fields of 1 or 2 bytes take the 16-bit limit and longer
  // ones the 32-bit limit, fitted to the field afterwards. So 65536 into one byte leaves FF, the
  // low byte of 7FFF, and 2^55 into six bytes gives 00 00 7F FF FF FF. Narrowing without loss
  // answers 0: 2^24 in five bytes fits four.
  check_rows({
      {"LE 2147483647 to 2 BE", vvgsrtint, {0xFF, 0xFF, 0xFF, 0x7F}, 2, {0x7F, 0xFF}, 1},
      {"-2 widened", vvgnbint, {0xFF, 0xFE}, 4, {0xFF, 0xFF, 0xFF, 0xFE}, 0},
      {"32768 to 2: top bit", vvgnbint, {0, 0, 0x80, 0}, 2, {0x7F, 0xFF}, 1},
      {"-32768 fits 2", vvgnbint, {0xFF, 0xFF, 0x80, 0}, 2, {0x80, 0}, 0},
      {"-32769 to 2", vvgnbint, {0xFF, 0xFF, 0x7F, 0xFF}, 2, {0x80, 0x00}, 1},
      {"65536 to 1: low byte of 0x7FFF", vvgnbint, {0, 1, 0, 0}, 1, {0xFF}, 1},
      {"-2^24 to 1: low byte of 0x8000", vvgnbint, {0xFF, 0, 0, 0}, 1, {0x00}, 1},
      {"2^31 to 3: low bytes of 0x7FFFFFFF", vvgnbint, {0, 0x80, 0, 0, 0}, 3, {0xFF, 0xFF, 0xFF}, 1},
      {"2^55 to 6: the 32-bit limit", vvgnbint, {0, 0x80, 0, 0, 0, 0, 0, 0}, 6, {0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, 1},
      {"below -2^47 to 6", vvgnbint, {0xFF, 0x7F, 0, 0, 0, 0, 0, 0}, 6, {0xFF, 0xFF, 0x80, 0, 0, 0}, 1},
      {"unsigned 0xFFFF widened", vvgnbinu, {0xFF, 0xFF}, 4, {0, 0, 0xFF, 0xFF}, 0},
      {"unsigned 2^16 to 2", vvgnbinu, {1, 0, 0}, 2, {0xFF, 0xFF}, 1},
      {"unsigned 2^24 in 5 to 4", vvgnbinu, {0, 1, 0, 0, 0}, 4, {1, 0, 0, 0}, 0},
      {"unsigned 2^56 to 6", vvgnbinu, {1, 0, 0, 0, 0, 0, 0, 0}, 6, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"LE -2 widened", vvgbsint, {0xFE, 0xFF}, 4, {0xFE, 0xFF, 0xFF, 0xFF}, 0},
      {"LE unsigned 0x8000 widened", vvgbsinu, {0x00, 0x80}, 3, {0x00, 0x80, 0x00}, 0},
      {"BE to LE", vvgsctint, {0x12, 0x34, 0x56, 0x78}, 4, {0x78, 0x56, 0x34, 0x12}, 0},
      {"BE to LE clamped", vvgsctint, {0x80, 0, 0, 0, 0}, 4, {0, 0, 0, 0x80}, 1},
      {"BE unsigned to LE", vvgsctinu, {0x80, 0x00}, 3, {0x00, 0x80, 0x00}, 0},
      {"LE unsigned to BE", vvgsrtinu, {0x00, 0x80}, 2, {0x80, 0x00}, 0},
      {"12-byte LE -1 to 2", vvgsrtint, Bytes(12, 0xFF), 2, {0xFF, 0xFF}, 0},
      {"1 to 12 LE", vvgsctint, {0x01}, 12, cat({0x01}, zeros(11)), 0},
      {"nothing widens to zero", vvgnbint, {}, 3, zeros(3), 0},
  });
}

TEST(RuntimeTranslations, IntegersInPlaceAndBadLengths) {
  uint8_t field[4] = {0x12, 0x34, 0x56, 0x78};
  // Source and destination are the same bytes in opposite order, so writing straight through would
  // overwrite bytes not yet read. The routine has to work from a copy.
  EXPECT_EQ(0, vvgsctint(field, 4, field, 4));
  EXPECT_EQ(0x78, field[0]);
  EXPECT_EQ(0x12, field[3]);
  // A long field in place: the copy of the source is not on the stack.
  Bytes wide(100, 0);
  wide[99] = 1;
  wide[0] = 0;
  EXPECT_EQ(0, vvgsctint(wide.data(), 100, wide.data(), 100));
  EXPECT_EQ(cat({1}, zeros(99)), wide);
  // The fields overlap, shifted by one byte. The source is a little-endian 1 of 100 bytes; the
  // destination is the last 99, so wide[0] keeps its 1 and the new 1 lands in the last byte.
  EXPECT_EQ(0, vvgsrtint(wide.data(), 100, wide.data() + 1, 99));
  EXPECT_EQ(cat({1, 0}, cat(zeros(97), {1})), wide);
  // Negative lengths count as 0: nothing is read or written.
  for (Translate f : {vvgnbint, vvgbsinu, vvgsctint, vvgsrtinu}) {
    // The source pointer is null here, so the length -5 must end in a field of zeros without a
    // read.
    EXPECT_EQ(zeros(3), run(f, {}, 3, -5).out);
    EXPECT_EQ(Bytes{}, run(f, {1, 2}, -1).out);
  }
}

TEST(RuntimeTranslations, FloatLengthsNeverReachPastTheirFields) {
  // Lengths of any sign: a negative one writes nothing and reads as zero
  // bytes; above 8 the field is cut (its image at the significant end).
  for (Translate f : {vvgcidbl, vvgctdbl, vvgcvdbl, vvgcvbs, vvgcvpc, vmgmvdbl, vvgridbl, vvgrtdbl, vvgrvdbl, vvgrvbs,
                      vvgrvpc}) {
    EXPECT_EQ(Bytes{}, run(f, be(1.0), -3).out);
    // The expression is the lowest int32_t, which has no positive counterpart: a routine that
    // negated the length would overflow.
    EXPECT_EQ(zeros(8), run(f, be(1.0), 8, -1 - 0x7FFFFFFF).out);
    // The returned size is always 2, so the real check is made by the sentinels in run(), which a
    // write of the full 8 bytes would hit.
    EXPECT_EQ(2u, run(f, cat(be(2.0), zeros(4)), 2).out.size());
  }
}

TEST(RuntimeTranslations, CharactersThroughATable) {
  uint8_t identity[256], upper[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  // Blanks become '*' so that the padding shows whether it passes through the table too: "abc"
  // into five bytes gives "ABC**".
  for (int i = 0; i < 256; ++i) upper[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i == ' ' ? '*' : i);
  const Bytes abc = {'a', 'b', 'c'};
  uint8_t out[6];
  EXPECT_EQ(0, vvgtxxltr(abc.data(), 3, out, 6, identity));
  EXPECT_EQ(0, memcmp(out, "abc   ", 6));
  EXPECT_EQ(0, vvgtxxlt(abc.data(), 3, out, 5, upper));
  EXPECT_EQ(0, memcmp(out, "ABC**", 5));
  EXPECT_EQ(0, vvgtxxltr(abc.data(), 3, out, 2, upper));
  EXPECT_EQ(0, memcmp(out, "AB", 2));
  memset(out, 0x11, sizeof out);
  // A negative source length counts as empty, so the field is padding alone, again translated.
  EXPECT_EQ(0, vvgtxxltr(abc.data(), -7, out, 2, upper));
  EXPECT_EQ(0, memcmp(out, "**", 2));
  EXPECT_EQ(0, vvgtxxltr(abc.data(), 3, out, -2, upper));
  // Byte 2 lies beyond the earlier two-byte field and still holds the filler, so neither that call
  // nor the one with length -2 has written there.
  EXPECT_EQ(0x11, out[2]);
}

}  // namespace runtime_translations_test
