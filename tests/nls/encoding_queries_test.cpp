// Encoding queries: name to id, id to row, size estimates and whether two
// encodings need conversion; and the generated table's own consistency.
#include <gtest/gtest.h>

#include "encoding_table.h"
#include "fake_kernel.h"
#include "nls.h"
#include "keyword_trie.h"

namespace {

using zyntest::K;

// Checks lookups in the encoding table by passing in names and ids and comparing status and stored
// result with fixed expectations. Output variables start with a value no correct answer would
// give, so a call that stores nothing can be told from one that stores 0. Other tests read the
// table rows directly, using the id as the index, and compare names with the keyword trie. This
// helper turns a name field into a string by its stored length, because a field filled to its last
// place has no closing zero.
template <int N>
std::u32string text(const NLSName<N> &f) {
  return std::u32string(f.text, f.length);
}

struct CeiCase {
  int32_t kind;
  const char *name;
  TKStatus rc;
  int32_t id;  // expected id; -1: nothing stored
};

class GetCei : public ::testing::TestWithParam<CeiCase> {};

// The id starts at -1 because failures differ by kind: an unknown keyword under kind 0 stores 0,
// while the failing lookups of the other kinds leave the variable alone.
TEST_P(GetCei, Answers) {
  const CeiCase &c = GetParam();
  std::u32string name = K(c.name);
  int32_t id = -1;
  EXPECT_EQ(NLSGetCei(nullptr, name.data(), name.size(), c.kind, &id), c.rc);
  EXPECT_EQ(id, c.id);
}

// Letter case does not matter, but length does: a trailing blank makes "latin1 " unknown. Where
// rows share a name the lower row wins, so "UNICODE" gives 24. Kind 5 refuses even U_LATIN1_CE,
// which is the ce_name of row 29, and kinds outside the range refuse a name that is otherwise
// known.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GetCei,
    ::testing::Values(CeiCase{0, "utf-8", TK_OK, 20}, CeiCase{0, "Utf-8", TK_OK, 20},
                      CeiCase{0, "we8iso8859p1", TK_OK, 29},
                      CeiCase{0, "WINDOWS", NLS_E_UNKNOWN_ENCODING, 0},    // group keyword
                      CeiCase{0, "no such name", NLS_E_UNKNOWN_ENCODING, 0},
                      CeiCase{0, "", NLS_E_UNKNOWN_ENCODING, 0},
                      CeiCase{1, "LAT1", TK_OK, 29}, CeiCase{1, "unic", TK_OK, 24},
                      CeiCase{2, "UNICODE", TK_OK, 24},                      // row 24 before 25
                      CeiCase{2, "utf-32", TK_OK, 26}, CeiCase{2, "open_ed-1047", TK_OK, 110},
                      CeiCase{3, "western (iso)", TK_OK, 29}, CeiCase{3, "Unicode (UTF-16LE)", TK_OK, 24},
                      CeiCase{4, "iso 8859/1-LATIN1", TK_OK, 29}, CeiCase{6, "ISO-8859-1", TK_OK, 29},
                      CeiCase{6, "Shift_JIS", TK_OK, 138}, CeiCase{7, "819", TK_OK, 29},
                      CeiCase{8, "28591", TK_OK, 29}, CeiCase{9, "unicodebigunmarked", TK_OK, 24},
                      CeiCase{2, "latin1 ", NLS_E_UNKNOWN_ENCODING, -1},    // length must match
                      CeiCase{2, "", NLS_E_UNKNOWN_ENCODING, -1},           // empty fields are no names
                      CeiCase{5, "U_LATIN1_CE", NLS_E_UNKNOWN_ENCODING, -1},
                      CeiCase{10, "latin1", NLS_E_UNKNOWN_ENCODING, -1},
                      CeiCase{-1, "latin1", NLS_E_UNKNOWN_ENCODING, -1}));

