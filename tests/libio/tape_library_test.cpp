// Tape libraries through row 1 of the device vector on emulated volumes:
// members written, listed and read back; new members after an existing
// library; members continued on further volumes with their continuation
// headers; write-protected volumes, the operator stopping, streaming
// drives, the open checks and the block size.
#include <cstring>
#include <unistd.h>

#include "libio_libraries.h"
#include "libio_services.h"
#include "system_storage.h"
#include "tasks_services.h"
#include "tape_fixture.h"

namespace tapetest {
namespace {

using namespace zyn::libio;

std::string substitution(int32_t index) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, index, &a, &n) != 0 || !a || n < 0) return "<none>";
  return std::string(a, static_cast<size_t>(n));
}

// A number of the header block that begins a volume image; -1, and a
// failure of the test, when no header block begins it.
int64_t opening_header(const std::string &image, size_t field) {
  const zyntest::TapeItems items = zyntest::read_tape_image(image);
  if (items.empty() || items[0].size() < kThdrBytes) {
    ADD_FAILURE() << image << " begins with no header block";
    return -1;
  }
  uint8_t h[kThdrBytes];
  memcpy(h, items[0].data(), kThdrBytes);
  return thdr_get64(h, field);
}

// On the image: a header block 1032 bytes, the member header block (as
// long as a header block) 1032, a page 1032.
constexpr uint64_t kHeaderOnImage = 1032, kMemberHeaderOnImage = 1032, kPageOnImage = 1032;

TEST_F(TapeLibrary, ThreeMembersWrittenListedAndReadBack) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 3));
  ASSERT_EQ(0, write_member("BETA", 1));
  ASSERT_EQ(0, write_member("GAMMA", 5));
  int32_t rc = 0;
  EXPECT_EQ((std::vector<std::string>{"alpha.zyn7sdat", "beta.zyn7sdat", "gamma.zyn7sdat"}), list(&rc));
  EXPECT_EQ(RC_NO_SUBSTITUTION, rc);
  // Out of order: the search goes round from the end of the library.
  std::string firsts;
  EXPECT_EQ(0, read_member("BETA", &firsts));
  EXPECT_EQ("A", firsts);
  EXPECT_EQ(0, read_member("GAMMA", &firsts));
  EXPECT_EQ("ABCDE", firsts);
  EXPECT_EQ(0, read_member("ALPHA", &firsts));
  EXPECT_EQ("ABC", firsts);
  EXPECT_EQ(RC_NO_SUBSTITUTION, read_member("DELTA", &firsts));
  deassign();
  EXPECT_EQ("SOL D D D D M SOM D D M SOM D D D D D D M EOL M", shape(volume(1)));
  bool ok = false;
  const std::string listing = zyntest::python_tape_check(volume(1), &ok);
  EXPECT_TRUE(ok) << listing;
  EXPECT_TRUE(logged("Testing the tape device"));
}

TEST_F(TapeLibrary, ListingThroughTheLibraryLayer) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 1));
  ASSERT_EQ(0, write_member("CAT", 1, "CATALOG "));
  LibraryNameEntry entry{};
  memcpy(entry.lib_name, "TAPELIB ", 8);
  entry.pdi = &pdi;
  VC_DIR *listing = nullptr;
  void *columns = nullptr;
  ASSERT_EQ(0, wcdopen(&listing, &entry, &columns));
  EXPECT_EQ(nullptr, columns);
  std::vector<std::string> seen;
  MemberListEntry e{};
  char type[8];
  int32_t rc;
  while ((rc = wcdread(listing, &e, type, nullptr)) == 0)
    seen.push_back(std::string(e.name, static_cast<size_t>(e.name_len)) + "." + std::string(type, 8));
  EXPECT_EQ(RC_NO_SUBSTITUTION, rc);
  EXPECT_EQ(0, wcdclos(listing, 0));
  EXPECT_EQ((std::vector<std::string>{"ALPHA.DATA    ", "CAT.CATALOG "}), seen);
  EXPECT_EQ(kStateIdle, tape()->state);
}

