// The ISO-2022 converters and the multi-byte dispatcher in an ordinary
// session: escape, shift and designation handling, the Shift_JIS row
// arithmetic, substitution of what a form cannot carry, short targets and
// bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rc_common.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::bytes;

// Rows of the encoding table: a Transcoder's from and to hold these ids, and Dispatch uses the
// same ids to index block_.encodings.
constexpr int32_t kEucTw = 119, kEucCn = 125, kEucJp = 134, kSjis = 138, kEucKr = 140;
// The escape-driven forms. Each converter needs one of them on exactly one side: vztxcvj pairs
// kJis with EUC-JP or Shift_JIS, vztxcvk kIsoKr with EUC-KR, vztxcvy kCnCns with EUC-TW, and
// vztxcvz kCnGb with EUC-CN.
constexpr int32_t kJis = 167, kIsoKr = 168, kCnGb = 169, kCnCns = 172;
// Written once for a whole character that the target form cannot carry, however many bytes the
// character had in the source.
constexpr int32_t kSub = 0x1A;
// The return code of a conversion that reached the end of its source but put in at least one
// substitute. Unlike the error codes it comes with complete output.
constexpr int32_t kSubstituted = 0x2025;

using Convert = int32_t (*)(void *, const void *, int64_t, void *, int64_t *);

// One conversion and its full expected result. When rc is an error, out still matters: it holds
// the whole characters converted before the stop, so a row also fixes how far a converter gets.
struct Iso2022Case {
  const char *what;
  Convert routine;
  int32_t from, to;
  std::string in;
  // Capacity of the target in bytes. Rows that test short targets set it just below what the
  // output needs.
  int64_t room;
  std::string out;
  int32_t rc;
};

// Calls a converter directly, past the dispatcher, so a refused pair shows as the converter's own
// code.
class Iso2022 : public xlattest::ConverterTest {
 protected:
  // Gives back the return code and, through out, the bytes the converter claims to have written.
  // The check for writes past the target is made here, so it covers each row of the table.
  int32_t run(const Iso2022Case &c, std::string *out) {
    Transcoder t{};
    t.from = c.from;
    t.to = c.to;
    t.substitution = kSub;
    // The target sits in a larger buffer whose tail must stay untouched.
    std::string buffer(static_cast<size_t>(c.room) + 8, '\xEE');
    // The converter takes the capacity in this variable and replaces it with the number of bytes
    // written, so it works on a copy and c.room stays usable for the tail check.
    int64_t room = c.room;
    const int32_t rc = c.routine(&t, c.in.data(), static_cast<int64_t>(c.in.size()), buffer.data(), &room);
    // The eight 0xEE bytes start at offset c.room, the first byte the converter does not own.
    EXPECT_EQ(std::string(8, '\xEE'), buffer.substr(static_cast<size_t>(c.room))) << "written beyond the room";
    // A negative count would turn into a huge size_t in assign, so it is read as no output and the
    // comparison of the bytes fails instead.
    out->assign(buffer.data(), static_cast<size_t>(room < 0 ? 0 : room));
    return rc;
  }
};

