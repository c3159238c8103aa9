// Open files in a booted supervisor: DUMMY names end to end through
// wxopen, wxread, wxwrite and wxclose, the checks of the dispatch routines,
// the position conversions, and opens that fail without leaving an FCB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extio_files.h"
#include "extio_hostbag.h"
#include "name_fixture.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

// The tests share one name, NOWHERE, which SetUp assigns to the DUMMY device so that opens need no
// host file. They go through the open helper or call wxopen directly, then compare the return
// codes of the read, write, position and close routines. Two counts show whether opens and closes
// balance: open_count in the name's entry and the number of FCBs chained in the REB. A test that
// assigns the name again must also look up entry again.
class OpenFiles : public NameTest {
 protected:
  Field name{"NOWHERE"};
  LogicalName *entry = nullptr;

  void SetUp() override {
    NameTest::SetUp();
    ASSERT_EQ(0, wxasgn(name.bytes, reb, "DUMMY   ", "", 0, nullptr));
    entry = vx_find_lname(name.bytes, reb, kFindOwnReb);
    ASSERT_NE(nullptr, entry);
  }
  FCB *open(uint32_t mode, uint32_t recfm, int64_t lrecl, int32_t *rc) {
    XioOpenRequest request{mode, recfm, lrecl};
    FCB *f = nullptr;
    *rc = wxopen(&f, name.bytes, reb, &request);
    return f;
  }
  // Walks the chain of FCBs that starts at the anchor in the REB's external slot. An empty slot
  // counts as no files, so the method also works before an anchor exists.
  int32_t files() const {
    int32_t n = 0;
    if (auto *a = static_cast<XioAnchor *>(reb->builtin_slots[kRebSlotExternal]))
      for (FCB *f = a->files; f; f = reinterpret_cast<FCB *>(f->host.next)) ++n;
    return n;
  }
};

TEST_F(OpenFiles, DummyEndToEnd) {
  int32_t rc = 0;
  FCB *in = open(kModeInput, kRecfmD, 80, &rc);
  ASSERT_EQ(0, rc);
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(1, entry->open_count);
  EXPECT_EQ(1, files());
  // Seven bytes cover the six letters and the terminating NUL.
  EXPECT_EQ(0, memcmp(in->eye, "VX_FCB", 7));
  for (int i = 0; i < 3; ++i) {
    // The pointer and length start with values that differ from the expected null and 0, so the
    // checks prove that wxread sets both, and does so on repeated reads.
    char *record = reinterpret_cast<char *>(1);
    int64_t length = 5;
    EXPECT_EQ(RC_XIO_END_OF_FILE, wxread(in, &record, &length, nullptr)) << "every read";
    EXPECT_EQ(nullptr, record);
    EXPECT_EQ(0, length);
  }
  EXPECT_EQ(RC_XIO_NOT_OUTPUT, wxwrite(in, "x", 1, 0));

  FCB *out = open(kModeOutput, kRecfmD | kRecfmP, 10, &rc);
  ASSERT_EQ(0, rc);
  // The input file is still open, so the second open of the same name raises the count to 2.
  EXPECT_EQ(2, entry->open_count);
  EXPECT_EQ(0, wxwrite(out, "record", 6, 0));
  EXPECT_EQ(RC_XIO_END_OF_HOST_FILE, wxwrite(out, "record", 6, 9)) << "action 9 written as 0";
  // The text has 15 bytes and LRECL is 10, so it is cut. The action code 9 alone gave another
  // result one line earlier; with both conditions present the cut is reported.
  EXPECT_EQ(RC_XIO_RECORD_CUT, wxwrite(out, "a longer record", 15, 9)) << "the cut wins";
  char *record = nullptr;
  int64_t length = 0;
  EXPECT_EQ(RC_XIO_NOT_INPUT, wxread(out, &record, &length, nullptr));
  EXPECT_EQ(0, wxflush(out));

  EXPECT_EQ(0, wxclose(in));
  EXPECT_EQ(0, wxclose(out));
  EXPECT_EQ(0, entry->open_count);
  EXPECT_EQ(0, files());
  EXPECT_EQ(0, wxdasgn(name.bytes, reb)) << "nothing holds the name";
}