TEST_F(TapeLibrary, NewMembersFollowALibraryAlreadyOnTheTape) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 2));
  deassign();
  // Another run: the tape is not tested and not begun again.
  zyntest::log_lines().clear();
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("BETA", 1));
  EXPECT_FALSE(logged("Testing the tape device"));
  int32_t rc = 0;
  EXPECT_EQ((std::vector<std::string>{"alpha.zyn7sdat", "beta.zyn7sdat"}), list(&rc));
  deassign();
  EXPECT_EQ("SOL D D D M SOM D D M EOL M", shape(volume(1)));
}

TEST_F(TapeLibrary, MemberContinuedOnASecondVolume) {
  // Volume 1 takes the header blocks and three pages, and room for marks.
  const uint64_t capacity = kHeaderOnImage + kMemberHeaderOnImage + 3 * kPageOnImage + 100;
  map(2, 0, capacity);
  ASSERT_EQ(0, assign());
  the_operator().script = {{0, {}}};
  ASSERT_EQ(0, write_member("ALPHA", 5));
  ASSERT_EQ(1u, the_operator().prompts.size());
  EXPECT_NE(std::string::npos, the_operator().prompts[0].find("Volume 1 of the tape library on " + device + " is full"));
  deassign();
  EXPECT_EQ("SOL D D D D M M", shape(volume(1)));
  EXPECT_EQ("COM D D M EOL M", shape(volume(2)));
  EXPECT_EQ(3, opening_header(volume(2), kThdrPages));
  EXPECT_EQ(2, opening_header(volume(2), kThdrVolume));
  EXPECT_EQ(0, opening_header(volume(2), kThdrFile));

  // Read back from volume 1: the operator mounts volume 2 when asked.
  map(2);
  the_operator().prompts.clear();
  the_operator().script = {{0, {volume(2)}}};
  ASSERT_EQ(0, assign());
  std::string firsts;
  EXPECT_EQ(0, read_member("ALPHA", &firsts));
  EXPECT_EQ("ABCDE", firsts);
  ASSERT_EQ(1u, the_operator().prompts.size());
  EXPECT_NE(std::string::npos, the_operator().prompts[0].find("Mount volume 2 of the tape library"));
}

TEST_F(TapeLibrary, ContinuationCountsFromTheMembersOwnFirstVolume) {
  // BETA's header meets the end of volume 1, so it begins on volume 2 and
  // goes on to volume 3: its pages are counted from volume 2.
  const uint64_t first = kHeaderOnImage + kMemberHeaderOnImage + 2 * kPageOnImage + 4 + 100;
  map(3, 0, first);
  ASSERT_EQ(0, assign());
  // ALPHA's close finds no room for the end-of-library header and ends the
  // volume; BETA begins on the volume that holds it.
  the_operator().script = {{0, {}}, {0, {}}};
  ASSERT_EQ(0, write_member("ALPHA", 2));
  ASSERT_EQ(0, write_member("BETA", 4));
  deassign();
  EXPECT_EQ("SOL D D D M M M", shape(volume(1)));
  EXPECT_EQ("SOM D D D M M", shape(volume(2)));
  EXPECT_EQ("COM D D M EOL M", shape(volume(3)));
  EXPECT_EQ(2, opening_header(volume(2), kThdrVolume));
  EXPECT_EQ(0, opening_header(volume(2), kThdrFile));
  EXPECT_EQ(2, opening_header(volume(3), kThdrPages)) << "the pages on volume 2, not one more";

  map_images({volume(2)});
  the_operator().script = {{0, {volume(3)}}};
  ASSERT_EQ(0, assign());
  std::string firsts;
  EXPECT_EQ(0, read_member("BETA", &firsts));
  EXPECT_EQ("ABCD", firsts);
}

