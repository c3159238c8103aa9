// The move, field, address and area emitters in generated code, run under
// qemu-sparc64 on hand-built icode: MOV_ by type, ALIGN_, ADDR_ with
// literal and run-time indexes of either sign, GETFLD and SETFLD through a
// pointer, SMEAR_ inline and through the block filler, MOVEGEN_ in each of
// its forms (inline by alignment, the run-time alignment test, the byte
// loop, memcpy, padding, routines) and CMPGEN_.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "exec_fixture.h"
#include "runs_code.h"
#include "util_services.h"

namespace move_exec_test {

using cgtest::icode;

uint64_t bits(double v) { return __builtin_bit_cast(uint64_t, v); }
constexpr uint64_t kDot = vz_missing_bits(kMissingIndexOrdinary);

class MoveExec : public cgtest::ExecTest {
 protected:
  uint64_t address_of(uint64_t field) { return reinterpret_cast<uintptr_t>(cell(field)); }
  // An IPARM_ naming an area: the address of `item` (or, `pointer`, the
  // address a long variable holds) plus the literal `offset`, and a length
  // that is the literal `length` or, with `length_var`, that variable.
  Icode area(uint64_t item, bool pointer, int64_t offset, int64_t length, uint64_t length_var = 0) {
    const uint64_t m = (pointer ? 0 : WGAADDR) | WGBLIT | (length_var ? 0 : WGRLIT);
    return icode(IPARM_, WG_LONG, m, item, static_cast<uint64_t>(offset),
                 length_var ? length_var : static_cast<uint64_t>(length));
  }
  // The 64 bytes of the doubles, as a scratch area.
  uint8_t *scratch() { return cell(d(0)); }
};

TEST_F(MoveExec, MovesByType) {
  // The literal 0 through %g0; a long, an int; a double cached after an
  // ADD_ and one that is not.
  bind({icode(MOV_, WG_LONG, WGALIT, 0, 0, l(0)), icode(MOV_, WG_LONG, 0, l(1), 0, l(2)),
        icode(MOV_, WG_INT, 0, i(0), 0, i(1)), icode(ADD_, WG_DOUBLE, 0, d(0), d(1), d(2)),
        icode(MOV_, WG_DOUBLE, 0, d(2), 0, d(3)), icode(MOV_, WG_DOUBLE, 0, d(4), 0, d(5)), term(1)});
  if (!cgtest::kRunsCode) return;
  put(l(0), WG_LONG, 55);
  put(l(1), WG_LONG, -1234567890123LL);
  put(i(0), WG_INT, -9);
  put_bits(d(0), bits(1.5));
  put_bits(d(1), bits(2.25));
  put_bits(d(4), kDot);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0, get(l(0), WG_LONG));
  EXPECT_EQ(-1234567890123LL, get(l(2), WG_LONG));
  EXPECT_EQ(-9, get(i(1), WG_INT));
  EXPECT_EQ(bits(3.75), get_bits(d(3)));
  EXPECT_EQ(kDot, get_bits(d(5)));
}

TEST_F(MoveExec, AlignRaisesToTheNextMultiple) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    int32_t type;
    int64_t a, alignment, want;
  } cases[] = {{WG_INT, 13, 0, 16},  {WG_SHORT, 13, 0, 14}, {WG_LONG, 13, 0, 16}, {WG_LONG, 16, 0, 16},
               {WG_VOID, 13, 32, 32}, {WG_VOID, 64, 32, 64}, {WG_VOID, 1, 4096, 4096}};
  for (const auto &k : cases) {
    bind({icode(ALIGN_, k.type, WGBLIT, l(0), static_cast<uint64_t>(k.alignment), l(1)), term(1)});
    put(l(0), WG_LONG, k.a);
    EXPECT_EQ(1, run());
    EXPECT_EQ(k.want, get(l(1), WG_LONG)) << k.type << " " << k.a;
    close();
  }
}

