// The run-time moves, update moves, collating keys and general comparisons
// as value tables of stored (big-endian) bytes, the same on every target;
// keys of random doubles sort as bytes in number order and come back
// exactly, also when shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "glue.h"
#include "runtime_moves.h"

namespace runtime_moves_test {

using Bytes = std::vector<uint8_t>;

// The shifts work on the integer value of the bits, so the order of the bytes is the same on a
// little-endian host. A length below 8 keeps the sign, the exponent and the top of the fraction:
// be(1.5, 3) is 3F F8 00.
Bytes be(double v, int n = 8) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  out.resize(static_cast<size_t>(n));
  return out;
}
// Bytes a shortened number has lost count as zero, and bytes after the eighth are ignored: C0 04
// alone gives -2.5.
double from_be(const Bytes &b) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits = bits << 8 | (i < b.size() ? b[i] : 0);
  double v;
  memcpy(&v, &bits, 8);
  return v;
}
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
// Read as a double this is a NaN, which is unequal even to itself, so the tests compare missing
// values as bytes.
Bytes missing(uint8_t letter_byte) { return Bytes{0xFF, 0xFF, letter_byte, 0, 0, 0, 0, 0}; }

using Move = void (*)(const uint8_t *, int32_t, uint8_t *, int32_t);

// Runs a four-argument routine into a destination of `before`'s length
// (guarded by sentinels on both sides) and answers what it holds.
Bytes run(Move m, const Bytes &source, int32_t source_length, const Bytes &before) {
  // Eight bytes of A5 stand on each side: for a `before` of 5 bytes the buffer has 21, and the
  // field is bytes 8 to 12.
  Bytes guarded(before.size() + 16, 0xA5);
  std::copy(before.begin(), before.end(), guarded.begin() + 8);
  Bytes src = source;
  // The filler is not zero, so a routine that took it as value would show it in the result. Every
  // source becomes 16 bytes here, while one row passes a length of 20: the routine itself must
  // stop at the 8 bytes of a number.
  src.resize(16, 0x5A);  // bytes past the length are never read as value
  m(src.data(), source_length, guarded.data() + 8, static_cast<int32_t>(before.size()));
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(0xA5, guarded[i]);
    EXPECT_EQ(0xA5, guarded[guarded.size() - 1 - i]);
  }
  return Bytes(guarded.begin() + 8, guarded.end() - 8);
}