TEST_F(TapeLibrary, AnEndOfLibraryHeaderWithoutRoomGoesOnTheNextVolumeOrFailsTheClose) {
  // Volume 1 takes the member and its closing mark, not the end-of-library
  // header after them.
  const uint64_t capacity = kHeaderOnImage + kMemberHeaderOnImage + 2 * kPageOnImage + 4 + 100;
  map(2, 0, capacity);
  ASSERT_EQ(0, assign());
  the_operator().script = {{0, {}}};
  ASSERT_EQ(0, write_member("ALPHA", 2));
  ASSERT_EQ(1u, the_operator().prompts.size());
  deassign();
  EXPECT_EQ("SOL D D D M M M", shape(volume(1)));
  EXPECT_EQ("EOL M", shape(volume(2)));
  EXPECT_EQ(2, opening_header(volume(2), kThdrVolume));

  // Read and listed from volume 1: the operator mounts volume 2 once, and
  // the listing ends at its header.
  map(2);
  the_operator().prompts.clear();
  the_operator().script = {{0, {volume(2)}}};
  ASSERT_EQ(0, assign());
  std::string firsts;
  EXPECT_EQ(0, read_member("ALPHA", &firsts));
  EXPECT_EQ("AB", firsts);
  EXPECT_EQ(1u, the_operator().prompts.size());
  deassign();
  map(2);
  the_operator().script = {{0, {volume(2)}}};
  ASSERT_EQ(0, assign());
  int32_t rc = 0;
  EXPECT_EQ((std::vector<std::string>{"alpha.zyn7sdat"}), list(&rc));
  EXPECT_EQ(RC_NO_SUBSTITUTION, rc);
  EXPECT_EQ(2u, the_operator().prompts.size());
  deassign();

  // No further volume: the operator stops, and the close says so.
  map_images({volume(3)}, 0, capacity);
  the_operator().script = {{1, {}}};
  ASSERT_EQ(0, assign());
  EXPECT_EQ(RC_LIB_DISK_FULL, write_member("ALPHA", 2));
}

TEST_F(TapeLibrary, WriteProtectedVolumes) {
  write_image(volume(1), {"data:10:x"});
  map(1, ZYN_TAPE_READ_ONLY);
  ASSERT_EQ(0, assign());
  EXPECT_EQ(RC_LIB_WRITE_PROTECTED, write_member("ALPHA", 1));
  EXPECT_EQ(kStateIdle, tape()->state);
  deassign();

  // At a volume change the operator mounts a protected volume first.
  write_image(dir / "protected.img", {"data:10:x"});
  map(2, 0, kHeaderOnImage + kMemberHeaderOnImage + kPageOnImage + 100);
  ASSERT_EQ(0, assign());
  the_operator().script = {{0, {dir / "protected.img"}, ZYN_TAPE_READ_ONLY}, {0, {volume(2)}}};
  ASSERT_EQ(0, write_member("ALPHA", 3));
  ASSERT_EQ(2u, the_operator().prompts.size());
  EXPECT_NE(std::string::npos, the_operator().prompts[1].find("is write-protected"));
  deassign();
  EXPECT_EQ("COM D D M EOL M", shape(volume(2)));
}

TEST_F(TapeLibrary, OperatorStopsAVolumeRequest) {
  map(2, 0, kHeaderOnImage + kMemberHeaderOnImage + kPageOnImage + 100);
  ASSERT_EQ(0, assign());
  auto m = member("ALPHA");
  ASSERT_EQ(0, open(*m, HC_OPEN_OUTPUT));
  ASSERT_EQ(0, row().write_uhb(m->fcb, &m->header, kWcuhbBytes));
  const std::string one = page_text(1), two = page_text(2);
  ASSERT_EQ(0, row().write(m->fcb, nullptr, one.data(), 1, 1));
  EXPECT_EQ(RC_LIB_DISK_FULL, row().write(m->fcb, nullptr, two.data(), 2, 1));
  EXPECT_TRUE(logged("The volume request for " + device + " was stopped"));
  // Nothing more is written, every later write and the close answer the
  // stop, and the close leaves the library to start again from its first
  // volume.
  EXPECT_EQ(RC_LIB_DISK_FULL, row().write(m->fcb, nullptr, two.data(), 2, 1));
  EXPECT_EQ(RC_LIB_DISK_FULL, row().close(m->fcb, 0));
  EXPECT_EQ(kStateIdle, tape()->state);
  EXPECT_EQ(0, tape()->volume);
  EXPECT_EQ(0u, tape()->lib_flags & kLibStopped);
  MemberOpenRequest request{};
  request.open_flags = HC_OPEN_OUTPUT;
  EXPECT_EQ(0, hc_tape_validate_open(&pdi, nullptr, nullptr, nullptr, &request));
  deassign();

  // Reading: a tape without a header asks for volume 1; the operator stops.
  write_image(volume(3), {"data:1024:x", "mark"});
  map_images({volume(3)});
  ASSERT_EQ(0, assign());
  std::string firsts;
  EXPECT_EQ(RC_INTERNAL, read_member("ALPHA", &firsts));
  EXPECT_EQ("The request for volume 1 of the tape library was stopped.", substitution(0));
  EXPECT_EQ(kStateIdle, tape()->state);
}