TEST_F(OpenFiles, DispatchChecks) {
  int32_t rc = 0;
  FCB *f = open(kModeInput | kModeNotePoint, kRecfmF, 10, &rc);
  ASSERT_EQ(0, rc);
  XioPosition at{};
  EXPECT_EQ(RC_NOT_AVAILABLE, wxnote(f, &at)) << "DUMMY has no note";
  at.kind = 0;
  EXPECT_EQ(RC_NOT_AVAILABLE, wxpoint(f, &at));
  FastPathVector *vector = nullptr;
  EXPECT_EQ(RC_NOT_AVAILABLE, wxamvec(f, &vector));
  EXPECT_EQ(RC_NOT_AVAILABLE, wxaminq());

  // Fixed records: record numbers and offsets.
  EXPECT_EQ(RC_XIO_BAD_RECORD, wxr2pos(f, 0, &at));
  // Record numbers start at 1 and offsets at 0: record 3 of 10-byte records begins at (3 - 1) * 10
  // = 20, and the way back gives 20 / 10 + 1 = 3.
  ASSERT_EQ(0, wxr2pos(f, 3, &at));
  EXPECT_EQ('x', at.kind);
  EXPECT_EQ(20, at.value);
  uint64_t record = 0;
  ASSERT_EQ(0, wxpos2r(f, &record, &at));
  EXPECT_EQ(3u, record);
  // Offset 15 lies inside the second record, which covers 10 to 19, so it has no record number.
  at.value = 15;
  EXPECT_EQ(RC_XIO_OFF_BOUNDARY, wxpos2r(f, &record, &at)) << "1.5 records";
  double byte = 0;
  EXPECT_EQ(RC_NOT_AVAILABLE, wxb2pos(f, 7, &at)) << "not byte-addressable";
  EXPECT_EQ(RC_NOT_AVAILABLE, wxpos2b(f, &byte, &at));
  ASSERT_EQ(0, wxclose(f));

  // A binary stream: records are bytes, and a read may not ask for more
  // than LRECL.
  f = open(kModeInput | kModeNotePoint, kRecfmN | kRecfmBytes, 10, &rc);
  ASSERT_EQ(0, rc);
  // Byte numbers start at 1 as well: byte 7 is position 6, and converting back gives 7.
  ASSERT_EQ(0, wxb2pos(f, 7, &at));
  EXPECT_EQ(6, at.value);
  ASSERT_EQ(0, wxpos2b(f, &byte, &at));
  EXPECT_EQ(7.0, byte);
  // In a byte stream the record number is used as the position unchanged, so 4 stays 4; fixed
  // records and byte numbers subtract one first.
  ASSERT_EQ(0, wxr2pos(f, 4, &at));
  EXPECT_EQ(4, at.value);
  char *data = nullptr;
  // For this format length is also an input, the number of bytes wanted; 11 is one more than the
  // LRECL of 10.
  int64_t length = 11;
  EXPECT_EQ(RC_XIO_TOO_LARGE, wxread(f, &data, &length, nullptr));
  ASSERT_EQ(0, wxclose(f));

  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxnote(nullptr, &at));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxpoint(nullptr, &at));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxflush(nullptr));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxr2pos(nullptr, 1, &at));
}