// A pair in the 7-bit forms becomes EUC by setting the top bit of both bytes: 0x30 0x21 gives 0xB0
// 0xA1. In Shift_JIS two rows share a lead byte: row 0x30 is the even one of its couple, so the
// lead is (0x30 + 1) / 2 + 0x70 = 0x88 and the trail 0x21 + 0x7E = 0x9F. Size matters for short
// targets: a first plane 2 character takes 4 bytes of designation, 2 of single shift and 2 of
// text, so after one letter it needs room 9, and with room 8 no part of it is written.
const Iso2022Case kCases[] = {
    // Japanese, the examples of the converter's contract.
    {"JIS to EUC-JP", vztxcvj, kJis, kEucJp, bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B', 0x41}), 16,
     bytes({0xB0, 0xA1, 0x41}), 0},
    {"JIS to Shift_JIS", vztxcvj, kJis, kSjis, bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B', 0x41}), 16,
     bytes({0x88, 0x9F, 0x41}), 0},
    {"JIS with shifts to Shift_JIS", vztxcvj, kJis, kSjis, bytes({0x41, 0x0E, 0x30, 0x21, 0x0F, 0x42}), 16,
     bytes({0x41, 0x88, 0x9F, 0x42}), 0},
    {"JIS-Roman and the 1978 set are accepted", vztxcvj, kJis, kEucJp,
     bytes({0x1B, '$', '@', 0x30, 0x21, 0x1B, '(', 'J', 0x41}), 16, bytes({0xB0, 0xA1, 0x41}), 0},
    {"EUC-JP to JIS", vztxcvj, kEucJp, kJis, bytes({0x41, 0xB0, 0xA1, 0xB0, 0xA2, 0x42}), 16,
     bytes({0x41, 0x1B, '$', 'B', 0x30, 0x21, 0x30, 0x22, 0x1B, '(', 'B', 0x42}), 0},
    {"an EUC-JP run at the end is closed", vztxcvj, kEucJp, kJis, bytes({0xB0, 0xA1}), 16,
     bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), 0},
    {"Shift_JIS to JIS", vztxcvj, kSjis, kJis, bytes({0x88, 0x9F}), 16,
     bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), 0},
    {"Shift_JIS second half of a row", vztxcvj, kSjis, kJis, bytes({0x88, 0xA0}), 16,
     bytes({0x1B, '$', 'B', 0x30, 0x22, 0x1B, '(', 'B'}), 0},
    {"half-width katakana becomes the substitute", vztxcvj, kSjis, kJis, bytes({0x41, 0xB1, 0x42}), 16,
     bytes({0x41, kSub, 0x42}), kSubstituted},
    {"a user-defined Shift_JIS pair becomes the substitute", vztxcvj, kSjis, kJis, bytes({0xF0, 0x40}), 16,
     bytes({kSub}), kSubstituted},
    {"EUC-JP half-width katakana and the supplementary set", vztxcvj, kEucJp, kJis,
     bytes({0x8E, 0xB1, 0x8F, 0xB0, 0xA1, 0x41}), 16, bytes({kSub, kSub, 0x41}), kSubstituted},
    {"JIS: an unknown designation", vztxcvj, kJis, kEucJp, bytes({0x41, 0x1B, '(', 'I', 0x42}), 16, bytes({0x41}),
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"JIS: an escape cut off", vztxcvj, kJis, kSjis, bytes({0x41, 0x1B, '$'}), 16, bytes({0x41}),
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"JIS: a pair cut off", vztxcvj, kJis, kEucJp, bytes({0x1B, '$', 'B', 0x30, 0x21, 0x30}), 16,
     bytes({0xB0, 0xA1}), static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"JIS: a stray 8-bit byte", vztxcvj, kJis, kEucJp, bytes({0x41, 0xB0}), 16, bytes({0x41}),
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"Shift_JIS: a lead byte at the end", vztxcvj, kSjis, kJis, bytes({0x41, 0x88}), 16, bytes({0x41}),
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},

    // Korean.
    {"EUC-KR to ISO-2022-KR", vztxcvk, kEucKr, kIsoKr, bytes({0x41, 0xB0, 0xA1}), 16,
     bytes({0x41, 0x0E, 0x30, 0x21, 0x0F}), 0},
    {"ISO-2022-KR to EUC-KR", vztxcvk, kIsoKr, kEucKr,
     bytes({0x1B, '$', ')', 'C', 0x41, 0x0E, 0x30, 0x21, 0x0F, 0x42}), 16, bytes({0x41, 0xB0, 0xA1, 0x42}), 0},
    {"ISO-2022-KR: the designation is read, not skipped", vztxcvk, kIsoKr, kEucKr,
     bytes({0x1B, '$', ')', 'A', 0x0E, 0x30, 0x21}), 16, "", static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"ISO-2022-KR: a designation cut off", vztxcvk, kIsoKr, kEucKr, bytes({0x41, 0x1B, '$', ')'}), 16,
     bytes({0x41}), static_cast<int32_t>(WZ_INVALID_CHARACTER)},

    // Chinese.
    {"ISO-2022-CN (CNS) to EUC-TW", vztxcvy, kCnCns, kEucTw, bytes({0x1B, '$', ')', 'G', 0x0E, 0x44, 0x21, 0x0F}),
     16, bytes({0xC4, 0xA1}), 0},
    {"the designation enters the run without SO", vztxcvy, kCnCns, kEucTw, bytes({0x1B, '$', ')', 'G', 0x44, 0x21}),
     16, bytes({0xC4, 0xA1}), 0},
    {"a G3 set is substituted, one per pair", vztxcvy, kCnCns, kEucTw,
     bytes({0x1B, '$', '+', 'I', 0x41, 0x42, 0x0F, 0x43}), 16, bytes({kSub, 0x43}), kSubstituted},
    {"plane 2 through G2 and the single shift", vztxcvy, kCnCns, kEucTw,
     bytes({0x1B, '$', '*', 'H', 0x1B, 'N', 0x21, 0x21, 0x41}), 16, bytes({0x8E, 0xA2, 0xA1, 0xA1, 0x41}), 0},
    {"the single shift inside a G1 run", vztxcvy, kCnCns, kEucTw,
     bytes({0x1B, '$', ')', 'G', 0x1B, '$', '*', 'H', 0x0E, 0x44, 0x21, 0x1B, 'N', 0x21, 0x22, 0x44, 0x21, 0x0F}), 16,
     bytes({0xC4, 0xA1, 0x8E, 0xA2, 0xA1, 0xA2, 0xC4, 0xA1}), 0},
    {"the single shift with nothing in G2", vztxcvy, kCnCns, kEucTw, bytes({0x41, 0x1B, 'N', 0x21, 0x21}), 16,
     bytes({0x41}), static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"a line end ends the G2 designation", vztxcvy, kCnCns, kEucTw,
     bytes({0x1B, '$', '*', 'H', 0x1B, 'N', 0x21, 0x21, 0x0A, 0x1B, 'N', 0x21, 0x21}), 16,
     bytes({0x8E, 0xA2, 0xA1, 0xA1, 0x0A}), static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"the single shift cut off", vztxcvy, kCnCns, kEucTw, bytes({0x1B, '$', '*', 'H', 0x1B, 'N', 0x21}), 16, "",
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"plane 2 has no place in EUC-CN", vztxcvz, kCnGb, kEucCn,
     bytes({0x1B, '$', '*', 'H', 0x1B, 'N', 0x21, 0x21, 0x41}), 16, bytes({kSub, 0x41}), kSubstituted},
    {"another G1 set is substituted, also after SO", vztxcvy, kCnCns, kEucTw,
     bytes({0x1B, '$', ')', 'A', 0x0F, 0x0E, 0x30, 0x21, 0x0F, 0x41}), 16, bytes({kSub, 0x41}), kSubstituted},
    {"ISO-2022-CN (GB) to EUC-CN", vztxcvz, kCnGb, kEucCn, bytes({0x1B, '$', ')', 'A', 0x0E, 0x30, 0x21, 0x0F}), 16,
     bytes({0xB0, 0xA1}), 0},
    {"ISO-2022-CN: an unknown set", vztxcvz, kCnGb, kEucCn, bytes({0x1B, '$', ')', 'Z', 0x0E}), 16, "",
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"ISO-2022-CN: ESC and no dollar", vztxcvz, kCnGb, kEucCn, bytes({0x1B, '(', 'B', 0x41}), 16, "",
     static_cast<int32_t>(WZ_INVALID_CHARACTER)},
    {"EUC-CN to ISO-2022-CN, the designation at every run", vztxcvz, kEucCn, kCnGb,
     bytes({0xB0, 0xA1, 0x41, 0xB0, 0xA2}), 32,
     bytes({0x1B, '$', ')', 'A', 0x0E, 0x30, 0x21, 0x0F, 0x41, 0x1B, '$', ')', 'A', 0x0E, 0x30, 0x22, 0x0F}), 0},
    {"EUC-TW plane 1 by single shift, plane 2 through G2", vztxcvy, kEucTw, kCnCns,
     bytes({0x8E, 0xA1, 0xC4, 0xA1, 0x8E, 0xA2, 0xA1, 0xA1}), 32,
     bytes({0x1B, '$', ')', 'G', 0x0E, 0x44, 0x21, 0x1B, '$', '*', 'H', 0x1B, 'N', 0x21, 0x21, 0x0F}), 0},
    {"plane 2 designated once a line", vztxcvy, kEucTw, kCnCns,
     bytes({0x8E, 0xA2, 0xA1, 0xA1, 0x8E, 0xA2, 0xA1, 0xA2, 0x0A, 0x8E, 0xA2, 0xA1, 0xA3}), 32,
     bytes({0x1B, '$', '*', 'H', 0x1B, 'N', 0x21, 0x21, 0x1B, 'N', 0x21, 0x22, 0x0A, 0x1B, '$', '*', 'H', 0x1B, 'N',
            0x21, 0x23}), 0},
    {"EUC-TW plane 3 has no place", vztxcvy, kEucTw, kCnCns, bytes({0x8E, 0xA3, 0xA1, 0xA1, 0x41}), 32,
     bytes({kSub, 0x41}), kSubstituted},
    {"a plane 2 character that does not fit", vztxcvy, kEucTw, kCnCns, bytes({0x41, 0x8E, 0xA2, 0xA1, 0xA1}), 8,
     bytes({0x41}), static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},

    // Short targets: whole characters only; exactly full with source left
    // is short too.
    {"EUC-KR into 3 bytes: the open run is closed", vztxcvk, kEucKr, kIsoKr, bytes({0x41, 0xB0, 0xA1}), 3,
     bytes({0x41, 0x0E, 0x0F}),
     static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},
    {"six single bytes into 3", vztxcvk, kIsoKr, kEucKr, "ABCDEF", 3, "ABC", static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},
    {"exactly full, only shifts left", vztxcvk, kIsoKr, kEucKr, bytes({0x41, 0x0E, 0x0F}), 1, "A", 0},
    {"the closing escape does not fit", vztxcvj, kEucJp, kJis, bytes({0xB0, 0xA1}), 5,
     bytes({0x1B, '$', 'B', 0x30, 0x21}), static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},
    {"a pair into one byte of room", vztxcvj, kJis, kSjis, bytes({0x41, 0x0E, 0x30, 0x21, 0x0F, 0x42}), 2,
     bytes({0x41}), static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},
    {"room 0", vztxcvy, kEucTw, kCnCns, "A", 0, "", static_cast<int32_t>(WZ_TARGET_TOO_SMALL)},
    {"empty source", vztxcvz, kEucCn, kCnGb, "", 0, "", 0},
};