// Through the callers' entry points (wclasgn, wcopen, wcrsrv, wcforce,
// wcclose): a member that does not fit its volume, whose next volume the
// operator does not mount. Every page written after the stop, and the
// close, answer the stop (0x80403827): nothing claims a page written that
// never reached a tape, and nothing more is written.
TEST_F(TapeLibrary, AfterAStoppedVolumeRequestEveryWriteAndTheCloseAnswerTheStop) {
  const struct {
    const char *label;
    uint64_t room;  // bytes of the first volume
    std::vector<Reply> script;
    int32_t opened;
    std::vector<int32_t> pages;  // the answer for each page written
    int32_t closed;
    std::string volume1, volume2;
  } cases[] = {
      {"stopped at page 3", kHeaderOnImage + kMemberHeaderOnImage + 2 * kPageOnImage + 100, {{1, {}}}, 0,
       {0, 0, kTapeWriteStopped, kTapeWriteStopped, kTapeWriteStopped, kTapeWriteStopped}, kTapeWriteStopped,
       "SOL D D D M M", ""},
      {"stopped at page 1", kHeaderOnImage + kMemberHeaderOnImage + 100, {{1, {}}}, 0,
       {kTapeWriteStopped, kTapeWriteStopped}, kTapeWriteStopped, "SOL D M M", ""},
      {"stopped at the member's header", kHeaderOnImage + 100, {{1, {}}}, kTapeWriteStopped, {}, 0, "M M", ""},
      {"the next volume mounted", kHeaderOnImage + kMemberHeaderOnImage + 2 * kPageOnImage + 100, {{0, {}}}, 0,
       {0, 0, 0, 0}, 0, "SOL D D D M M", "COM D D M EOL M"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    map(2, 0, c.room);
    the_operator().script = {c.script.begin(), c.script.end()};
    LibraryNameEntry entry{};
    memcpy(entry.lib_name, "TAPELIB ", 8);
    entry.owner = wtselfo();
    const char *path = device.c_str();
    int32_t length = static_cast<int32_t>(device.size());
    uint32_t flags = 0;
    ASSERT_EQ(0, wclasgn(&entry, "ZYNV7SEQ", &path, &length, nullptr, &flags));
    MemberRef member{};
    member.entry = entry;
    member.name_len = 5;
    memset(member.name, ' ', sizeof member.name);
    memcpy(member.name, "ALPHA", 5);
    memcpy(member.type, "DATA    ", 8);
    PasswordEntry passwords[3] = {};
    MemberOpenRequest request{};
    request.member = &member;
    request.passwords = passwords;
    request.open_flags = MEMBER_OPEN_OUTPUT;
    request.page_size = kPage;
    request.owner = wtselfo()->current_reb;
    memset(request.enc_marker, ' ', 8);
    WCLF *out = nullptr;
    ASSERT_EQ(c.opened, wcopen(&out, &request));
    if (!out) {
      EXPECT_EQ(0, wcldasn(&entry));
      EXPECT_EQ(c.volume1, shape(volume(1)));
      zyn_tape_unmap_all();
      unlink(volume(1).c_str());
      continue;
    }
    int64_t optional = 0;
    ASSERT_EQ(0, wccnob(out, 2, &optional));
    for (size_t k = 0; k < c.pages.size(); ++k) {
      SCOPED_TRACE("page " + std::to_string(k + 1));
      WCBC *b = nullptr;
      int32_t rc = wcrsrv(out, &b, 0);
      if (rc == 0) {
        memset(b->data, page_text(b->page)[0], kPage);
        b->flags |= WCBC_DIRTY;
        rc = wcforce(out, b);
        --b->pins;
      }
      EXPECT_EQ(c.pages[k], rc);
    }
    EXPECT_EQ(c.closed, wcclose(out, 0));
    if (c.closed != 0) {
      EXPECT_EQ(c.volume1, shape(volume(1)));
      EXPECT_EQ(c.volume2, shape(volume(2)));
      // The next output starts again from the first volume: it looks for
      // the library's end there, and is sent on to the second volume,
      // which the operator is asked for (and does not mount).
      map(2, 0, c.room);
      const size_t asked = the_operator().prompts.size();
      MemberRef next = member;
      memcpy(next.name, "BETA ", 5);
      next.name_len = 4;
      request.member = &next;
      WCLF *again = nullptr;
      EXPECT_EQ(kTapeDeviceRefused, wcopen(&again, &request));
      EXPECT_EQ(asked + 1, the_operator().prompts.size());
      EXPECT_EQ(nullptr, again);
      EXPECT_EQ(0, wcldasn(&entry));
    } else {
      EXPECT_EQ(0, wcldasn(&entry));  // the release ends the volume
      EXPECT_EQ(c.volume1, shape(volume(1)));
      EXPECT_EQ(c.volume2, shape(volume(2)));
    }
    zyn_tape_unmap_all();
    unlink(volume(1).c_str());
    unlink(volume(2).c_str());
  }
}

TEST_F(TapeLibrary, HeaderReadFailingAfterAMarkIsAnError) {
  write_image(volume(1), {"thdr:le:cur:SOL:ALPHA:DATA:1:0:0:1024", "data:1024:h", "data:1024:A", "mark", "cut:1024"});
  map(1);
  ASSERT_EQ(0, assign());
  auto m = member("ALPHA");
  ASSERT_EQ(0, open(*m, HC_OPEN_INPUT));
  char header[kWcuhbBytes];
  ASSERT_EQ(0, row().read_uhb(m->fcb, header, kWcuhbBytes));
  std::string buffer(kPage, '\0');
  char *data = buffer.data();
  ASSERT_EQ(0, row().read_page(m->fcb, nullptr, nullptr, &data, 1, 1, 0));
  buffer.assign(kPage, '?');
  EXPECT_EQ(RC_LIB_HOST_FAILURE, row().read_page(m->fcb, nullptr, nullptr, &data, 2, 1, 0));
  EXPECT_EQ(std::string(kPage, '?'), buffer) << "no page is made up";
}

TEST_F(TapeLibrary, DamagedPageEndsTheVolume) {
  write_image(volume(1), {"thdr:le:cur:SOL:ALPHA:DATA:1:0:0:1024", "data:1024:h", "data:1024:A", "cut:1024"});
  map(1);
  ASSERT_EQ(0, assign());
  std::string firsts;
  // Volume 2 is asked for; the operator stops.
  EXPECT_EQ(RC_INTERNAL, read_member("ALPHA", &firsts));
  EXPECT_EQ("A", firsts);
  ASSERT_EQ(1u, the_operator().prompts.size());
  EXPECT_NE(std::string::npos, the_operator().prompts[0].find("Mount volume 2"));
}

TEST_F(TapeLibrary, PagesOnlyInOrder) {
  map(1);
  ASSERT_EQ(0, assign());
  auto m = member("ALPHA");
  ASSERT_EQ(0, open(*m, HC_OPEN_OUTPUT));
  ASSERT_EQ(0, row().write_uhb(m->fcb, &m->header, kWcuhbBytes));
  const std::string one = page_text(1);
  ASSERT_EQ(0, row().write(m->fcb, nullptr, one.data(), 1, 1));
  EXPECT_EQ(RC_LIB_PAST_END, row().write(m->fcb, nullptr, one.data(), 3, 1));
  EXPECT_TRUE(logged("page 3 was written where page 2 was expected"));
  EXPECT_EQ(0, row().close(m->fcb, 0));
}

TEST_F(TapeLibrary, OnlyDataMembersAreRead) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("CAT", 1, "CATALOG "));
  auto m = member("CAT", "CATALOG ");
  EXPECT_EQ(RC_INTERNAL, open(*m, HC_OPEN_INPUT));
  EXPECT_NE(std::string::npos, substitution(0).find("is no DATA member"));
  EXPECT_EQ(kStateIdle, tape()->state);
}

