// The listings in the owner's log: icode lines with their header, operand
// columns and modifier names; the segment table; and the statistics at close.
// Lines are as the system's formatter makes them ("%8X" zero-filled, "%x"
// in capitals, "%n" left for the writer's line break).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings.h"
#include "log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test runs with the capture's control block as the process's GCB, so lines logged by the
// listing routines land in log_.lines. owner_ is a bare number cast to a pointer: it points at no
// storage and must not be dereferenced.
class Listings : public ::testing::Test {
 protected:
  void SetUp() override { log_.install(); }
  void TearDown() override { log_.remove(); }
  cgtest::LogCapture log_;
  void *const owner_ = reinterpret_cast<void *>(0x40);
};

TEST_F(Listings, TheFirstInstructionComesWithTheHeaderAndColumnsFollowTheOperandCount) {
  // Offset 64 in segment 3 prints as 03/0000040, the offset in hexadecimal. TERM_ leaves its B
  // column blank, so the 77 given there must not appear.
  const uint64_t item = wg_tagged_address(3, 64);
  const Icode term{TERM_, WG_INT, 0, item, 77, item};
  vvgdmpicode(owner_, 1, &term);
  const Icode br{BR_, WG_LABEL, 0, item, item, 0x20};
  vvgdmpicode(owner_, 2, &br);
  // The values 1, 2 and 3 would show up if the columns were printed whatever the operation; RET_
  // leaves all three blank.
  const Icode ret{RET_, WG_VOID, 0, 1, 2, 3};
  vvgdmpicode(owner_, 3, &ret);
  // With WGRLITA the R column drops the segment: segment 4, offset 8 prints as 0x00000008, not as
  // 04/0000008.
  const Icode add{ADD_, WG_DOUBLE, WGANOMIS | WGALIT | WGRLITA | WGBLIT, 9, 5, wg_tagged_address(4, 8)};
  vvgdmpicode(owner_, 4, &add);
  // A register operand prints as a plain hexadecimal number, and 12345 fills the whole
  // five-character number column.
  const Icode reg{MOV_, WG_LONG, 0, 0xF8000011u, 0, 0};
  vvgdmpicode(owner_, 12345, &reg);
  // Type 3 has no name in the listing and prints as a question mark. R prints as a number although
  // no modifier marks it as literal.
  const Icode opid{OPID_, 3, 0, 0, 0, wg_tagged_address(3, 8)};
  vvgdmpicode(owner_, 6, &opid);
  const Lines want = {
      "",
      "       Inst      Type   A          B          R          Modifiers",
      "------ --------- ------ ---------- ---------- ---------- ---------",
      "    1)  TERM_    int    03/0000040            03/0000040 ",
      "    2)  BR_      label                        00/0000020 ",
      "    3)  RET_     void                                    ",
      "    4)  ADD_     double 0x00000009 0x00000005 0x00000008 WGANOMIS WGALIT WGBLIT WGRLITA ",
      "12345)  MOV_     long   0xF8000011 0x00000000 0x00000000 ",
      "    6)  OPID_    ?                            0x00000008 ",
  };
  EXPECT_EQ(want, log_.lines);
}

TEST_F(Listings, ModifierNamesComeInTheirListingOrder) {
  const Icode i{NOP_, WG_INT, WGDESCENDING | WGNOPROM | WGALITA | WGRLITA | WGANOMIS, 0, 0, 0};
  // The header comes with instruction number 1, so number 2 gives exactly one line.
  vvgdmpicode(owner_, 2, &i);
  ASSERT_EQ(1u, log_.lines.size());
  EXPECT_NE(std::string::npos, log_.lines[0].find(" WGANOMIS WGRLITA WGALITA WGNOPROM WGDESCENDING "));
}