// The trace names the row that failed. EXPECT rather than ASSERT lets the remaining rows run, and
// a failed row shows both its code and its bytes.
TEST_F(Iso2022, Cases) {
  for (const Iso2022Case &c : kCases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(c.rc, run(c, &out));
    EXPECT_EQ(c.out, out);
  }
}

// The refused pairs are two forms of one script with no ISO-2022 side, a form to itself, a mix of
// two scripts, the wrong Chinese set, and a pair that belongs to the sibling converter. The
// dispatcher relies on this code to pass such a pair on to the host.
TEST_F(Iso2022, EachConverterRefusesAPairNotItsOwnAndLeavesTheRoom) {
  const struct {
    Convert routine;
    int32_t from, to;
  } cases[] = {{vztxcvj, kEucJp, kSjis}, {vztxcvj, kJis, kJis},   {vztxcvk, kEucKr, kJis},
               {vztxcvy, kCnGb, kEucTw}, {vztxcvz, kEucCn, kEucTw}, {vztxcvz, kCnCns, kEucTw}};
  for (const auto &c : cases) {
    Transcoder t{};
    t.from = c.from;
    t.to = c.to;
    char out[4];
    // The source is a plain letter that would convert to one byte, so a room still at 4 shows that
    // the pair was refused before any result was stored.
    int64_t room = 4;
    EXPECT_EQ(WZ_NO_TABLES, c.routine(&t, "A", 1, out, &room)) << c.from << " to " << c.to;
    EXPECT_EQ(4, room);
  }
}