TEST_F(TapeLibrary, StreamingDrivesAreRefused) {
  map(1, ZYN_TAPE_STREAMING);
  ASSERT_EQ(0, assign());
  EXPECT_EQ(RC_INTERNAL, write_member("ALPHA", 1));
  EXPECT_NE(std::string::npos, substitution(0).find("cannot space by blocks"));
  EXPECT_EQ(RC_INTERNAL, write_member("ALPHA", 1));
}

TEST_F(TapeLibrary, CloseDispositions) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 2));
  // Checked: the member stays whole and the next one follows it.
  ASSERT_EQ(0, write_member("BETA", 1, "DATA    ", 1));
  ASSERT_EQ(0, write_member("GAMMA", 1, "DATA    ", 2));
  std::string firsts;
  // Back to the start of the member: it is read again at once.
  ASSERT_EQ(0, read_member("BETA", &firsts, 2));
  ASSERT_EQ(0, read_member("BETA", &firsts, 4));
  EXPECT_EQ(kPosRewound, tape()->position);
  int32_t rc = 0;
  EXPECT_EQ((std::vector<std::string>{"alpha.zyn7sdat", "beta.zyn7sdat", "gamma.zyn7sdat"}), list(&rc));
  deassign();
  EXPECT_EQ("SOL D D D M SOM D D M SOM D D M EOL", shape(volume(1)));
}