TEST_F(Listings, TheSegmentTableNamesKindsAndTheFirstThreeSegments) {
  WgContext c{};
  c.owner = static_cast<REB *>(owner_);
  c.segment_count = 6;
  auto *base = reinterpret_cast<uint8_t *>(0x10000);
  c.segments[0] = WgSegment{24, base, WG_V_NUM};
  c.segments[1] = WgSegment{};
  c.segments[2] = WgSegment{16, base + 24, WG_V_NUM};
  c.segments[3] = WgSegment{112, base + 40, WG_C_DOUBLE};
  c.segments[4] = WgSegment{96, base + 152, WG_V_CHAR};
  c.segments[5] = WgSegment{32, base + 248, 0};
  // Offsets are counted from segment 0's address, so the empty segment 1 shows 0 - 0x10000 cut to
  // 32 bits, FFFF0000. Segments 1 and 5 have type 0 and are expected to show the kind of the line
  // before them.
  EXPECT_EQ(0, vgprseg(&c));
  const Lines want = {
      "Seg Type         Size     Address    Offset",
      "--- ------------ -------- --------   ------",
      " 0) WG_V_NUM     00000018 00010000 00000000    DFOBJ SEG ",
      " 1) WG_V_NUM     00000000 00000000 FFFF0000    CON DFOBJ ",
      " 2) WG_V_NUM     00000010 00010018 00000018    EXT SEG   ",
      " 3) WG_C_DOUBLE  00000070 00010028 00000028              ",
      " 4) WG_V_CHAR    00000060 00010098 00000098              ",
      " 5) WG_V_CHAR    00000020 000100F8 000000F8              ",
  };
  EXPECT_EQ(want, log_.lines);
}

TEST_F(Listings, StatisticsAtCloseFollowTheSwitches) {
  std::vector<WgStatRow> rows(kIcodeOperations);
  WgContext c{};
  c.owner = static_cast<REB *>(owner_);
  c.statistics = rows.data();
  c.wg_flags = WG_SIZE;
  // The size 0 is counted but does not lower the minimum, which stays 8. It also enters the
  // average: (8 + 0 + 16) / 3 = 8.
  for (int32_t bytes : {8, 0, 16}) zyn::codegen::count_size(&c, ADD_, bytes);
  EXPECT_EQ(3, rows[ADD_].count);
  EXPECT_EQ(8, rows[ADD_].smallest);
  EXPECT_EQ(16, rows[ADD_].largest);
  vgcstat(&c);
  const std::string self = [&] {
    // The headings identify the context by the low 32 bits of its address, which differ from run
    // to run, so the expected text is built here.
    char t[32];
    snprintf(t, sizeof t, "%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&c) & 0xFFFFFFFF));
    return std::string(t);
  }();
  Lines want = {"Code Stream Stats (bytes) (" + self + ") ", "( num )           Count  min   max   ave",
                "  Size Table", "(   26) ADD_            3        8       16        8"};
  EXPECT_EQ(want, log_.lines);

  // PERF with nothing executed: the heading and two zero totals.
  log_.lines.clear();
  // ADD_ still has its sizes from above but no executions, so it gets no row in this table.
  c.wg_flags = WG_PERF;
  vgcstat(&c);
  want = {"  Execution Table", "Total Count = 0", "Total time  = 0(usec)"};
  EXPECT_EQ(want, log_.lines);

  // Executions counted, short and long forms; TIME first.
  log_.lines.clear();
  rows[MUL_].executions = 4;
  rows[MUL_].time = 3000;
  rows[MUL_].counter1 = 11;
  rows[MUL_].counter2 = 22;
  c.wg_flags = WG_PERF | WG_TIME;
  // The expected times fit 75 ticks to the microsecond: 150000 ticks give 2 ms and the row's 3000
  // give 40 usec. The row itself stays in ticks, with the average 3000 / 4 = 750 before the total.
  c.elapsed_ticks = 150000;
  vgcstat(&c);
  want = {"VG Elapsed Time (" + self + ") = (2)ms 150000%n",
          "USER CPU TIME (      0) ",
          "SYS  CPU TIME (      0) ",
          "  Execution Table",
          "(   28) MUL_             4        750       3000",
          "Total Count = 4",
          "Total time  = 40(usec)"};
  EXPECT_EQ(want, log_.lines);
  log_.lines.clear();
  // WG_ALL adds the two counters to the row, counter2 (22) before counter1 (11). The row keeps its
  // earlier figures because vgcstat does not reset them.
  c.wg_flags = WG_PERF | WG_ALL;
  vgcstat(&c);
  ASSERT_EQ(4u, log_.lines.size());
  EXPECT_EQ("(   28) MUL_            4        22        11       750      3000", log_.lines[1]);
}

}  // namespace