// The pair itself is valid here, so each refusal comes from the one bad argument: a negative
// source length, no transcoder, no room pointer, or a negative room.
TEST_F(Iso2022, BadArgumentsAreRefusedUntouched) {
  Transcoder t{};
  t.from = kEucJp;
  t.to = kJis;
  char out[4];
  int64_t room = 4;
  EXPECT_EQ(WZ_INVALID_CHARACTER, vztxcvj(&t, "A", -1, out, &room));
  EXPECT_EQ(WZ_INVALID_CHARACTER, vztxcvj(nullptr, "A", 1, out, &room));
  EXPECT_EQ(WZ_INVALID_CHARACTER, vztxcvj(&t, "A", 1, out, nullptr));
  EXPECT_EQ(4, room);
  room = -5;
  EXPECT_EQ(WZ_INVALID_CHARACTER, vztxcvj(&t, "A", 1, out, &room));
  // The dispatcher gives the same answer to a negative room and also leaves the value as it was.
  EXPECT_EQ(WZ_INVALID_CHARACTER, vztxcvt(&t, "A", 1, out, &room, 0));
  EXPECT_EQ(-5, room);
}

// The source converted in place: read from a copy, the copy given back.
TEST_F(Iso2022, AnOverlappingSourceIsReadFromACopy) {
  // Four source bytes grow to ten, so the buffer is enlarged to hold the output over its own
  // source.
  std::string buffer = bytes({0x41, 0xB0, 0xA1, 0x42});
  buffer.resize(32, '\0');
  Transcoder t{};
  t.from = kEucJp;
  t.to = kJis;
  int64_t room = 32;
  // Source and target start at the same byte. Without a copy the escape written after the letter
  // would overwrite 0xB0 0xA1 before the pair was read.
  ASSERT_EQ(0, vztxcvj(&t, buffer.data(), 4, buffer.data(), &room));
  EXPECT_EQ(bytes({0x41, 0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B', 0x42}), buffer.substr(0, static_cast<size_t>(room)));
  // Exactly one piece of storage is taken for the copy.
  EXPECT_EQ(1, counting_.taken);
  // From here a request for storage fails, and the converter has to report that rather than
  // convert over its own source. The target now starts one byte into the source, so a partial
  // overlap needs the copy too.
  counting_.fail = true;
  room = 32;
  EXPECT_EQ(RC_NOMEM, vztxcvj(&t, buffer.data(), 4, buffer.data() + 1, &room));
}

// Every pair of JIS X 0208's 94 x 94 square: to Shift_JIS and back gives the
// pair again, and the Shift_JIS form lies in the encoding's lead and trail
// ranges.
TEST_F(Iso2022, ShiftJisArithmeticOverTheWholeSquare) {
  // No substitution byte is set, and none is needed: each call must return 0, which a substituted
  // character would not give.
  Transcoder to{}, back{};
  to.from = kJis;
  to.to = kSjis;
  back.from = kSjis;
  back.to = kJis;
  // 0x21 to 0x7E is 94 values, for the row here and for the cell in the inner loop.
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      // The source ends inside the two-byte set with no closing escape. That is accepted on
      // reading, while the way back always writes one.
      const std::string in = bytes({0x1B, '$', 'B', j1, j2});
      uint8_t sjis[4];
      int64_t room = 4;
      ASSERT_EQ(0, vztxcvj(&to, in.data(), 5, sjis, &room)) << j1 << "," << j2;
      ASSERT_EQ(2, room);
      // Two rows to a lead byte make 47 leads: rows 0x21 to 0x5E fill 0x81 to 0x9F, and rows 0x5F
      // to 0x7E fill 0xE0 to 0xEF. Leads from 0xF0 would be user-defined pairs, which the way back
      // substitutes.
      ASSERT_TRUE((sjis[0] >= 0x81 && sjis[0] <= 0x9F) || (sjis[0] >= 0xE0 && sjis[0] <= 0xEF)) << j1 << "," << j2;
      // Odd rows use trails 0x40 to 0x9E without 0x7F, even rows 0x9F to 0xFC, 94 cells each. The
      // gap at 0x7F is where an arithmetic slip of one would show.
      ASSERT_TRUE(sjis[1] >= 0x40 && sjis[1] <= 0xFC && sjis[1] != 0x7F) << j1 << "," << j2;
      char jis[16];
      // The first call left 2 in room, so the capacity has to be set again.
      room = 16;
      ASSERT_EQ(0, vztxcvj(&back, sjis, 2, jis, &room));
      // Eight bytes: three of escape, the pair, and three to return to ASCII.
      ASSERT_EQ(bytes({0x1B, '$', 'B', j1, j2, 0x1B, '(', 'B'}), std::string(jis, static_cast<size_t>(room)));
    }
  }
}

// The dispatcher in an ordinary session, by the families of the encoding
// table: a script's own pair to its converter, Unicode refused, and every
// other pair to the host transcoder of the supervisor's vector.
class Dispatch : public xlattest::ConverterTest {
 protected:
  // The base fixture is set up first, then the session is given a transcoding block and a host
  // transcoder.
  void SetUp() override {
    ConverterTest::SetUp();
    // The families of the encoding table's rows these tests use.
    const int32_t families[][2] = {{kEncUtf8, 42}, {kEncUcs2Be, 42}, {29, 1},          {kEucTw, 31}, {kEucCn, 32},
                                   {kEucJp, 28},   {kSjis, 28},      {kEucKr, 29},     {kJis, 28},   {kIsoKr, 29},
                                   {kCnGb, 32},    {kCnCns, 31}};
    // The first number is a row of the table and the second its family, so 29 as a row is a
    // single-byte encoding while 29 as a family is Korean. Rows not listed keep family 0, so a
    // test that uses another encoding must add it here.
    for (const auto &f : families) block_.encodings[f[0]].family = f[1];
    gcb_.transcoding_block = &block_;
    // The dispatcher finds the host transcoder through dest_table, its first destination and slot
    // 398 of that vector. All three links must be in place or the call does not arrive.
    wtbl_[398] = reinterpret_cast<void *>(&host);
    destinations_[0] = wtbl_;
    gcb_.dest_table = destinations_;
    // The counter is static and outlives the fixture object, so each test has to start it from
    // zero.
    host_calls = 0;
  }
  // Stands in for the supervisor's transcoder. It is static because it is called through a plain
  // pointer with no fixture object, which is also why the counter is static.
  static int32_t host(Transcoder *, const void *, int64_t, void *, int64_t *room) {
    ++host_calls;
    *room = 0;
    // An arbitrary code, easy to recognise: seeing it in the result shows that the host was asked
    // and that its answer came back unchanged.
    return 0x1234;
  }
  // Converts through the dispatcher into 32 bytes. The returned room is used as a length without a
  // check, so this suits only calls that leave it at zero or more.
  int32_t convert(int32_t from, int32_t to, const std::string &in, std::string *out) {
    Transcoder t{};
    t.from = from;
    t.to = to;
    t.substitution = kSub;
    char buffer[32];
    int64_t room = sizeof buffer;
    const int32_t rc = vztxcvt(&t, in.data(), static_cast<int64_t>(in.size()), buffer, &room, 0);
    out->assign(buffer, static_cast<size_t>(room));
    return rc;
  }

  static inline int host_calls = 0;
  TranscodingBlock block_{};
  void *wtbl_[400] = {};
  void *destinations_[kDestinations] = {};
};

// The first two conversions check real output, so they show that the script's own converter ran.
// The table after them checks only where a pair is sent.
TEST_F(Dispatch, ByFamily) {
  std::string out;
  EXPECT_EQ(0, convert(kEucJp, kJis, bytes({0xB0, 0xA1}), &out));
  EXPECT_EQ(bytes({0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B'}), out);
  // There is no shift-out here: the designation alone opens the two-byte run.
  EXPECT_EQ(0, convert(kCnGb, kEucCn, bytes({0x1B, '$', ')', 'A', 0x30, 0x21}), &out));
  EXPECT_EQ(bytes({0xB0, 0xA1}), out);
  EXPECT_EQ(0, host_calls);

  const struct {
    int32_t from, to;
    int32_t rc;
  } cases[] = {
      {kEncUcs2Be, kSjis, static_cast<int32_t>(WZ_NO_TABLES)},   // Unicode first
      {kEncUtf8, kEucKr, static_cast<int32_t>(WZ_NO_TABLES)},
      {kSjis, kEncUcs2Be, static_cast<int32_t>(WZ_NO_TABLES)},   // Asian to Unicode
      {kEucTw, kEncUtf8, static_cast<int32_t>(WZ_NO_TABLES)},
      {kEucJp, kSjis, 0x1234},                                   // the converter refuses: the host
      {kSjis, kEucKr, 0x1234},                                   // two scripts
      {kEucKr, 29, 0x1234},                                      // a single-byte target
  };
  // The source is a plain letter, so the return code depends on the pair of encodings and not on
  // the data.
  for (const auto &c : cases) {
    EXPECT_EQ(c.rc, convert(c.from, c.to, "A", &out)) << c.from << " to " << c.to;
  }
  // Only the three rows that expect 0x1234 reach the host. The Unicode rows are refused without
  // asking it.
  EXPECT_EQ(3, host_calls);
}

// Shift_JIS to EUC-KR belongs to no converter and would go to the host. With the slot empty the
// dispatcher must answer WZ_NO_TABLES instead of calling through a null pointer.
TEST_F(Dispatch, WithoutTheHostTranscoderAPairIsNotConverted) {
  wtbl_[398] = nullptr;
  std::string out;
  EXPECT_EQ(WZ_NO_TABLES, convert(kSjis, kEucKr, "A", &out));
}

}  // namespace