struct OpenCheck {
  const char *what;
  uint32_t flags;
  int32_t state;
  uint32_t lib_flags;
  bool reader;
  int32_t rc;
  int32_t state_after;
};

TEST_F(TapeLibrary, OpenChecks) {
  const OpenCheck cases[] = {
      {"input when idle", HC_OPEN_INPUT, kStateIdle, 0, false, 0, kStateIdle},
      {"input during a listing", HC_OPEN_INPUT, kStateListing, 0, false, 0, kStateListing},
      {"output during a listing", HC_OPEN_OUTPUT, kStateListing, 0, false, RC_LIB_FILE_BUSY, kStateListing},
      {"input while writing", HC_OPEN_INPUT, kStateOutput, 0, false, RC_LIB_FILE_BUSY, kStateOutput},
      {"after the operator stopped", HC_OPEN_OUTPUT, kStateOutput, kLibStopped, false, 0, kStateIdle},
      {"member already open", HC_OPEN_INPUT, kStateIdle, 0, true, RC_LIB_FILE_BUSY, kStateIdle},
      {"update", HC_OPEN_UPDATE, kStateIdle, 0, false, RC_LIB_OPEN_REFUSED, kStateIdle},
      {"random access", HC_OPEN_INPUT | 0x20, kStateIdle, 0, false, RC_LIB_NOT_A_DIRECTORY, kStateIdle},
  };
  map(1);
  ASSERT_EQ(0, assign());
  for (const OpenCheck &c : cases) {
    SCOPED_TRACE(c.what);
    tape()->state = c.state;
    tape()->lib_flags = c.lib_flags;
    tape()->volume = 2;
    MemberOpenRequest request{};
    MemberRef ref{};
    memcpy(ref.entry.lib_name, "TAPELIB ", 8);
    request.member = &ref;
    request.open_flags = c.flags;
    WCPF other{};
    WCPF *block = &other;
    EXPECT_EQ(c.rc, hc_allow_open(c.reader ? &other : nullptr, nullptr, &block, &pdi, &request));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(c.state_after, tape()->state);
    if (c.flags & 0x20) {
      EXPECT_EQ("TAPELIB ", substitution(0));
      EXPECT_EQ("RANDOM  ", substitution(1));
    } else {
      EXPECT_NE(0u, request.open_flags & 0x10) << "marked sequential";
    }
  }
  tape()->state = kStateIdle;
  tape()->volume = 0;
  tape()->lib_flags = 0;
}

struct BlockSizeCase {
  int64_t blksize;
  int32_t engine;
  uint64_t header_block, member_header;
  int32_t optimal;
};