TEST_F(MoveExec, ElementAddresses) {
  CG_SKIP_UNLESS_SPARC();
  // Known now: base 0x1000 and index 3 of doubles, no run-time add.
  bind({icode(ADDR_, WG_DOUBLE, WGALIT | WGBLIT, 0x1000, 3, l(1)), term(1)});
  EXPECT_EQ(1, run());
  EXPECT_EQ(0x1018, get(l(1), WG_LONG));
  close();
  const struct {
    int32_t type;
    bool literal;
    int64_t index, want_offset;
  } cases[] = {
      {WG_DOUBLE, true, 3, 24},       {WG_DOUBLE, true, -3, -24},   {WG_DOUBLE, true, -600, -4800},
      {WG_INT, true, 1200, 4800},     {WG_CHAR, true, 1, 16},       {WG_SHORT, false, -7, -14},
      {WG_DOUBLE, false, 5, 40},      {WG_BYTE, false, -1, -1},     {WG_DOUBLE, true, 0, 0},
  };
  for (const auto &k : cases) {
    const uint64_t b = k.literal ? static_cast<uint64_t>(k.index) : l(2);
    bind({icode(ADDR_, k.type, k.literal ? WGBLIT : 0, l(0), b, l(1)), term(1)});
    put(l(0), WG_LONG, 100000);
    put(l(2), WG_LONG, k.index);
    EXPECT_EQ(1, run());
    EXPECT_EQ(100000 + k.want_offset, get(l(1), WG_LONG)) << k.type << " " << k.index;
    close();
  }
}

TEST_F(MoveExec, FieldsBehindAPointer) {
  CG_SKIP_UNLESS_SPARC();
  // GETFLD of a double, a char (both words) and an int at pointer + 8;
  // SETFLD of a double, an int and the literal 0 at pointer + 8.
  bind({icode(GETFLD, WG_DOUBLE, WGBLIT, l(0), 8, d(1)), icode(GETFLD, WG_CHAR, WGBLIT, l(0), 8, l(2)),
        icode(GETFLD, WG_INT, WGBLIT, l(3), 8, i(1)), icode(SETFLD, WG_DOUBLE, WGBLIT, d(4), 8, l(4)),
        icode(SETFLD, WG_INT, WGBLIT, i(2), 8, l(5)), icode(SETFLD, WG_LONG, WGALIT | WGBLIT, 0, 8, l(6)),
        term(1)});
  put(l(0), WG_LONG, static_cast<int64_t>(address_of(d(3)) - 8));
  put(l(3), WG_LONG, static_cast<int64_t>(address_of(i(3)) - 8));
  put(l(4), WG_LONG, static_cast<int64_t>(address_of(d(6)) - 8));
  put(l(5), WG_LONG, static_cast<int64_t>(address_of(i(4)) - 8));
  put(l(6), WG_LONG, static_cast<int64_t>(address_of(l(7)) - 8));
  put_bits(d(3), 0x0102030405060708ull);
  put(i(3), WG_INT, -77);
  put_bits(d(4), bits(-6.5));
  put(i(2), WG_INT, 31);
  put(l(7), WG_LONG, 999);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0x0102030405060708ull, get_bits(d(1)));
  EXPECT_EQ(0x0102030405060708ll, get(l(2), WG_LONG));
  EXPECT_EQ(-77, get(i(1), WG_INT));
  EXPECT_EQ(bits(-6.5), get_bits(d(6)));
  EXPECT_EQ(31, get(i(4), WG_INT));
  EXPECT_EQ(0, get(l(7), WG_LONG));
}

TEST_F(MoveExec, SmearFillsWholeSegments) {
  CG_SKIP_UNLESS_SPARC();
  // Five doubles (40 bytes, the inline loop) in a list of their own; the
  // variables' segment (176 bytes) through the block filler entered
  // part-way (176 = 256 - 80).
  cgtest::TestList<WgItem> small;
  for (int k = 0; k < 5; ++k) small.items.push_back(cgtest::bind_item(WG_DOUBLE));
  small.list.doubles = small.list.data_size = 40;
  block_.lists[8] = small.get(WG_V_NUM);
  use_lists(9);
  bind({icode(SMEAR_, WG_INT, WGRLIT, 0, 0, 8), icode(SMEAR_, WG_INT, WGRLIT, 0, 0, 6), term(1)});
  EXPECT_EQ(1, run());
  for (int k = 0; k < 5; ++k) {
    uint64_t v;
    memcpy(&v, data(small.items[static_cast<size_t>(k)].address), 8);
    EXPECT_EQ(kDot, v) << k;
  }
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(kDot, get_bits(d(k))) << k;
    EXPECT_EQ(static_cast<int64_t>(kDot), get(l(k), WG_LONG)) << k;
  }
  EXPECT_EQ(-1, get(s(0), WG_SHORT));
  EXPECT_EQ(0, get(s(7), WG_SHORT));
}

