// Tape names in a booted supervisor, on emulated volumes: records packed
// into blocks (checked by an independent parser and the Python reader),
// records read back out of blocks and across tape marks in every format,
// the block sizes by open mode, the failures of opens and full tapes, and
// files cut off by the end of the tape.
#include <gtest/gtest.h>

#include <sys/mtio.h>

#include <tuple>

#include "access_methods.h"
#include "extio_tape_device.h"
#include "host/host_calls.h"
#include "pipe_fixture.h"
#include "tape_volume_images.h"

namespace {

using xiotest::Field;
using xiotest::PipeNames;
using xiotest::Records;
using zyntest::kTapeMark;
using zyntest::TapeItems;

constexpr uint32_t kVar = kRecfmV, kPrint = kRecfmV | kRecfmP | kRecfmD, kBin = kRecfmN, kFix = kRecfmF;

// A volume and every record read from it, P carriage control as a leading
// digit.
struct ReadCase {
  const char *label;
  TapeItems volume;
  uint32_t recfm;
  int64_t lrecl, wanted;
  uint32_t line_end;
  Records expected;
};

class TapeFiles : public PipeNames {
 protected:
  HostBag bag{};
  const std::string device = "/dev/zyn-test-tape";
  std::string image;

  void SetUp() override {
    PipeNames::SetUp();
    bag.kind = kBagKindShared;  // the test's own: never freed by a close
    name = Field("TAPEFILE");
    image = dir / "volume";
    ASSERT_EQ(0, assign_pipe(device, "TAPE    "));
  }
  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    zyn_tape_unmap_all();
    PipeNames::TearDown();
  }
  void mount(const TapeItems &items, unsigned flags = 0, uint64_t capacity = 0) {
    dir.write("volume", zyntest::tape_image(items));
    const char *list[] = {image.c_str()};
    ASSERT_EQ(0, zyn_tape_map_device(device.c_str(), list, 1, flags));
    if (capacity) {
      ASSERT_EQ(0, zyn_tape_set_capacity(device.c_str(), capacity));
    }
  }
  FCB *open_tape(uint32_t mode, uint32_t recfm, int64_t lrecl, int64_t blksize, int32_t *rc) {
    bag.blksize = blksize;
    XioOpenRequest request{mode, recfm, lrecl, &bag};
    FCB *f = nullptr;
    *rc = wxopen(&f, name.bytes, reb, &request);
    return f;
  }
  // Writes the records and closes: the first failure, else the close's.
  int32_t write_all(uint32_t mode, uint32_t recfm, int64_t lrecl, int64_t blksize,
                    const std::vector<std::string> &records) {
    int32_t rc = -1;
    FCB *f = open_tape(mode, recfm, lrecl, blksize, &rc);
    if (rc != 0) return rc;
    for (const std::string &r : records)
      if ((rc = wxwrite(f, r.data(), static_cast<int64_t>(r.size()), 0)) != 0) break;
    const int32_t closed = wxclose(f);
    return rc ? rc : closed;
  }
  void check_reads(const std::vector<ReadCase> &cases) {
    for (const ReadCase &c : cases) {
      SCOPED_TRACE(c.label);
      mount(c.volume);
      bag.line_end = c.line_end;
      EXPECT_EQ(c.expected, read_tape(c.recfm, c.lrecl, c.wanted, c.recfm == kPrint));
    }
  }
  Records read_tape(uint32_t recfm, int64_t lrecl, int64_t wanted = 0, bool cc = false) {
    int32_t rc = -1;
    FCB *f = open_tape(kModeInput, recfm, lrecl, 0, &rc);
    EXPECT_EQ(0, rc);
    if (rc != 0) return {};
    Records out = read_all(f, wanted, cc, 200);
    EXPECT_EQ(0, wxclose(f));
    return out;
  }
};