TEST_F(OpenFiles, FailedOpensLeaveNothing) {
  struct Case {
    const char *what;
    uint32_t mode, recfm;
    int64_t lrecl;
    const char *device;  // the name's device, DUMMY when null
    int32_t rc;
  } cases[] = {
      {"mode 0", 0, kRecfmD, 80, nullptr, RC_XIO_BAD_OPEN_MODE},
      {"two access kinds", 3, kRecfmD, 80, nullptr, RC_XIO_BAD_OPEN_MODE},
      {"both transcoding bits", 0xC001, kRecfmD, 80, nullptr, RC_XIO_BAD_OPEN_MODE},
      {"no format", 1, 0, 80, nullptr, RC_XIO_BAD_FORMAT},
      {"print with fixed", 2, kRecfmD | kRecfmP | kRecfmF, 80, nullptr, RC_XIO_BAD_FORMAT},
      {"bytes without note", 1, kRecfmN | kRecfmBytes, 80, nullptr, RC_XIO_BAD_FORMAT},
      {"disk: no such file", 1, kRecfmD, 80, "DISK    ", RC_XIO_NOT_FOUND},
      {"System/370 on DUMMY", 1, kRecfmS370V | kRecfmV, 80, "DUMMY   ", RC_NOT_AVAILABLE},
  };
  for (const Case &c : cases) {
    // The assignment outlives its case, so the order of the table counts: after the DISK case the
    // name would stay on DISK, which is why the last case names DUMMY explicitly.
    if (c.device) {
      // No file is made at this path, so the input open on DISK has nothing to find.
      const std::string phys = dir.path() + "/file";
      ASSERT_EQ(0, wxasgn(name.bytes, reb, c.device, phys.data(), static_cast<int32_t>(phys.size()), nullptr));
      // The open count checked below must belong to the current assignment, so the entry is looked
      // up again.
      entry = vx_find_lname(name.bytes, reb, kFindOwnReb);
    }
    int32_t rc = 0;
    FCB *f = open(c.mode, c.recfm, c.lrecl, &rc);
    EXPECT_EQ(c.rc, rc) << c.what;
    EXPECT_EQ(nullptr, f) << c.what;
    EXPECT_EQ(0, entry->open_count) << c.what;
    EXPECT_EQ(0, files()) << c.what;
  }
  Field other("UNKNOWN");
  XioOpenRequest request{kModeInput, kRecfmD, 80};
  FCB *f = nullptr;
  EXPECT_EQ(RC_XIO_NOT_ASSIGNED, wxopen(&f, other.bytes, reb, &request));
  // The substitution value is the whole eight-byte name field, hence the trailing blank.
  EXPECT_EQ("UNKNOWN ", xiotest::substitution());
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxopen(&f, name.bytes, reb, nullptr));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxopen(nullptr, name.bytes, reb, &request));
}

TEST_F(OpenFiles, StatementBagsFreedAtCloseUnlessShared) {
  // A statement bag of the REB's pool goes with the file; a shared one stays.
  auto bag_of = [&](uint32_t kind) {
    // The block is zeroed, so the fields not set below start as zero.
    auto *b = static_cast<HostBag *>(vmalloc_handler(reb_pool(reb), sizeof(HostBag), WM_ZERO));
    b->pool = reb_pool(reb);
    b->kind = kind;
    b->lrecl = 40;
    return b;
  };
  HostBag *shared = bag_of(kBagKindShared | 1);
  for (HostBag *bag : {bag_of(1), shared}) {
    // The request asks for LRECL 0, which lets the bag's 40 take effect; wxopen writes it back
    // into the request.
    XioOpenRequest request{kModeOutput, kRecfmD, 0, bag};
    FCB *f = nullptr;
    ASSERT_EQ(0, wxopen(&f, name.bytes, reb, &request));
    EXPECT_EQ(40, request.lrecl) << "the statement bag's LRECL";
    // The flag must be set for the shared bag and clear for the other. It is read before the
    // close, as f may not be used afterwards.
    EXPECT_EQ(bag == shared, (f->fflags & kFcbSharedBag) != 0);
    ASSERT_EQ(0, wxclose(f));
  }
  EXPECT_EQ(40, shared->lrecl) << "the shared bag is still there";
  // The close left the shared bag alone, so the test that allocated it frees it, from the same
  // pool and with the same size. The unshared bag went with its file and must not be freed again.
  vmfree_handler(reb_pool(reb), shared, sizeof(HostBag), 0);
}

}  // namespace