TEST_F(MoveExec, GeneralMovesInEachForm) {
  CG_SKIP_UNLESS_SPARC();
  // Sources lie in the longs' 48 first bytes, targets in the doubles' 64
  // (from their literal address, or from the pointer l(7) holds); l(6) is
  // a run-time length.
  const struct {
    const char *what;
    int32_t type;
    int64_t source_offset, source_length;
    bool computed;
    int64_t target_offset, target_length;
    bool length_at_run_time;
  } cases[] = {
      {"6 bytes, both 2-aligned", WG_CHAR, 2, 6, false, 34, 6, false},
      {"12 from 8-aligned, target aligned at run time", WG_CHAR, 0, 12, true, 32, 12, false},
      {"12 from 8-aligned, target odd at run time", WG_CHAR, 0, 12, true, 33, 12, false},
      {"8 from 4-aligned, target 4-aligned at run time", WG_CHAR, 4, 8, true, 44, 8, false},
      {"8 from 4-aligned, target 2-aligned at run time", WG_CHAR, 4, 8, true, 42, 8, false},
      {"13 bytes, no alignment known: the byte loop", WG_CHAR, 1, 13, true, 40, 13, false},
      {"5 into 9: four blanks", WG_CHAR, 0, 5, false, 24, 9, false},
      {"5 into 20: memset", WG_CHAR, 0, 5, false, 24, 20, false},
      {"3-byte double into 8: zeros", WG_DOUBLE, 0, 3, false, 40, 8, false},
      {"40 into 48: memcpy, then memset", WG_CHAR, 0, 40, true, 8, 48, false},
      {"40 bytes, both 8-aligned: inline", WG_AREA, 0, 40, false, 16, 40, false},
      {"a run-time length: vvgmvch pads", WG_CHAR, 0, 5, false, 24, 11, true},
      {"a target of 0 bytes: nothing", WG_CHAR, 0, 5, false, 24, 0, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    bind({area(l(0), false, k.source_offset, k.source_length, k.length_at_run_time ? l(6) : 0),
          area(k.computed ? l(7) : d(0), k.computed, k.target_offset, k.target_length),
          icode(MOVEGEN_, k.type, 0, 0, 0, 0), term(1)});
    uint8_t *source = cell(l(0));
    for (int b = 0; b < 48; ++b) source[b] = static_cast<uint8_t>(0x41 + b);
    put(l(6), WG_LONG, k.source_length);
    put(l(7), WG_LONG, static_cast<int64_t>(address_of(d(0))));
    memset(scratch(), 0xEE, 64);
    uint8_t want[64];
    memset(want, 0xEE, sizeof want);
    const int64_t n = std::min(k.source_length, k.target_length);
    memcpy(want + k.target_offset, source + k.source_offset, static_cast<size_t>(n));
    memset(want + k.target_offset + n, k.type == WG_DOUBLE ? 0 : ' ', static_cast<size_t>(k.target_length - n));
    EXPECT_EQ(1, run());
    EXPECT_EQ(0, memcmp(want, scratch(), 64));
    close();
  }
}

TEST_F(MoveExec, GeneralComparisons) {
  CG_SKIP_UNLESS_SPARC();
  // "abcdefghij" against itself, against "abcd" (the rest against blanks)
  // and against "abcdefghiZ" with run-time lengths.
  const struct {
    int64_t first_length, second_length;
    bool at_run_time;
    const char *second;
    int32_t want;
  } cases[] = {{10, 10, false, "abcdefghij", 0}, {10, 4, false, "abcd      ", 5}, {4, 10, false, "abcd      ", 0},
               {10, 10, true, "abcdefghiZ", 10}, {3, 3, false, "abz", -3}};
  for (const auto &k : cases) {
    bind({area(l(0), false, 0, k.first_length, k.at_run_time ? l(6) : 0), area(d(0), false, 0, k.second_length),
          icode(CMPGEN_, WG_INT, 0, 0, 0, i(0)), term(1)});
    memcpy(cell(l(0)), "abcdefghij", 10);
    memcpy(scratch(), k.second, 10);
    put(l(6), WG_LONG, k.first_length);
    EXPECT_EQ(1, run());
    const int64_t got = get(i(0), WG_INT);
    EXPECT_EQ(k.want > 0, got > 0) << k.second << " " << got;
    EXPECT_EQ(k.want < 0, got < 0) << k.second << " " << got;
    EXPECT_EQ(k.want == 0, got == 0) << k.second << " " << got;
    close();
  }
}

TEST_F(MoveExec, AreaMovesTakeNoNegativeLength) {
  CG_SKIP_UNLESS_SPARC();
  // MOV_ of an area: 8 bytes through vzM8; a run-time length through
  // memcpy, where a negative one moves nothing.
  bind({icode(MOV_, WG_AREA, WGBLIT, l(0), 8, d(0)), icode(MOV_, WG_AREA, 0, l(1), l(6), d(1)), term(1)});
  memcpy(cell(l(0)), "abcdefgh", 8);
  memcpy(cell(l(1)), "ijklmnop", 8);
  for (int64_t length : {int64_t{5}, int64_t{-3}, int64_t{0}}) {
    memset(scratch(), '.', 16);
    put(l(6), WG_LONG, length);
    EXPECT_EQ(1, run());
    EXPECT_EQ(0, memcmp(scratch(), "abcdefgh", 8));
    EXPECT_EQ(0, memcmp(scratch() + 8, length == 5 ? "ijklm..." : "........", 8)) << length;
  }
}

TEST_F(MoveExec, GeneralMovesThroughRoutines) {
  CG_SKIP_UNLESS_SPARC();
  // An update move of "." keeps the target, of a number moves it; a move
  // into collating form gives the number's key.
  const uint64_t two_and_a_half = bits(2.5);
  bind({area(l(0), false, 0, 8), area(d(0), false, 0, 8), icode(MOVEGEN_, WG_DOUBLE, WGUPDAT, 0, 0, 0),
        area(l(1), false, 0, 8), area(d(1), false, 0, 8), icode(MOVEGEN_, WG_DOUBLE, WGCOLL, 0, 0, 0), term(1)});
  put_bits(l(1), two_and_a_half);
  put_bits(d(0), bits(7.0));
  put_bits(l(0), kDot);
  EXPECT_EQ(1, run());
  EXPECT_EQ(bits(7.0), get_bits(d(0)));
  EXPECT_EQ(two_and_a_half | (uint64_t{1} << 63), get_bits(d(1)));
  put_bits(l(0), bits(-1.25));
  EXPECT_EQ(1, run());
  EXPECT_EQ(bits(-1.25), get_bits(d(0)));
}

// String operands whose descriptors (written after each bind, which lays
// out a new data area) lie in the longs: A at l(0), B at l(2), R at l(4),
// each 16 bytes.
class StringExec : public MoveExec {
 protected:
  void describe(uint64_t field, char *bytes, int16_t capacity, int16_t length) {
    const WgString s{capacity, length, 0, bytes};
    memcpy(cell(field), &s, sizeof s);
  }
  WgString described(uint64_t field) {
    WgString s;
    memcpy(&s, cell(field), sizeof s);
    return s;
  }
  char a_[8] = "abc", b_[8] = "de", r_[9] = "xxxxxxxx";
};

TEST_F(StringExec, ConcatenationPaddingAndRunTimeMoves) {
  CG_SKIP_UNLESS_SPARC();
  // CAT_ into a varying R; PAD_ of it; MOV_ into a varying R (vvgmvchar)
  // and into one of a run-time length (vzmp, blank-padded).
  bind({icode(CAT_, WG_CHAR, 0, l(0), l(2), l(4)), icode(PAD_, WG_CHAR, 0, 0, 0, l(4)), term(1)});
  describe(l(0), a_, 8, 3);
  describe(l(2), b_, 8, 2);
  describe(l(4), r_, 8, 0);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0, memcmp(r_, "abcde   ", 8));
  EXPECT_EQ(8, described(l(4)).length);
  close();
  bind({icode(MOV_, WG_CHAR, WGRVARY, l(0), 0, l(4)), term(1)});
  describe(l(0), a_, 8, 3);
  describe(l(4), r_, 8, 6);
  EXPECT_EQ(1, run());
  EXPECT_EQ(3, described(l(4)).length);
  EXPECT_EQ(0, memcmp(r_, "abc", 3));
  close();
  bind({icode(MOV_, WG_CHAR, WGRSTAR, l(2), 0, l(4)), term(1)});
  memcpy(r_, "xxxxxxxx", 8);
  describe(l(2), b_, 8, 2);
  describe(l(4), r_, 8, 5);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0, memcmp(r_, "de   xxx", 8));
}

}  // namespace move_exec_test
