// Moves, edits and lengths on counted strings. Every target lies inside a
// larger guarded area so that a write past the field shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util_strings.h"

namespace {

// A field of `size` bytes inside guard bytes; `text()` is the field.
struct Field {
  static constexpr char kGuard = '#';
  char area[64];
  int size;
  // Unwritten field bytes stay '?', so a test can tell padding from bytes left alone. `init` is
  // copied without its terminator and must not be longer than `n`, or it would overwrite the
  // guards behind the field.
  explicit Field(int n, const char *init = "") : size(n) {
    memset(area, kGuard, sizeof area);
    memset(area + 8, '?', static_cast<size_t>(n));
    memcpy(area + 8, init, strlen(init));
  }
  char *data() { return area + 8; }
  std::string text() const { return std::string(area + 8, static_cast<size_t>(size)); }
  // `extra` is the number of bytes after the field that may change, such as a terminator. With
  // size 2 and `extra` 1 the second loop starts at area[11], leaving out the terminator at
  // area[10].
  bool guards_intact(int extra = 0) const {
    for (int i = 0; i < 8; ++i)
      if (area[i] != kGuard) return false;
    for (int i = 8 + size + extra; i < static_cast<int>(sizeof area); ++i)
      if (area[i] != kGuard) return false;
    return true;
  }
};

TEST(Move, BlankPadsOrTerminates) {
  Field f(5);
  EXPECT_EQ(wzstmov("ABC", 3, f.data(), 5), 3);
  EXPECT_EQ(f.text(), "ABC  ");
  EXPECT_TRUE(f.guards_intact());

  Field t(2);
  // ~2 is -3: a negative capacity asks for a terminated result. Two bytes and a terminator are
  // written, and the result counts only the two.
  EXPECT_EQ(wzstmov("ABC", 3, t.data(), ~2), 2);
  EXPECT_EQ(std::string(t.data(), 3), std::string("AB\0", 3));
  EXPECT_TRUE(t.guards_intact(1)) << "a complemented capacity writes capacity + 1 bytes, no more";

  Field n(4);
  // A null source counts as empty even with length 3, so the field is still blanked.
  EXPECT_EQ(wzstmov(nullptr, 3, n.data(), 4), 0);
  EXPECT_EQ(n.text(), "    ");
  Field e(0);
  EXPECT_EQ(wzstmov(nullptr, 3, e.data(), ~0), 0);
  EXPECT_EQ(e.data()[0], '\0');
  EXPECT_TRUE(e.guards_intact(1));
}

TEST(Move, OverlappingFieldsMoveLikeMemmove) {
  char s[] = "abcdef";
  // Source and target share s[2] and s[3]. A plain forward byte copy would reread bytes already
  // overwritten and give "ababab".
  EXPECT_EQ(wzstmov(s, 4, s + 2, 4), 4);
  EXPECT_STREQ(s, "ababcd");
  char t[] = "abcdef";
  // Four bytes move down and two blanks fill the rest; the result leaves out the padding.
  EXPECT_EQ(vzmp(t + 2, 4, t, 6), 4);
  EXPECT_STREQ(t, "cdef  ");
  Field z(3, "xyz");
  vzmp("q", 0, z.data(), 3);
  EXPECT_EQ(z.text(), "   ");
}

struct CatCase {
  const char *name;
  int32_t tlen;
  int32_t separator;
  int32_t written;
  const char *field;  // the bytes of the field (and the terminator when complemented)
};
class Concatenate : public testing::TestWithParam<CatCase> {};

TEST_P(Concatenate, PiecesSeparatorsAndCut) {
  const CatCase &c = GetParam();
  // The complement is undone here, so ~6 gives a field of 6 and the terminator falls on the first
  // guard byte, which `guards_intact` is told to skip.
  const int capacity = c.tlen >= 0 ? c.tlen : ~c.tlen;
  Field f(capacity);
  EXPECT_EQ(wzstcat(f.data(), c.tlen, c.separator, 3, "AB", 2, "CD", 2, "EFGHI", 5), c.written);
  // The explicit length brings the terminator into the comparison when `tlen` is negative.
  EXPECT_EQ(std::string(f.data(), strlen(c.field) + (c.tlen < 0)), std::string(c.field, strlen(c.field) + (c.tlen < 0)));
  EXPECT_TRUE(f.guards_intact(c.tlen < 0));
}

// All pieces with commas take 2+1+2+1+5 = 11 bytes. Capacity 14 therefore adds three blanks that
// `written` leaves out, while capacity 8 cuts the last piece to "EF". Separator -1 means none.
INSTANTIATE_TEST_SUITE_P(
    Strings, Concatenate,
    testing::Values(CatCase{"SeparatorCutsLastPiece", 8, ',', 8, "AB,CD,EF"},
                    CatCase{"NoSeparator", 8, -1, 8, "ABCDEFGH"}, CatCase{"RoomToSpare", 14, ',', 11, "AB,CD,EFGHI   "},
                    CatCase{"SeparatorFillsTheLastByte", 3, ',', 3, "AB,"},
                    CatCase{"Terminated", ~6, ',', 6, "AB,CD,"}, CatCase{"ZeroCapacity", 0, ',', 0, ""}),
    [](const testing::TestParamInfo<CatCase> &i) { return std::string(i.param.name); });

TEST(Concatenate, UnpaddedFormWritesOnlyThePieces) {
  Field f(10);
  // 2+1+2 = 5 bytes are written; the remaining '?' prove that nothing was padded.
  EXPECT_EQ(wzbcat(f.data(), 10, '-', 2, "ab", 2, "cd", 2), 5);
  EXPECT_EQ(f.text(), "ab-cd?????");
  EXPECT_TRUE(f.guards_intact());
}

TEST(Delete, RemovesSetMembersAndBlankFillsTheTail) {
  char s[] = "a-b-c";
  EXPECT_EQ(wzstdel(s, 5, "-", 1), 3);
  EXPECT_STREQ(s, "abc  ");
  char t[] = "x.y,z";
  // With -1 both lengths come from the terminators, and the shortened text is terminated instead
  // of blank-filled.
  EXPECT_EQ(wzstdel(t, -1, ".,", -1), 3);
  EXPECT_STREQ(t, "xyz");
}

struct JustifyCase {
  int32_t mode;
  const char *after;
  int32_t offset;
};
class Justify : public testing::TestWithParam<JustifyCase> {};
TEST_P(Justify, MovesTheTextWithinTheField) {
  char field[] = "  AB   ";
  // Starting at -1 shows whether both outputs were really stored.
  int32_t len = -1, off = -1;
  wzstjls(field, 7, GetParam().mode, &len, &off);
  EXPECT_STREQ(field, GetParam().after);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(off, GetParam().offset);
}
// Two text bytes in seven leave five blanks: 'R' gives offset 5, 'C' puts two blanks left and
// three right. The unknown mode 'X' moves nothing but still reports length and offset.
INSTANTIATE_TEST_SUITE_P(Modes, Justify,
                         testing::Values(JustifyCase{'R', "     AB", 5}, JustifyCase{'r', "     AB", 5},
                                         JustifyCase{'C', "  AB   ", 2}, JustifyCase{'L', "AB     ", 0},
                                         JustifyCase{'X', "  AB   ", 2}));

TEST(Justify, CentreSendsTheOddBlankRightAndBlankFieldsReportZero) {
  char odd[] = "AB      ";  // 8 bytes: 6 blanks split 3 and 3
  int32_t len, off;
  wzstjls(odd, 8, 'c', &len, &off);
  EXPECT_STREQ(odd, "   AB   ");
  char seven[] = "A      ";  // 6 blanks around one byte: 3 left, 3 right
  wzstjls(seven, 7, 'C', &len, &off);
  EXPECT_EQ(off, 3);
  char blank[] = "    ";
  // Without text the offset is 0, even for right justification.
  wzstjls(blank, 4, 'R', &len, &off);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(off, 0);
}

TEST(Edits, ReplaceUnquoteAndStrip) {
  char s[] = "a.b.c";
  // The new byte comes before the one it replaces.
  wzstrnc(s, 5, '/', '.');
  EXPECT_STREQ(s, "a/b/c");
  wzstrnc(nullptr, 5, '/', '.');

  char q[] = "'a''b'";
  // Dropping the outer quotes and halving the doubled one leaves 6 - 2 - 1 = 3 bytes, followed by
  // a terminator.
  EXPECT_EQ(wzstrpq(q, 6), 3);
  EXPECT_STREQ(q, "a'b");
  char dq[] = "\"\"";
  EXPECT_EQ(wzstrpq(dq, 2), 0);
  EXPECT_STREQ(dq, "");

  EXPECT_EQ(wzstrip("ab  ", 4), 2);
  EXPECT_EQ(wzstrip("    ", 4), 0);
  EXPECT_EQ(wzbstrp("ab**", 4, '*'), 2);
  EXPECT_EQ(wzstlen("abc"), 3);
  EXPECT_EQ(wzblen(nullptr), 0);
  EXPECT_EQ(zyn::max(-3, 2), 2);
  EXPECT_EQ(zyn::min(-3, 2), -3);
}

}  // namespace