// Lengths 50 and 51 stand on either side of the limit and must give the same answer, so a long
// name is simply unknown and gets no status of its own. As with short names, only kind 0 stores an
// id.
TEST(GetCeiLimits, NamesLongerThanTheWorkAreaAreUnknown) {
  std::u32string longest(50, U'A');
  std::u32string too_long(51, U'A');
  int32_t id = -1;
  EXPECT_EQ(NLSGetCei(nullptr, longest.data(), longest.size(), 0, &id), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(id, 0);
  id = -1;
  EXPECT_EQ(NLSGetCei(nullptr, too_long.data(), too_long.size(), 0, &id), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(id, 0);
  id = -1;
  EXPECT_EQ(NLSGetCei(nullptr, too_long.data(), too_long.size(), 2, &id), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(id, -1);
}

TEST(EncodingProperties, RowsOfValidIds) {
  const EncodingInfo *row = nullptr;
  // Each row must carry its own index as id; the tests below that index lxloc_einfo directly
  // depend on this.
  for (int32_t id = 0; id <= NLS_CEI_MAX; ++id) {
    ASSERT_EQ(NLSGetEncodingProperties(nullptr, id, &row), TK_OK);
    EXPECT_EQ(row->id, static_cast<uint32_t>(id));
  }
  ASSERT_EQ(NLSGetEncodingProperties(nullptr, 29, &row), TK_OK);
  EXPECT_EQ(text(row->ce_name), U"U_LATIN1_CE");
  EXPECT_EQ(row->max_bytes, 1);
  // Reset first, so that the final check shows that neither refused id stored a row.
  row = nullptr;
  EXPECT_EQ(NLSGetEncodingProperties(nullptr, 207, &row), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(NLSGetEncodingProperties(nullptr, -1, &row), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(row, nullptr);
}

// Rows as stated in full, field by field.
TEST(EncodingTable, TellingRows) {
  // Shift JIS has two ranges of lead bytes, 0x81 to 0x9F and 0xE0 to 0xFC, stored as pairs of
  // bounds. The comparisons cover the full 8 and 12 bytes, so the unused pairs must be zero.
  const EncodingInfo &r138 = lxloc_einfo[138];
  EXPECT_EQ(text(r138.short_name), U"sjis");
  EXPECT_EQ(text(r138.long_description), U"Shift JIS");
  EXPECT_EQ(text(r138.java_name), U"MS932");
  EXPECT_EQ(text(r138.ccsid), U"942");
  EXPECT_EQ(text(r138.windows_cp), U"932");
  EXPECT_EQ(r138.dbcs.method, 0u);
  EXPECT_EQ(r138.dbcs.table, 3u);
  EXPECT_EQ(r138.dbcs.dbcs_class, 3u);
  EXPECT_EQ(r138.dbcs.dbcs_blank, 0x8140);
  const uint8_t sjis_lead[8] = {0x81, 0x9F, 0xE0, 0xFC};
  const uint8_t sjis_trail[12] = {0x40, 0x7E, 0x80, 0xFC};
  EXPECT_EQ(0, memcmp(r138.dbcs.lead, sjis_lead, 8));
  EXPECT_EQ(0, memcmp(r138.dbcs.trail, sjis_trail, 12));

  // This encoding switches to double-byte text with the single control byte 0x0E and back with
  // 0x0F, so shift_length is 1. Row 158 uses three-byte escape sequences for the same purpose, and
  // the length tells how many bytes of the shift fields count.
  const EncodingInfo &r129 = lxloc_einfo[129];
  EXPECT_EQ(r129.dbcs.method, 1u);
  EXPECT_EQ(r129.dbcs.shift_length, 1);
  EXPECT_EQ(r129.dbcs.shift_out[0], 0x0E);
  EXPECT_EQ(r129.dbcs.shift_in[0], 0x0F);
  EXPECT_EQ(r129.dbcs.dbcs_blank, 0x4040);

  const EncodingInfo &r158 = lxloc_einfo[158];
  EXPECT_EQ(r158.dbcs.shift_length, 3);
  EXPECT_EQ(0, memcmp(r158.dbcs.shift_out, "\x1B$B", 3));
  EXPECT_EQ(0, memcmp(r158.dbcs.shift_in, "\x1B(J", 3));

  EXPECT_EQ(lxloc_einfo[65].dbcs.shift_out[0], 0xFD);
  EXPECT_EQ(lxloc_einfo[66].dbcs.shift_in[0], 0xFE);
  EXPECT_EQ(lxloc_einfo[65].dbcs.table, 0u);

  // Substitution and blank hold encoded bytes packed into a number, not code points. 0xEFBFBD is
  // U+FFFD in UTF-8, 0xFDFF0000 is the same character in four bytes with the lowest first, and
  // 0x2000 is the blank U+0020 in two bytes with the lowest first.
  EXPECT_EQ(lxloc_einfo[20].substitution, 0xEFBFBDu);
  EXPECT_EQ(lxloc_einfo[20].max_bytes, 6);
  EXPECT_EQ(lxloc_einfo[25].blank, 0x2000u);
  EXPECT_EQ(lxloc_einfo[27].substitution, 0xFDFF0000u);
  EXPECT_EQ(lxloc_einfo[204].family, 9u);
  // The associated id may lead to another row or, as for 45, back to the row itself.
  EXPECT_EQ(lxloc_einfo[29].dbcs.associated, 62u);
  EXPECT_EQ(lxloc_einfo[136].dbcs.associated, 138u);
  EXPECT_EQ(lxloc_einfo[45].dbcs.associated, 45u);
}

// Every name of a row that is also an encoding keyword names that row in
// the keyword trie too, so that every way of naming an encoding agrees. The
// one exception is in the keyword list itself: "ISO2022JP" is a keyword of
// jis-7 (158), while it is the name of row 167.
TEST(EncodingTable, NamesAgreeWithTheKeywords) {
  // Row 0 is left out because a lookup result of 0 means that the name is no keyword.
  for (int32_t r = 1; r <= NLS_CEI_MAX; ++r) {
    const EncodingInfo &row = lxloc_einfo[r];
    std::u32string names[] = {text(row.short_name), text(row.name), text(row.description),
                              text(row.long_description), text(row.ce_name)};
    for (std::u32string n : names) {
      if (n.empty()) continue;
      for (char32_t &c : n)
        if (c >= U'a' && c <= U'z') c -= 32;
      int32_t v = dalookup(n.data(), static_cast<int64_t>(n.size()), &ceikeyDA);
      // Values above NLS_CEI_MAX name no row, so such keywords have nothing to be compared with.
      if (v == 0 || v > NLS_CEI_MAX || (r == 167 && n == U"ISO2022JP")) continue;
      // UTF-16 (19) and both byte orders of UTF-16 and UTF-32 share names.
      int32_t expect = (r == 19 || r == 25) ? 24 : r == 27 ? 26 : r;
      // Rows that share names may answer with the common row or with their own: a name of row 25
      // may give 24 or 25, but no other id.
      EXPECT_TRUE(v == expect || v == r) << "row " << r << " name " << std::string(n.begin(), n.end());
    }
  }
}

TEST(EncodingTable, NameFieldsAreZeroPadded) {
  // A field is sound if its length fits, the places after it are zero and none within it is. For
  // "sjis" in a field of 5, length 4 leaves exactly one zero at index 4. The capacities passed
  // below repeat the field sizes by hand and must follow any change to them.
  auto padded = [](const auto &f, int cap) {
    if (f.length > static_cast<uint32_t>(cap)) return false;
    for (int i = static_cast<int>(f.length); i < cap; ++i)
      if (f.text[i] != 0) return false;
    for (uint32_t i = 0; i < f.length; ++i)
      if (f.text[i] == 0) return false;
    return true;
  };
  for (const EncodingInfo &r : lxloc_einfo) {
    EXPECT_TRUE(padded(r.short_name, 5) && padded(r.name, 13) && padded(r.description, 33) &&
                padded(r.ce_name, 18) && padded(r.long_description, 41) && padded(r.iana_name, 32) &&
                padded(r.java_name, 32) && padded(r.ccsid, 5) && padded(r.windows_cp, 6))
        << "row " << r.id;
  }
}

struct EstimateCase {
  int32_t from, to;
  uint64_t count, estimate;
};

class ByteEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(ByteEstimate, ByKinds) {
  const EstimateCase &c = GetParam();
  uint64_t est = 12345;
  EXPECT_EQ(NLSByteEstimate(nullptr, c.from, nullptr, c.count, c.to, &est), TK_OK);
  EXPECT_EQ(est, c.estimate);
}

// The factor depends on both sides: from 29, ten units become 10 for 138, 20 for 24, 30 for 20 and
// 40 for 26. Equal encodings keep the count. In the last case the product does not fit into 64
// bits, and the estimate stays at UINT64_MAX instead of wrapping to a small number that would make
// a buffer too short.
INSTANTIATE_TEST_SUITE_P(Kinds, ByteEstimate,
                         ::testing::Values(EstimateCase{29, 20, 10, 30}, EstimateCase{24, 138, 10, 20},
                                           EstimateCase{26, 138, 10, 40}, EstimateCase{29, 138, 10, 10},
                                           EstimateCase{20, 138, 10, 20}, EstimateCase{134, 138, 10, 20},
                                           EstimateCase{29, 62, 10, 10}, EstimateCase{29, 24, 10, 20},
                                           EstimateCase{29, 26, 10, 40}, EstimateCase{138, 138, 7, 7},
                                           EstimateCase{20, 26, UINT64_MAX / 2, UINT64_MAX}));

// Each side is tried with a bad id while the other is valid, and the estimate must keep its old
// value of 7.
TEST(ByteEstimate, IdsOutsideTheTableAreRefused) {
  uint64_t est = 7;
  EXPECT_EQ(NLSByteEstimate(nullptr, 208, nullptr, 10, 29, &est), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(NLSByteEstimate(nullptr, 29, nullptr, 10, -3, &est), NLS_E_UNKNOWN_ENCODING);
  EXPECT_EQ(est, 7u);
}

struct PairCase {
  int32_t a, b, needs;
};

class NeedsTranscoding : public ::testing::TestWithParam<PairCase> {};

TEST_P(NeedsTranscoding, Pairs) {
  const PairCase &c = GetParam();
  EXPECT_EQ(NLSNeedsTranscoding(nullptr, c.a, c.b), c.needs) << c.a << " " << c.b;
}

// Equal ids need no conversion even outside the table, as 207 with 207 shows, while an unknown id
// paired with a valid one answers 1, since this function returns no status. Byte order counts: 24
// with 25 needs conversion. Sharing a family is not enough in general, as 138 with 29 shows, and
// the answer for 29 with 62 and for 129 with 203 is the same in either order.
INSTANTIATE_TEST_SUITE_P(
    Pairs, NeedsTranscoding,
    ::testing::Values(PairCase{29, 29, 0}, PairCase{29, 62, 0}, PairCase{62, 29, 0}, PairCase{20, 28, 0},
                      PairCase{24, 25, 1}, PairCase{26, 27, 1}, PairCase{19, 24, 0},
                      PairCase{136, 138, 0},                 // one alias group
                      PairCase{134, 138, 1}, PairCase{97, 110, 0}, PairCase{28, 204, 0}, PairCase{204, 138, 0},
                      PairCase{29, 30, 1}, PairCase{29, 97, 1}, PairCase{97, 203, 0}, PairCase{29, 203, 1},
                      PairCase{29, 207, 1}, PairCase{207, 207, 0}, PairCase{300, 29, 1},
                      PairCase{24, 138, 1},                  // one side multi-byte, one UTF-16
                      PairCase{138, 28, 0}, PairCase{138, 29, 1},  // ASCII-based pairs
                      PairCase{129, 203, 0}, PairCase{203, 129, 0}, PairCase{129, 97, 1}));

}  // namespace