// Fixed records of 30 bytes with BLKSIZE 80: full blocks of 80 bytes and
// the short rest at close, records padded with blanks.
TEST_F(TapeFiles, FixedRecordsFillBlocksOfBlksize) {
  mount({});
  const std::vector<std::string> records = {"one", std::string(30, 'b'), "three", "four", "five"};
  ASSERT_EQ(0, write_all(kModeOutput, kFix, 30, 80, records));
  std::string all;
  for (const std::string &r : records) all += r + std::string(30 - r.size(), ' ');
  EXPECT_EQ((TapeItems{all.substr(0, 80), all.substr(80), kTapeMark}), zyntest::read_tape_image(image));
  EXPECT_EQ((Records{{0, all.substr(0, 30)}, {0, all.substr(30, 30)}, {0, all.substr(60, 30)},
                     {0, all.substr(90, 30)}, {0, all.substr(120, 30)}}),
            read_tape(kFix, 30));
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  bool ok = false;
  const std::string listing = zyntest::python_tape_check(image, &ok);
  ASSERT_TRUE(ok) << listing;
  EXPECT_NE(std::string::npos, listing.find("B 80 6f6e6520")) << listing;
  EXPECT_NE(std::string::npos, listing.find("\nB 70 ")) << listing;
  EXPECT_NE(std::string::npos, listing.find("\nM\nEND 2 1\n")) << listing;
}