TEST_F(TapeLibrary, BlockSizesOfHeadersAndPages) {
  const BlockSizeCase cases[] = {
      {0, kV7Engine, 1024, 1024, 10240},
      {100, kV7Engine, 176, 512, 100},
      {4096, kV7Engine, 4096, 4096, 4096},
      {0, kV6Engine, 1024, 1024, 10240},
  };
  map(1);
  for (const BlockSizeCase &c : cases) {
    SCOPED_TRACE(c.blksize);
    ASSERT_EQ(0, assign(c.engine, c.blksize));
    EXPECT_EQ(0, memcmp(tape()->tag, "HC_TPCB ", 8));
    EXPECT_EQ(-1, tape()->fd);
    EXPECT_EQ(c.header_block, tape()->hdr_block_size);
    EXPECT_EQ(c.member_header, tape()->member_hdr_size);
    int32_t bounds[5] = {};
    EXPECT_EQ(0, row().vfparms(&pdi, bounds, nullptr));
    EXPECT_EQ(1024, bounds[0]);
    EXPECT_EQ(0x7FFFE000, bounds[1]);
    EXPECT_EQ(c.optimal, bounds[2]);
    EXPECT_EQ(c.optimal, bounds[3]);
    EXPECT_EQ(8192, bounds[4]);
    deassign();
  }
  EXPECT_EQ(RC_LIB_BAD_OPTION_VALUE, hc_tape_valid_blksz(1023));
  EXPECT_EQ(0, hc_tape_valid_blksz(1024));
}

TEST_F(TapeLibrary, AssignmentReadsTheLibrarysBlockSize) {
  map(1);
  LibraryNameEntry entry{};
  memcpy(entry.lib_name, "TAPEBLK ", 8);
  entry.owner = wtselfo();
  vc_libopts given{};
  given.copy = static_cast<vc_libopts *>(zyn::extio::system_alloc(sizeof(vc_libopts)));
  ASSERT_NE(nullptr, given.copy);
  given.copy->blksize = 4096;
  const char *p = device.c_str();
  int32_t n = static_cast<int32_t>(device.size());
  uint32_t flags = 0;
  ASSERT_EQ(0, wclasgn(&entry, "ZYNV7SEQ", &p, &n, &given, &flags));
  ASSERT_NE(nullptr, entry.pdi);
  EXPECT_EQ(HC_DEVICE_TAPE, entry.pdi->device_type);
  auto *t = static_cast<HC_TPCB *>(entry.pdi->device_data);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(4096u, t->hdr_block_size);
  EXPECT_EQ(0, wcldasn(&entry));
}

TEST_F(TapeLibrary, EmulatedDevicesAreTapesForTheLibraryLayer) {
  map(1);
  int32_t device_type = 0;
  EXPECT_EQ(0, hc_device(device.c_str(), static_cast<int32_t>(device.size()), "ZYNV7SEQ", nullptr, 0, &device_type));
  EXPECT_EQ(HC_DEVICE_TAPE, device_type);
  device_type = 0;
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY,
            hc_device(device.c_str(), static_cast<int32_t>(device.size()), "ZYNE7   ", nullptr, 0, &device_type));
}

TEST_F(TapeLibrary, DeviceThatCannotBeOpened) {
  ASSERT_EQ(0, assign());
  EXPECT_EQ(RC_INTERNAL, write_member("ALPHA", 1));
  EXPECT_NE(std::string::npos, substitution(0).find("The tape device " + device + " cannot be opened"));
  EXPECT_EQ(kStateIdle, tape()->state);
}

TEST_F(TapeLibrary, MarksAndSpacing) {
  map(1);
  ASSERT_EQ(0, assign());
  ASSERT_EQ(0, write_member("ALPHA", 1));
  HC_TPCB *t = tape();
  // Back one file from the first file of the volume: a rewind.
  ASSERT_EQ(0, hc_rewind(t, false, true));
  ASSERT_EQ(0, readhdr(t));
  EXPECT_EQ(0, movemark(t, -1));
  EXPECT_EQ(kPosRewound, t->position);
  EXPECT_EQ(0, t->file_no);
  // Forward with an end-of-library header owed: it is written, and the
  // head does not move on.
  ASSERT_EQ(0, readhdr(t));
  ASSERT_EQ(0, movemark(t, 1));
  t->lib_flags |= kLibEolOwed;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, movemark(t, 1));
  EXPECT_EQ(kPosEnd, t->position);
  EXPECT_EQ(0u, t->lib_flags & kLibEolOwed);
  deassign();
  EXPECT_EQ("SOL D D M EOL M", shape(volume(1)));
}

}  // namespace
}  // namespace tapetest