TEST(RuntimeMoves, CharacterAndNumberMoves) {
  // `before` gives both the length of the destination and its old content. The old content matters
  // for the update moves, where a row that keeps the value wants exactly these bytes back, and for
  // bytes after the eighth, which a number move leaves alone.
  const struct {
    Move move;
    Bytes source;
    int32_t source_length;
    Bytes before, want;
  } cases[] = {
      {vvgmvch, text("abc"), 3, text("zzzzz"), text("abc  ")},
      {vvgmvch, text("abc"), 3, text("zz"), text("ab")},
      {vvgmvch, text("abc"), 0, text("zzz"), text("   ")},
      {vvgmvch, text("abc"), -4, text("zz"), text("  ")},
      // Shortened numbers widen with zeros and cut; never beyond 8 bytes.
      {vvgmvdbl, be(1.5, 3), 3, Bytes(8, 9), Bytes{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {vvgmvdbl, be(-2.75), 8, Bytes(2, 9), Bytes{0xC0, 0x06}},
      {vvgmvdbl, be(-2.75), 12, Bytes(4, 9), Bytes{0xC0, 0x06, 0, 0}},
      {vvgmvdbl, be(1.0), 8, Bytes(12, 9), Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
      // Update moves of numbers: "." keeps, "_" stores ".", others move.
      {vvgxtoyup, missing(0xFE), 8, Bytes(5, 7), Bytes(5, 7)},
      {vvgxtoyup, missing(0xFF), 8, Bytes(5, 7), Bytes{0xFF, 0xFF, 0xFE, 0, 0}},
      {vvgxtoyup, missing(0xFD), 3, Bytes(8, 7), missing(0xFD)},
      {vvgxtoyup, be(3.0, 4), 4, Bytes(6, 7), Bytes{0x40, 0x08, 0, 0, 0, 0}},
      {vvgxtoyup, be(3.0), 20, Bytes(10, 7), Bytes{0x40, 0x08, 0, 0, 0, 0, 0, 0, 7, 7}},
      // Update moves of characters.
      {vvgnechup, text("   "), 3, text("xxxxx"), text("xxxxx")},
      {vvgnechup, text("_  "), 3, text("xxxxx"), text("     ")},
      {vvgnechup, text("ab "), 3, text("xxxxx"), text("ab   ")},
      {vvgnechup, text("abcdef"), 6, text("xxxx"), text("abcd")},
      {vvgnechup, text(""), 0, text("xxx"), text("   ")},
      {vvgeqchup, text("   "), 3, text("xxx"), text("xxx")},
      {vvgeqchup, text(""), 0, text("xxx"), text("xxx")},
      {vvgeqchup, text("_  "), 3, text("xxx"), text("   ")},
      {vvgeqchup, text("_a "), 3, text("xxx"), text("_a ")},
  };
  for (const auto &k : cases)
    EXPECT_EQ(k.want, run(k.move, k.source, k.source_length, k.before))
        << std::string(k.source.begin(), k.source.end()) << " " << k.source_length;
}

TEST(RuntimeMoves, EightByteUpdateMoves) {
  const struct {
    Bytes source, want;
  } cases[] = {
      {missing(0xFE), be(4.0)},
      {missing(0xFF), missing(0xFE)},
      {missing(0xE6), missing(0xE6)},
      {be(-0.5), be(-0.5)},
  };
  for (const auto &k : cases) {
    // These two routines take no destination length, so they cannot go through run(). Each gets a
    // fresh 4.0: a kept value then shows as 4.0, and the result of the first call cannot hide a
    // failure of the second.
    Bytes d = be(4.0);
    vvg8to8up(k.source.data(), 0, d.data());
    EXPECT_EQ(k.want, d);
    Bytes e = be(4.0);
    vvgxto8up(k.source.data(), 8, e.data());
    EXPECT_EQ(k.want, e);
  }
  // A short source widens with zeros.
  Bytes d = be(4.0);
  // The two bytes are C0 20. Followed by six zeros they are -8.0 exactly, so nothing of the old
  // 4.0 may remain.
  const Bytes two = be(-8.0, 2);
  vvgxto8up(two.data(), 2, d.data());
  EXPECT_EQ(be(-8.0), d);
}

TEST(RuntimeMoves, CollatingKeysOfNumbersAndCharacters) {
  // The ascending key of a positive number has the sign bit flipped (3F F0 to BF F0); that of a
  // negative one has every bit inverted (BF F0 to 40 0F), so larger magnitudes sort lower. The
  // descending key is the complement of the ascending one. A short source is widened with zeros
  // before this, so the added key bytes are FF for -1.0 but 00 for 1.0. Characters are padded with
  // blanks and then inverted: 'a' 61 gives 9E and a blank 20 gives DF.
  const struct {
    Move move;
    Bytes source;
    int32_t length;
    size_t destination;
    Bytes want;
  } cases[] = {
      {vvgmvcoll, be(1.0), 8, 8, Bytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {vvgmvcoll, be(-1.0), 8, 8, Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {vvgmvcoll, be(-0.0), 8, 8, Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}},
      {vvgmvcoll, be(-1.0, 2), 2, 4, Bytes{0x40, 0x0F, 0xFF, 0xFF}},
      {vvgmvcoll, be(1.0, 2), 2, 4, Bytes{0xBF, 0xF0, 0x00, 0x00}},
      {vvgmvcoll, be(1.0), 8, 3, Bytes{0xBF, 0xF0, 0x00}},
      {vvgmvcolldesc, be(1.0), 8, 8, Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {vvgmvcolldesc, be(-1.0, 2), 2, 4, Bytes{0xBF, 0xF0, 0x00, 0x00}},
      {vvgmvcolldesc, be(2.0, 2), 2, 4, Bytes{0x3F, 0xFF, 0xFF, 0xFF}},
      {vvgmvdecoll, Bytes{0xBF, 0xF0}, 2, 4, Bytes{0x3F, 0xF0, 0, 0}},
      {vvgmvdecoll, Bytes{0x40, 0x0F}, 2, 3, Bytes{0xBF, 0xF0, 0}},
      {vvgmvdecolldesc, Bytes{0xBF, 0xF0}, 2, 2, Bytes{0xBF, 0xF0}},
      {vvgmvdecolldesc, Bytes{0x3F, 0xFF}, 2, 3, Bytes{0x40, 0x00, 0}},
      {vvgmvcollarea, text("ab"), 2, 4, Bytes{0x9E, 0x9D, 0xDF, 0xDF}},
      {vvgmvcollarea, text("abc"), 3, 2, Bytes{0x9E, 0x9D}},
  };
  // The destination starts as 11 in each byte, a value no row wants, so a byte left unwritten
  // fails the comparison.
  for (const auto &k : cases) EXPECT_EQ(k.want, run(k.move, k.source, k.length, Bytes(k.destination, 0x11)));
}

// {number, its ascending key, its descending key}, written by the Python
// struct model collating_keys_model.py (checked against it by
// codegen_collating_keys_model).
struct KeyRow {
  Bytes number, ascending, descending;
};
// The descending key of a number is the ascending key of its negative, except for zero, whose two
// signs share one key. In the last row the only set fraction bit lies in the bytes cut off, so the
// six bytes left are those of -0.0 and get its key.
const KeyRow kModelKeys[] = {
    {{0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xBF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // 1.0, 8 bytes
    {{0xBF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xBF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // -1.0, 8 bytes
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // 0.0, 8 bytes
    {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // -0.0, 8 bytes
    {{0x40, 0x04, 0x00}, {0xC0, 0x04, 0x00}, {0x3F, 0xFB, 0xFF}},  // 2.5, 3 bytes
    {{0xC0, 0x04, 0x00}, {0x3F, 0xFB, 0xFF}, {0xC0, 0x04, 0x00}},  // -2.5, 3 bytes
    {{0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}, {0xFE, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}, {0x01, 0xC8, 0x1B, 0xC3, 0x77, 0xFF, 0x8A, 0x63}},  // 1e+300, 8 bytes
    {{0x81, 0xA5, 0x6E, 0x1F, 0xC2, 0xF8, 0xF3, 0x59}, {0x7E, 0x5A, 0x91, 0xE0, 0x3D, 0x07, 0x0C, 0xA6}, {0x81, 0xA5, 0x6E, 0x1F, 0xC2, 0xF8, 0xF3, 0x59}},  // -1e-300, 8 bytes
    {{0x40, 0xFE, 0x24, 0x0C, 0x9F}, {0xC0, 0xFE, 0x24, 0x0C, 0x9F}, {0x3F, 0x01, 0xDB, 0xF3, 0x60}},  // 123456.789, 5 bytes
    {{0xC0, 0xFE, 0x24, 0x0C, 0x9F}, {0x3F, 0x01, 0xDB, 0xF3, 0x60}, {0xC0, 0xFE, 0x24, 0x0C, 0x9F}},  // -123456.789, 5 bytes
    {{0x7F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // inf, 8 bytes
    {{0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // -inf, 8 bytes
    {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // -5e-324, 6 bytes
};

TEST(RuntimeMoves, KeysAsThePythonModelWritesThem) {
  for (const KeyRow &k : kModelKeys) {
    const int32_t n = static_cast<int32_t>(k.number.size());
    EXPECT_EQ(k.ascending, run(vvgmvcoll, k.number, n, Bytes(k.number.size(), 0)));
    EXPECT_EQ(k.descending, run(vvgmvcolldesc, k.number, n, Bytes(k.number.size(), 0)));
    // Back to the number; -0 (a tiny negative cut short too) comes back +0.
    const bool zero = k.ascending[0] == 0x80 && std::all_of(k.ascending.begin() + 1, k.ascending.end(),
                                                            [](uint8_t b) { return b == 0; });
    // Zero is recognised by its key, 80 followed by zeros, because the sign is already lost there.
    // Both signs lead to that key, so a decoder can give back only one of them, and `number`
    // itself would be the wrong expectation for -0.0.
    const Bytes want = zero ? Bytes(k.number.size(), 0) : k.number;
    EXPECT_EQ(want, run(vvgmvdecoll, k.ascending, n, Bytes(k.number.size(), 0)));
    EXPECT_EQ(want, run(vvgmvdecolldesc, k.descending, n, Bytes(k.number.size(), 0)));
  }
}

TEST(RuntimeMoves, KeysOfRandomDoublesSortAsNumbersAndComeBackExactly) {
  // A fixed seed repeats the same values on each run of a build, so a failure can be reproduced.
  std::mt19937_64 random(79);
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, 5e-324, -5e-324};
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int k = 0; k < 400; ++k) {
    uint64_t bits = random();
    double v;
    memcpy(&v, &bits, 8);
    // Random bits can form a NaN, which has no place in number order and would fail every
    // EXPECT_LE below. Such a draw is replaced by a number between -1e6 and 1e6.
    values.push_back(v != v || (bits >> 48) == 0xFFFF ? spread(random) : v);
  }
  // Missing values go below every number: "_", ".", then "A" to "Z".
  const std::vector<Bytes> missings = {missing(0xFF), missing(0xFE), missing(0xFD), missing(0xE6)};
  for (int n : {8, 5, 2}) {
    std::vector<std::pair<double, Bytes>> keyed;
    for (double v : values) {
      const Bytes number = be(v, n);
      Bytes key = run(vvgmvcoll, number, n, Bytes(static_cast<size_t>(n), 0));
      // The key is paired with the value of the cut bytes, not with v, because the bytes cut off
      // never reach the key. Two values that differ only there have equal keys and must count as
      // equal numbers.
      keyed.emplace_back(from_be(number), key);
      const Bytes desc = run(vvgmvcolldesc, number, n, Bytes(static_cast<size_t>(n), 0));
      const Bytes back = run(vvgmvdecolldesc, desc, n, Bytes(static_cast<size_t>(n), 0));
      // -0 (also a tiny negative cut short) comes back as +0 from either key.
      const Bytes want = from_be(number) == 0 ? Bytes(static_cast<size_t>(n), 0) : number;
      EXPECT_EQ(want, run(vvgmvdecoll, key, n, Bytes(static_cast<size_t>(n), 0))) << v << " " << n;
      EXPECT_EQ(want, back) << v << " " << n;
    }
    // Vectors of uint8_t compare byte by byte, unsigned, with the first byte deciding first, which
    // is the order the keys are made for. The numbers take no part in the sort, so the next loop
    // really tests the keys.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    for (size_t i = 1; i < keyed.size(); ++i) EXPECT_LE(keyed[i - 1].first, keyed[i].first) << n;
    Bytes previous;
    for (const Bytes &m : missings) {
      const Bytes key = run(vvgmvcoll, m, n, Bytes(static_cast<size_t>(n), 0));
      // After the sort the front holds the lowest key of all numbers, so one comparison covers
      // them all.
      EXPECT_LT(key, keyed.front().second);
      // Equal keys are allowed because two bytes hold no letter: each missing value is then FF FF
      // with the key 00 00. With 5 or 8 bytes the third key byte tells them apart, 00 for "_", 01
      // for "." and 02 for the FD after them.
      if (!previous.empty()) { EXPECT_LE(previous, key); }
      previous = key;
    }
  }
}

TEST(RuntimeMoves, GeneralComparisons) {
  const auto at = [](const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); };
  const std::string abc = "abc", ab = "ab", ab_blank = "ab ", abd = "abd", ab_tab = "ab\t";
  // The answer is the position of the first differing byte, counted from 1, negative when the
  // first operand is lower. The shorter operand is extended with blanks: 'c' (63) against a blank
  // (20) at the third byte gives 3.
  EXPECT_EQ(3, vvgcgunk(at(abc), 3, at(ab), 2));
  EXPECT_EQ(-3, vvgcgunk(at(ab), 2, at(abc), 3));
  EXPECT_EQ(0, vvgcgunk(at(ab), 2, at(ab_blank), 3));
  // The tab (09) sorts below the blank (20) that extends the other side, so here the longer
  // operand is the lower one.
  EXPECT_EQ(-3, vvgcg1gt(at(ab_tab), 3, at(ab), 2));
  EXPECT_EQ(3, vvgcg2gt(at(ab), 2, at(ab_tab), 3));
  // One length serves both operands, so no blank extension takes place here.
  EXPECT_EQ(-3, vvgcgeq(at(abc), 3, at(abd)));
  EXPECT_EQ(0, vvgcgeq(at(abc), 3, at(abc)));
  const std::string high = "a\xF0", low = "a\x10";
  EXPECT_EQ(2, vvgcgeq(at(high), 2, at(low)));  // bytes compare unsigned
  // The length -1 counts as 0, which leaves two empty operands, and these are equal.
  EXPECT_EQ(0, vvgcgunk(at(abc), -1, at(ab), 0));
}

TEST(RuntimeMoves, ExactByteMovesOfFourToTwelve) {
  using Exact = void (*)(const void *, void *);
  // The mover of n bytes stands at index n - 4, so the order of this list must follow the sizes.
  const Exact movers[] = {vmg4, vmg5, vmg6, vmg7, vmg8, vmg9, vmg10, vmg11, vmg12};
  uint8_t source[16];
  // Each source byte differs from the others and from the EE filler, so a shifted, repeated or
  // missing byte is noticed.
  for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(0x10 + i);
  for (int n = 4; n <= 12; ++n) {
    // Four neighbouring offsets cover every alignment to a 4-byte word. The furthest byte touched
    // is 3 + 12 - 1 = 14, inside both arrays.
    for (int offset : {0, 1, 2, 3}) {
      uint8_t destination[20];
      memset(destination, 0xEE, sizeof destination);
      movers[n - 4](source + offset, destination + offset);
      for (int i = 0; i < 20; ++i) {
        // Source and destination are shifted by the same offset, so byte i must come from source
        // byte i. Outside the window the filler must survive, on both sides.
        const bool moved = i >= offset && i < offset + n;
        EXPECT_EQ(moved ? source[i] : 0xEE, destination[i]) << n << " " << offset << " " << i;
      }
    }
  }
}

}  // namespace runtime_moves_test