// The record processing of each format as blocks: line ends, carriage
// control, a record longer than two blocks, the byte-order mark.
TEST_F(TapeFiles, RecordsWrittenAsBlocks) {
  const struct {
    const char *label;
    uint32_t recfm;
    int64_t lrecl, blksize;
    std::vector<std::string> records;
    TapeItems blocks;
  } cases[] = {
      {"lines", kVar, 100, 8, {"abc", "defgh"}, {"abc\ndefg", "h\n", kTapeMark}},
      {"a record over three blocks", kBin, 300, 80, {std::string(200, 'x')},
       {std::string(80, 'x'), std::string(80, 'x'), std::string(40, 'x'), kTapeMark}},
      {"one block exactly: nothing at close", kBin, 80, 10, {"0123456789"}, {"0123456789", kTapeMark}},
      {"nothing written", kVar, 100, 80, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    mount({});
    ASSERT_EQ(0, write_all(kModeOutput, c.recfm, c.lrecl, c.blksize, c.records));
    EXPECT_EQ(c.blocks, zyntest::read_tape_image(image));
  }
}

// Input takes blocks of up to 65,536 bytes whatever BLKSIZE says; a
// bigger one is more than the buffer holds.
TEST_F(TapeFiles, InputBlocksUpTo64K) {
  const std::string big(65536 - 4, 'q');
  mount({"a\n" + big + "\n", "b\n"});
  bag.blksize = 4096;
  EXPECT_EQ((Records{{0, "a"}, {0, big}, {0, "b"}}), read_tape(kVar, 70000));
  mount({std::string(65537, 'z')});
  EXPECT_EQ((Records{{RC_NOMEM, "<null>"}}), read_tape(kBin, 100, 100));
}

// Reads of every format end at the first tape mark; lines run across
// blocks; P carriage control comes from the strings that end lines.
TEST_F(TapeFiles, RecordsReadAcrossBlocksUpToTheMark) {
  check_reads({
      {"V lines across blocks", {"ab", "c\nde", "f\n", "g", kTapeMark, "after\n"}, kVar, 80, 0, 0,
       {{0, "abc"}, {0, "def"}, {0, "g"}}},
      {"V empty lines and no end at the mark", {"\n\nx", kTapeMark}, kVar, 80, 0, 0, {{0, ""}, {0, ""}, {0, "x"}}},
      {"V over-long line cut, the next read at the next line", {"0123456789\nnext\n"}, kVar, 4, 0, 0,
       {{RC_XIO_RECORD_CUT, "0123"}, {0, "next"}}},
      // The line runs on over blocks far longer than the record: its end
      // lies just inside the next block and must not be passed over.
      {"V over-long line whose end comes in a later block", {std::string(100, 'a'), "b\nnext\n"}, kVar, 10, 0, 0,
       {{RC_XIO_RECORD_CUT, std::string(10, 'a')}, {0, "next"}}},
      {"V CRLF split over blocks", {"one\r", "\ntwo\r\n"}, kVar, 80, 0, 4, {{0, "one"}, {0, "two"}}},
      {"V CRLF split behind a full record", {"one\r", "\ntwo\r\n"}, kVar, 3, 0, 4, {{0, "one"}, {0, "two"}}},
      {"V CRLF split behind an over-long line", {"abcdefgh\r", "\nx\r\n"}, kVar, 3, 0, 4,
       {{RC_XIO_RECORD_CUT, "abc"}, {0, "x"}}},
      {"P CRLF split behind a full record", {"a\r", "\nb\n"}, kPrint, 1, 0, 4, {{0, "0a"}, {0, "0b"}}},
      {"P codes of new line, new page and overprint", {"\fa\nb\f", "c\rd\n"}, kPrint, 80, 0, 0,
       {{0, "3a"}, {0, "0b"}, {0, "3c"}, {0, "4d"}}},
      {"P CRLF after an overprint split over blocks", {"a\r", "\nb\n"}, kPrint, 80, 0, 4, {{0, "0a"}, {0, "0b"}}},
      {"N pieces of the wanted length", {"abcde", "fg", kTapeMark, "h"}, kBin, 80, 3, 0,
       {{0, "abc"}, {0, "def"}, {0, "g"}}},
      {"F records from blocks, a short last one", {std::string(80, 'f'), "tail", kTapeMark}, kFix, 30, 0, 0,
       {{0, std::string(30, 'f')}, {0, std::string(30, 'f')}, {0, std::string(20, 'f') + "tail"}}},
      {"an empty first file", {kTapeMark, "x"}, kVar, 80, 0, 0, {}},
  });
}

// Data that ends without a tape mark was never ended by its writer (the
// end of the tape or a crash cut it off): a last record that lacks its end
// there is not whole and comes with 4105, never as a plain record. Behind a
// mark the same bytes are a valid last record; at a record's end the cut
// cannot be seen.
TEST_F(TapeFiles, ALastRecordCutWithoutATapeMarkIsMarkedCut) {
  check_reads({
      {"V line without its end", {"ab\n", "cd"}, kVar, 80, 0, 0, {{0, "ab"}, {RC_XIO_RECORD_CUT, "cd"}}},
      {"V line without its end, behind a mark", {"ab\n", "cd", kTapeMark}, kVar, 80, 0, 0, {{0, "ab"}, {0, "cd"}}},
      {"V lines whole up to the end of the data", {"ab\n", "cd\n"}, kVar, 80, 0, 0, {{0, "ab"}, {0, "cd"}}},
      {"V CRLF lines whole up to the end of the data", {"ab\r\n", "cd\r\n"}, kVar, 80, 0, 4,
       {{0, "ab"}, {0, "cd"}}},
      {"V over-long line cut by the end of the data", {"0123456789"}, kVar, 4, 0, 0, {{RC_XIO_RECORD_CUT, "0123"}}},
      {"P line without its end", {"\fab\ncd"}, kPrint, 80, 0, 0, {{0, "3ab"}, {RC_XIO_RECORD_CUT, "0cd"}}},
      {"N short last piece", {"abcde"}, kBin, 80, 3, 0, {{0, "abc"}, {RC_XIO_RECORD_CUT, "de"}}},
      {"N short last piece, behind a mark", {"abcde", kTapeMark}, kBin, 80, 3, 0, {{0, "abc"}, {0, "de"}}},
      {"F short last record", {"abcdef"}, kFix, 4, 0, 0, {{0, "abcd"}, {RC_XIO_RECORD_CUT, "ef"}}},
      {"a blank tape", {}, kVar, 80, 0, 0, {}},
  });
}

// A tape device that refuses the `refuse_at`-th block write once with
// `refuse_errno` and takes every other, as a drive takes writes again past
// the end-of-tape warning.
int g_tape_writes = 0, g_refuse_at = 0, g_refuse_errno = 0;
ssize_t refusing_tape_write(int td, const void *data, size_t length) {
  if (++g_tape_writes == g_refuse_at) {
    errno = g_refuse_errno;
    return -1;
  }
  return zyn_tape_write(td, data, length);
}

// A writer whose block the tape refused has lost records that had answered
// success: every later write, flush and the close answer the loss, and
// nothing more goes to the tape (a block behind the lost one would join the
// cut record's head to the next record). A tape that ends in the head of a
// cut record is left without its mark, even where the mark would fit, so
// the reader answers that record cut; one whose cut fell on a record's end
// holds whole records and is ended as usual.
TEST_F(TapeFiles, AWriterCutOffAnswersTheLossUpToTheClose) {
  const char w = 'w', flush = 'f', close = 'c';
  const struct {
    const char *label;
    uint32_t recfm;
    int64_t blksize;
    uint64_t capacity;
    int refuse_at, refuse_errno;
    std::vector<std::tuple<char, std::string, int32_t>> steps;
    TapeItems tape;
    Records read_back;  // empty: not read
  } cases[] = {
      {"the end of the tape cuts a record, no room left for the mark", kVar, 8, 16 + 3, 0, 0,
       {{w, "abc", 0}, {w, "defgh", 0}, {w, "ijklmn", RC_NO_SPACE}, {w, "op", RC_NO_SPACE},
        {flush, "", RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"abc\ndefg"},
       {{0, "abc"}, {RC_XIO_RECORD_CUT, "defg"}}},
      {"the end of the tape cuts a record, the close's mark would fit", kVar, 8, 16 + 7, 0, 0,
       {{w, "abc", 0}, {w, "defgh", 0}, {w, "ijklmn", RC_NO_SPACE}, {w, "op", RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"abc\ndefg"},
       {{0, "abc"}, {RC_XIO_RECORD_CUT, "defg"}}},
      {"a record of 59 bytes cut after 12", kVar, 23, 31 + 7, 0, 0,
       {{w, "first line", 0}, {w, std::string(59, 'x'), RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"first line\n" + std::string(12, 'x')},
       {{0, "first line"}, {RC_XIO_RECORD_CUT, std::string(12, 'x')}}},
      {"a print record cut", kPrint, 16, 3 * 24 + 7, 0, 0,
       {{w, "first line", 0}, {w, std::string(59, 'x'), RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"first line\nxxxxx", std::string(16, 'x'), std::string(16, 'x')},
       {{0, "0first line"}, {RC_XIO_RECORD_CUT, "0" + std::string(37, 'x')}}},
      {"a refused flush, then a record that fits the block: whole records, ended", kBin, 10, 18 + 12, 0, 0,
       {{w, "0123456789", 0}, {w, "abcde", 0}, {flush, "", RC_NO_SPACE}, {w, "fg", RC_NO_SPACE},
        {flush, "", RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"0123456789", kTapeMark},
       {{0, "0123456789"}}},
      {"the cut falls on a record's end: whole records, ended", kVar, 8, 16 + 7, 0, 0,
       {{w, "abcdefg", 0}, {w, "hijklmn", RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"abcdefg\n", kTapeMark},
       {{0, "abcdefg"}}},
      {"a drive that takes blocks again after refusing one", kVar, 8, 0, 2, ENOSPC,
       {{w, "abc", 0}, {w, "defgh", 0}, {w, "ijklmn", RC_NO_SPACE}, {w, "op", RC_NO_SPACE},
        {w, "qrstuvwxyz", RC_NO_SPACE}, {close, "", RC_NO_SPACE}},
       {"abc\ndefg"},
       {{0, "abc"}, {RC_XIO_RECORD_CUT, "defg"}}},
      {"a block write failing once with EIO", kVar, 8, 0, 2, EIO,
       {{w, "abc", 0}, {w, "defgh", 0}, {w, "ijklmn", RC_XIO_HOST_FAILURE}, {w, "qrstuvwxyz", RC_XIO_HOST_FAILURE},
        {flush, "", RC_XIO_HOST_FAILURE}, {close, "", RC_XIO_HOST_FAILURE}},
       {"abc\ndefg"},
       {{0, "abc"}, {RC_XIO_RECORD_CUT, "defg"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    mount({}, 0, c.capacity);
    g_tape_writes = 0, g_refuse_at = c.refuse_at, g_refuse_errno = c.refuse_errno;
    zyn::extio::hx_host_calls().tape_write = refusing_tape_write;
    int32_t rc = -1;
    FCB *f = open_tape(kModeOutput, c.recfm, 80, c.blksize, &rc);
    ASSERT_EQ(0, rc);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const auto &[what, data, expected] = c.steps[k];
      SCOPED_TRACE("step " + std::to_string(k));
      const int32_t got = what == w       ? wxwrite(f, data.data(), static_cast<int64_t>(data.size()), 0)
                          : what == flush ? wxflush(f)
                                          : wxclose(f);
      EXPECT_EQ(expected, got);
      if (got == RC_NO_SPACE) {
        EXPECT_EQ(device, xiotest::substitution_at(1));
      }
    }
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.tape, zyntest::read_tape_image(image));
    EXPECT_EQ(c.read_back, read_tape(c.recfm, 80, c.recfm == kBin ? 10 : 0, c.recfm == kPrint));
  }
}

// A damaged block ends the reading with a failure, never with bytes past
// the block; the lines read before it still come first.
TEST_F(TapeFiles, ADamagedBlockIsAHostFailure) {
  dir.write("volume", zyntest::tape_image({"ok\n"}) + zyntest::tape_word(9) + "cut");
  const char *list[] = {image.c_str()};
  ASSERT_EQ(0, zyn_tape_map_device(device.c_str(), list, 1, 0));
  EXPECT_EQ((Records{{0, "ok"}, {RC_XIO_HOST_FAILURE, "<null>"}}), read_tape(kVar, 80));
  EXPECT_EQ((Records{{0, "ok\n"}, {RC_XIO_HOST_FAILURE, "<null>"}}), read_tape(kBin, 80, 10));
}

TEST_F(TapeFiles, OpenFailures) {
  const struct {
    const char *label;
    unsigned flags;
    uint32_t mode;
    int32_t rc;
  } cases[] = {
      {"update", 0, kModeUpdate, RC_NOT_AVAILABLE},
      {"input and output together (refused before the tape is asked)", 0, kModeInput | kModeOutput,
       RC_XIO_BAD_OPEN_MODE},
      {"output to a write-protected volume", ZYN_TAPE_READ_ONLY, kModeOutput, RC_XIO_READ_ONLY},
      {"append to a write-protected volume", ZYN_TAPE_READ_ONLY, kModeAppend, RC_XIO_READ_ONLY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    mount({"x"}, c.flags);
    int32_t rc = 0;
    EXPECT_EQ(nullptr, open_tape(c.mode, kVar, 80, 0, &rc));
    EXPECT_EQ(c.rc, rc);
  }
  // A mode of no one access kind, asked of the host layer itself.
  FCB fcb{};
  uint32_t flags = 0;
  EXPECT_EQ(-1, hx_tape_open(&fcb, device.c_str(), -1, kModeInput | kModeOutput, &flags));
  EXPECT_EQ(RC_XIO_HOST_FAILURE, vx_tape_open_code(-1, device.c_str(), -1));
  EXPECT_EQ(0u, flags);
  // Held by another descriptor (a drive answers EBUSY), and no device.
  mount({"x"});
  const int td = zyn_tape_open(device.c_str(), O_RDONLY);
  int32_t rc = 0;
  EXPECT_EQ(nullptr, open_tape(kModeInput, kVar, 80, 0, &rc));
  EXPECT_EQ(RC_XIO_HOST_FAILURE, rc);
  zyn_tape_close(td);
  zyn_tape_unmap_all();
  EXPECT_EQ(nullptr, open_tape(kModeInput, kVar, 80, 0, &rc));
  EXPECT_EQ(RC_XIO_NOT_FOUND, rc);
  EXPECT_EQ(device, xiotest::substitution_at(1));
}

// The open table of host values: every row.
TEST_F(TapeFiles, OpenCodesOfHostValues) {
  const struct {
    int32_t host, rc;
    bool named;
  } rows[] = {
      {ENOENT, RC_XIO_NOT_FOUND, true},   {ENXIO, RC_XIO_NO_DEVICE, false},   {EAGAIN, RC_XIO_LOCKED, true},
      {ETXTBSY, RC_XIO_LOCKED, true},     {ENOMEM, RC_NOMEM, false},           {EACCES, RC_XIO_NO_ACCESS, true},
      {ENODEV, RC_XIO_BAD_DEVICE, false}, {ENOTDIR, RC_XIO_NOT_DIRECTORY, false},
      {EISDIR, RC_XIO_PATH_TOO_LONG, false}, {kHxNameTooLong, RC_XIO_PATH_TOO_LONG, false},
      {EINVAL, RC_XIO_INVALID_REQUEST, false}, {EMFILE, RC_XIO_NO_DESCRIPTORS, false},
      {ENOSPC, RC_NO_SPACE, true},        {EROFS, RC_XIO_READ_ONLY, false},    {4103, RC_XIO_TOO_LARGE, false},
      {4104, RC_XIO_BAD_FORMAT, false},   {4112, RC_XIO_NOTE_ON_PIPE, false},  {-1, RC_XIO_HOST_FAILURE, false},
      {EEXIST, RC_XIO_HOST_FAILURE, false}, {EBUSY, RC_XIO_HOST_FAILURE, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(r.rc, vx_tape_open_code(r.host, "/dev/st9", 8));
    if (r.named) {
      EXPECT_EQ("/dev/st9", xiotest::substitution_at(1));
    }
  }
}

// A full tape: the block that does not fit gives 0x80000804 with the
// name's physical name; what fitted is on the tape.
TEST_F(TapeFiles, AFullTapeNamesThePhysicalName) {
  mount({}, 0, 30);
  int32_t rc = -1;
  FCB *f = open_tape(kModeOutput, kBin, 80, 10, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0, wxwrite(f, "0123456789", 10, 0));
  EXPECT_EQ(RC_NO_SPACE, wxwrite(f, "abcdefghij", 10, 0));
  EXPECT_EQ(device, xiotest::substitution_at(1));
  EXPECT_EQ(RC_NO_SPACE, wxclose(f));  // the loss answered again
  EXPECT_EQ((TapeItems{"0123456789", kTapeMark}), zyntest::read_tape_image(image));
}

// An append adds a file after what the tape holds instead of writing over
// its first file.
TEST_F(TapeFiles, AppendWritesAfterTheEndOfData) {
  mount({"old\n", kTapeMark});
  ASSERT_EQ(0, write_all(kModeAppend, kVar, 80, 0, {"new"}));
  EXPECT_EQ((TapeItems{"old\n", kTapeMark, "new\n", kTapeMark}), zyntest::read_tape_image(image));
  EXPECT_EQ((Records{{0, "old"}}), read_tape(kVar, 80));
  // Output starts at the beginning; the block size is the one asked.
  ASSERT_EQ(0, write_all(kModeOutput, kVar, 80, 0, {"first"}));
  EXPECT_EQ((TapeItems{"first\n", kTapeMark}), zyntest::read_tape_image(image));
}

// The block buffer written directly, and the flush of a partial block.
TEST_F(TapeFiles, BufferWritesAndFlushes) {
  mount({});
  int32_t rc = -1;
  FCB *f = open_tape(kModeOutput, kBin, 80, 4, &rc);
  ASSERT_EQ(0, rc);
  int64_t count = 0;
  EXPECT_EQ(0, vx_tape_buffer_write(f, "abcdef", 6, &count));
  EXPECT_EQ(6, count);
  EXPECT_EQ(0, wxflush(f));
  EXPECT_EQ(0, wxflush(f));  // nothing held: nothing written
  EXPECT_EQ(6, f->position);
  EXPECT_EQ(0, wxclose(f));
  EXPECT_EQ((TapeItems{"abcd", "ef", kTapeMark}), zyntest::read_tape_image(image));
  EXPECT_EQ(0, hx_goto_end_of_tape());
}

}  // namespace
